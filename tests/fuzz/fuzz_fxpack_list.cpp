// The shader server's answer to "GET /fxpack.txt", as any server on the
// network may send it: whatever the bytes and however they are split into
// reads, the answer says the same; a list holds at most the limits' lines
// and bytes, no line is empty or holds a line end, and a list that was
// not cut holds every line of the body.
#include "dialogs/qel_shader_list_fetch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fxpack list: %s\n", what);
        std::abort();
    }
}

using fetch = qel_shader_list_fetch;

struct said {
    fetch::outcome outcome;
    std::vector<std::string> lines;
    bool cut;
    bool operator==(const said& o) const { return outcome == o.outcome && lines == o.lines && cut == o.cut; }
};

// Feeds the text in reads of the given sizes (cycled), as the socket would
// hand it over, until the answer wants no more.
said feed(const std::string& text, const std::vector<size_t>& reads)
{
    fetch::answer answer;
    size_t at = 0;
    for (size_t i = 0; at < text.size(); ++i) {
        const size_t n = std::min(text.size() - at, reads[i % reads.size()]);
        const bool more = answer.take(text.data() + at, n);
        at += n;
        if (!more)
            break;
    }
    said s{};
    s.outcome = answer.finish(s.lines, s.cut);
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose the read sizes; the rest is the answer.
    if (size < 2)
        return 0;
    std::vector<size_t> reads = {static_cast<size_t>(data[0]) * 64 + 1, static_cast<size_t>(data[1]) + 1};
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const said whole = feed(text, {text.size() + 1});
    check(feed(text, reads) == whole, "the reads' sizes changed the answer");
    check(feed(text, {4096}) == whole, "reads of a socket's block changed the answer");

    check(whole.outcome == fetch::outcome::listed || whole.outcome == fetch::outcome::no_file ||
              whole.outcome == fetch::outcome::protocol_error,
          "an answer said something no answer says");
    if (whole.outcome != fetch::outcome::listed) {
        check(whole.lines.empty() && !whole.cut, "a list from a refused answer");
        return 0;
    }
    check(text.rfind("HTTP/", 0) == 0, "a list without a status line");
    check(whole.lines.size() <= fetch::max_list_lines, "more lines than the limit");
    size_t bytes = 0;
    for (const std::string& line : whole.lines) {
        check(!line.empty(), "an empty line");
        check(line.find('\n') == std::string::npos, "a line with a line end");
        bytes += line.size() + 1;
    }
    check(bytes <= fetch::max_list_bytes + 1, "more bytes than the limit");
    const size_t body = text.find("\r\n\r\n");
    check(body != std::string::npos && body + 4 <= fetch::answer::max_header_bytes, "headers past their limit");
    if (!whole.cut) {
        // Every non-empty line of the body, in order.
        size_t count = 0;
        size_t start = body + 4;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start && !(end == start + 1 && text[start] == '\r'))
                ++count;
            start = end + 1;
        }
        check(count == whole.lines.size(), "an uncut list left lines out");
    }
    return 0;
}
