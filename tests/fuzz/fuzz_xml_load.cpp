// The XML loading helper: any bytes either parse or are refused, and what
// parses is saved as text that loads again (a file the program wrote must
// never be one it cannot read back). TinyXML condenses white space at the
// edges of text when it loads, so the first save may still change once
// when loaded and saved again; after that the text must stay as it is.
#include "core/qel_xml.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The text saved from loading `text`; aborts when it does not load.
std::string load_and_save(const std::string& text)
{
    TiXmlDocument doc;
    if (!qel_parse_document(doc, text.data(), text.size())) {
        std::fprintf(stderr, "saved text does not load: %s\n%s\n", doc.ErrorDesc(), text.c_str());
        std::abort();
    }
    return qel_document_text(doc);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TiXmlDocument doc;
    if (!qel_parse_document(doc, reinterpret_cast<const char*>(data), size))
        return 0;
    const std::string first = qel_document_text(doc);
    if (qel_to_utf8(first) != first) {
        std::fprintf(stderr, "saved text is not UTF-8\n");
        std::abort();
    }
    const std::string second = load_and_save(first);
    const std::string third = load_and_save(second);
    if (third != second) {
        std::fprintf(stderr, "saved text keeps changing when loaded and saved again:\n%s\n%s\n", second.c_str(),
                     third.c_str());
        std::abort();
    }
    return 0;
}
