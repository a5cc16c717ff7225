// RTSP requests as the responder reads them from any client: the bytes are
// one connection's stream, read request by request and answered with the
// session table kept across them. A request is never taken from fewer bytes
// than it needs, a shorter stream never completes it, and every answer is a
// well-formed RTSP response whose header lines carry no bytes the client
// could use to add lines of its own.
#include "platform/qel_rtsp_responder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

class one_stream : public qel_rtsp_catalog {
public:
    std::optional<qel_rtsp_stream> find_stream(const std::string& name) override
    {
        if (name != "qelstream_1")
            return std::nullopt;
        qel_rtsp_stream s;
        s.sdp = "v=0\r\nm=video 8888 RTP/AVP 32\r\n";
        s.destination = "127.0.0.9";
        s.rtp_port = 8888;
        s.ttl = 7;
        return s;
    }
};

void check_answer(const std::string& text)
{
    if (text.rfind("RTSP/1.0 ", 0) != 0)
        fail("an answer without a status line");
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        fail("an answer without the blank line");
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && text[i + 1] != '\n')
            fail("a lone CR in an answer's header");
        if (c == '\n' && text[i - 1] != '\r')
            fail("a lone LF in an answer's header");
        if (c < 32 && c != '\r' && c != '\n')
            fail("a control byte in an answer's header");
        if (c >= 127)
            fail("a byte above ASCII in an answer's header");
    }
    const size_t length_at = text.find("\r\nContent-Length: ");
    const size_t body = text.size() - end - 4;
    if (length_at == std::string::npos ? body != 0
                                       : std::stoul(text.substr(length_at + 18)) != body)
        fail("an answer's body differs from its Content-Length");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    one_stream catalog;
    qel_rtsp_service service(catalog, "rtsp://127.0.0.1:9000/");
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t at = 0;
    while (at < size) {
        qel_rtsp_request request;
        size_t used = 0;
        const auto status = qel_rtsp_parse_request(bytes + at, size - at, &request, &used);
        if (status == qel_rtsp_parse_status::incomplete) {
            if (size - at >= qel_rtsp_max_header_bytes + qel_rtsp_max_header_bytes + 1)
                fail("more than a header block and a body left incomplete");
            break;
        }
        if (status == qel_rtsp_parse_status::bad) {
            check_answer(qel_rtsp_service::bad_request().text);
            break;
        }
        if (used == 0 || used > size - at)
            fail("a request of no bytes or past the end");
        qel_rtsp_request again;
        size_t used_again = 0;
        if (qel_rtsp_parse_request(bytes + at, used, &again, &used_again) != qel_rtsp_parse_status::complete ||
            used_again != used || again.method != request.method || again.uri != request.uri ||
            again.headers != request.headers)
            fail("a request reads differently from exactly its own bytes");
        if (qel_rtsp_parse_request(bytes + at, used - 1, &again, &used_again) == qel_rtsp_parse_status::complete)
            fail("a request was complete one byte short");

        // The requests come from a few clients in turn.
        const std::string source = "127.42.0." + std::to_string(at % 3 + 1);
        const qel_rtsp_service::answer a = service.respond(request, source, now);
        check_answer(a.text);
        if (service.session_count() > service.max_sessions())
            fail("more sessions than the limit");
        if (service.session_count(source) > qel_rtsp_service::max_sessions_per_source)
            fail("more sessions for one client than its limit");
        at += used;
        if (a.close)
            break;
        // Time goes on with the stream, so sessions also run out.
        now += std::chrono::seconds(used % 97);
        service.reclaim(now);
    }
    return 0;
}
