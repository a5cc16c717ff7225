// Reading RTSP requests: the request line, the header lines and a body of
// the length the headers name. Only what the responder needs is checked;
// every bound is ours, before anything else sees the bytes.
#include "platform/qel_rtsp_responder.h"

#include <cstring>

namespace {

// Folds only A to Z, whatever the locale, so "CSeq" equals "cseq" while bytes outside ASCII must
// match exactly.
bool ascii_iequal(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool is_token_char(char c)
{
    // RFC 2326 token: visible ASCII except separators.
    if (c <= 32 || c >= 127)
        return false;
    // strchr would also find the string's terminating zero, but a zero byte has been turned away
    // above.
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

bool is_visible(char c)
{
    return c > 32 && c < 127;
}

// The end of the header block: the index just past the blank line, or 0.
size_t header_end(const char* data, size_t size)
{
    // Lines may end in CR LF or a bare LF. In "A\r\n\r\n" the newline at 2 is followed by CR LF,
    // so the result is 5. The smallest hit is 2, which leaves 0 free to mean not found.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n')
            continue;
        if (i + 1 < size && data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// Fills out before the checks are done, so on false it may hold parts of a rejected line; the
// caller passes a local request and discards it.
bool parse_request_line(const std::string& line, qel_rtsp_request* out)
{
    const size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0)
        return false;
    const size_t sp2 = line.find(' ', sp1 + 1);
    // Exactly two single spaces are taken. In "OPTIONS * RTSP/1.0" they stand at 7 and 9, which
    // leaves "*" as the URI.
    if (sp2 == std::string::npos || sp2 == sp1 + 1 || line.find(' ', sp2 + 1) != std::string::npos)
        return false;
    out->method = line.substr(0, sp1);
    out->uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
    out->version = line.substr(sp2 + 1);
    for (char c : out->method)
        if (!is_token_char(c))
            return false;
    for (char c : out->uri)
        if (!is_visible(c))
            return false;
    // "RTSP/1.0" is exactly 8 characters, the shortest version taken.
    if (out->version.size() < 8 || out->version.compare(0, 5, "RTSP/") != 0)
        return false;
    for (size_t i = 5; i < out->version.size(); ++i) {
        const char c = out->version[i];
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

// The first of several headers with the same name wins. An absent header and an empty one both
// give an empty string; has_header tells them apart.
std::string qel_rtsp_request::header(const std::string& name) const
{
    for (const auto& h : headers)
        if (ascii_iequal(h.first, name))
            return h.second;
    return {};
}

bool qel_rtsp_request::has_header(const std::string& name) const
{
    for (const auto& h : headers)
        if (ascii_iequal(h.first, name))
            return true;
    return false;
}

// Writes out and consumed only on complete. After incomplete the caller keeps its bytes and calls
// again with more, and parsing starts afresh. The body is counted in consumed but not copied into
// out, so the caller must erase that many bytes to reach the next request.
qel_rtsp_parse_status qel_rtsp_parse_request(const char* data, size_t size, qel_rtsp_request* out,
                                             size_t* consumed)
{
    // Blank lines between requests are passed over; they count towards the
    // header limit of the request they precede.
    size_t lead = 0;
    while (lead < size && (data[lead] == '\r' || data[lead] == '\n'))
        ++lead;
    if (lead >= qel_rtsp_max_header_bytes)
        return qel_rtsp_parse_status::bad;
    const size_t full_size = size;
    data += lead;
    size -= lead;
    const size_t scan = size < qel_rtsp_max_header_bytes ? size : qel_rtsp_max_header_bytes;
    const size_t end = header_end(data, scan);
    // More bytes can help only while the total, leading blank lines included, is below the limit.
    // At the limit the answer is bad, or the caller would go on waiting for an end that is not
    // accepted.
    if (end == 0)
        return full_size >= qel_rtsp_max_header_bytes ? qel_rtsp_parse_status::bad
                                                 : qel_rtsp_parse_status::incomplete;

    qel_rtsp_request request;
    size_t pos = 0;
    bool first = true;
    while (pos < end) {
        size_t nl = pos;
        // Needs no bound of its own: the block's last byte, at end - 1, is a newline.
        while (data[nl] != '\n')
            ++nl;
        size_t line_end = nl;
        if (line_end > pos && data[line_end - 1] == '\r')
            --line_end;
        const std::string line(data + pos, line_end - pos);
        pos = nl + 1;
        if (line.empty())
            break;  // the blank line that ends the block
        for (char c : line)
            if (c == '\0' || c == '\r')
                return qel_rtsp_parse_status::bad;
        if (first) {
            if (!parse_request_line(line, &request))
                return qel_rtsp_parse_status::bad;
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return qel_rtsp_parse_status::bad;  // also folded lines, which we do not take
        const std::string name = line.substr(0, colon);
        // A space is no token character, so "CSeq : 1" is refused, as is a folded line that
        // happens to contain a colon.
        for (char c : name)
            if (!is_token_char(c))
                return qel_rtsp_parse_status::bad;
        request.headers.emplace_back(name, trim(line.substr(colon + 1)));
    }
    if (first)
        return qel_rtsp_parse_status::bad;  // a blank line before any request line

    size_t body = 0;
    if (request.has_header("Content-Length")) {
        const std::string length = request.header("Content-Length");
        // At most five digits, so with the digit check below std::stoul can neither overflow nor
        // throw.
        if (length.empty() || length.size() > 5)
            return qel_rtsp_parse_status::bad;
        for (char c : length)
            if (c < '0' || c > '9')
                return qel_rtsp_parse_status::bad;
        body = static_cast<size_t>(std::stoul(length));
        if (body > qel_rtsp_max_header_bytes)
            return qel_rtsp_parse_status::bad;
    }
    // end is at most size, so the subtraction cannot wrap. With a header block of 60 bytes and a
    // Content-Length of 10, this stays incomplete until size reaches 70.
    if (size - end < body)
        return qel_rtsp_parse_status::incomplete;
    *out = std::move(request);
    *consumed = lead + end + body;
    return qel_rtsp_parse_status::complete;
}

std::string qel_rtsp_stream_name(const std::string& uri)
{
    std::string path = uri;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        if (slash == std::string::npos)
            return {};
        path = path.substr(slash);
    }
    size_t b = 0;
    while (b < path.size() && path[b] == '/')
        ++b;
    size_t e = b;
    while (e < path.size() && path[e] != '/' && path[e] != '?')
        ++e;
    const std::string name = path.substr(b, e - b);
    // "*" addresses the server as a whole, so it gives the same empty name as a URI without a
    // path.
    return name == "*" ? std::string() : name;
}
