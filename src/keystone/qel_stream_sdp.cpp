/*
 * Builds a stream's session description by putting fixed session lines in front of the first media
 * section of the muxer's text. The text is cut into lines, the first "m=" line divides session
 * level from media level, and the lines worth keeping are copied around our own address and
 * control lines.
 */
#include "keystone/qel_stream_sdp.h"

#include <chrono>
#include <vector>

namespace {
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        // For a last line without a newline this lands one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

bool starts_with(const std::string& s, const char* prefix)
{
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // line is not scanned.
    return s.rfind(prefix, 0) == 0;
}
}  // namespace

std::string qel_stream_sdp(const std::string& host_address, const std::string& destination, int ttl,
                           const std::string& muxer_sdp)
{
    const std::vector<std::string> lines = split_lines(muxer_sdp);
    size_t media = 0;
    while (media < lines.size() && !starts_with(lines[media], "m="))
        ++media;

    // The session id changes with every description made, as the clock goes.
    const auto id = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::string out = "v=0\r\n";
    out += "o=- " + std::to_string(id) + " 1 IN IP4 " + host_address + "\r\n";
    out += "s=Session streamed by Qelvaroth\r\n";
    out += "i=Qelvaroth\r\n";
    out += "t=0 0\r\n";
    out += "a=type:broadcast\r\n";
    out += "a=control:*\r\n";
    if (media == lines.size())
        return out;
    out += lines[media] + "\r\n";
    out += "c=IN IP4 " + destination + "/" + std::to_string(ttl) + "\r\n";
    // Session-level bandwidth lines move below the media line, after "c=", where SDP's line order
    // expects them.
    for (size_t i = 0; i < media; ++i)
        if (starts_with(lines[i], "b="))
            out += lines[i] + "\r\n";
    for (size_t i = media + 1; i < lines.size(); ++i) {
        if (starts_with(lines[i], "m="))
            break;  // one stream per description
        // These two are replaced by our own, so copying them would leave the section with two of
        // each.
        if (!starts_with(lines[i], "c=") && !starts_with(lines[i], "a=control:"))
            out += lines[i] + "\r\n";
    }
    out += "a=control:track1\r\n";
    return out;
}
