// The XML loading helper: any bytes either parse or are refused, and what
// parses is saved as text that parses again to the same text (a file the
// program wrote must never be one it cannot read back).
#include "core/qel_xml.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument doc;
    if (!qel_parse_document(doc, reinterpret_cast<const char*>(data), size))
        return 0;
    const std::string text = qel_document_text(doc);
    if (qel_to_utf8(text) != text) {
        std::fprintf(stderr, "saved text is not UTF-8\n");
        std::abort();
    }
    TiXmlDocument again;
    if (!qel_parse_document(again, text.data(), text.size())) {
        std::fprintf(stderr, "saved text does not load: %s\n%s\n", again.ErrorDesc(), text.c_str());
        std::abort();
    }
    if (qel_document_text(again) != text) {
        std::fprintf(stderr, "saved text changes when loaded and saved again\n");
        std::abort();
    }
    return 0;
}
