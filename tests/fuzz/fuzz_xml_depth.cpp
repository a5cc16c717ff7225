// The depth walk against the parser it guards: a text the walk lets through
// (the limit or less) must never take TinyXML deeper than the walk counted,
// or some text could still run the parser's recursion off its stack. The
// parser runs on a thread with a small stack of its own, room for four times
// the limit, so a text the walk under-counts by far overflows it at once
// instead of taking seconds on the main thread's large stack.
#include "core/qel_xml.h"
#include "../support/qel_test_xml_tree.h"

#include <pthread.h>
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t parser_stack_bytes = 256 * 1024;

struct parse_job {
    const std::string* text;
    size_t depth;
};

void* parse(void* arg)
{
    auto* job = static_cast<parse_job*>(arg);
    TiXmlDocument doc;
    doc.Parse(job->text->c_str(), nullptr, TIXML_ENCODING_UTF8);
    job->depth = qel_test_xml_tree_depth(doc);
    return nullptr;
}

// The depth of the tree TinyXML builds from `text`, parsed on a small stack.
size_t parsed_depth(const std::string& text)
{
    parse_job job{&text, 0};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, parser_stack_bytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, parse, &job) != 0) {
        std::fprintf(stderr, "cannot start the parser's thread\n");
        std::abort();
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    return job.depth;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The program parses only valid UTF-8 (qel_parse_document converts any
    // text first), as here: in other bytes the parser steps over a NUL that
    // ends a cut-off multi-byte character, which no text it gets holds.
    std::string text = qel_to_utf8(std::string(reinterpret_cast<const char*>(data), size));
    const size_t walked = qel_xml_depth(text.data(), text.size());
    if (walked > qel_xml_depth_limit)
        return 0; // refused before the parser sees it
    // The parser reads a C string, and a few NUL bytes stop it at the end.
    text.append(8, '\0');
    const size_t parsed = parsed_depth(text);
    if (parsed > walked) {
        std::fprintf(stderr, "the parser nests elements %zu deep where the walk counted %zu\n", parsed, walked);
        std::abort();
    }
    return 0;
}
