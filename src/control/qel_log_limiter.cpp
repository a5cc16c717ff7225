#include "control/qel_log_limiter.h"

#include <wx/log.h>

namespace {
constexpr size_t remote_text_limit = 1000;
// The map keeps one entry per key it has seen; a sender that makes up a new
// address for every packet must not make it grow without end.
constexpr size_t key_limit = 4096;
}

bool qel_log_limiter::allow(const std::string& key, clock::time_point now)
{
    auto it = last_.find(key);
    if (it != last_.end() && now - it->second < interval_)
        return false;
    if (it == last_.end() && last_.size() >= key_limit) {
        // Forget the keys whose interval is over; if none is, stay quiet.
        for (auto k = last_.begin(); k != last_.end();)
            k = now - k->second >= interval_ ? last_.erase(k) : std::next(k);
        if (last_.size() >= key_limit)
            return false;
    }
    last_[key] = now;
    return true;
}

void qel_log_limiter::log(const std::string& key, const std::string& text)
{
    // Handed over as UTF-8, not in the locale's encoding: a text the locale
    // cannot convert would be logged as "(null)".
    if (allow(key))
        wxLogMessage("%s", wxString::FromUTF8(qel_printable_remote_text(text)));
}

namespace {
// The length of the well-formed UTF-8 sequence at s[0..n), 0 when there is
// none (a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF, or a sequence cut short).
size_t utf8_sequence(const unsigned char* s, size_t n)
{
    const unsigned char b = s[0];
    if (b < 0x80)
        return 1;
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
    if (b >= 0xc2 && b <= 0xdf) {
        length = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3;
        if (b == 0xe0)
            lo = 0xa0;
        else if (b == 0xed)
            hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4;
        if (b == 0xf0)
            lo = 0x90;
        else if (b == 0xf4)
            hi = 0x8f;
    } else {
        return 0;
    }
    if (n < length || s[1] < lo || s[1] > hi)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (s[i] < 0x80 || s[i] > 0xbf)
            return 0;
    return length;
}
}

std::string qel_printable_remote_text(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(text.size(), remote_text_limit));
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const unsigned char u = s[at];
        if (u < 0x20 || u == 0x7f) {
            ++at;
            continue;
        }
        const size_t length = utf8_sequence(s + at, text.size() - at);
        // A byte that is no part of a character shows as "\xNN".
        const size_t shown = length == 0 ? 4 : length;
        if (out.size() + shown > remote_text_limit)
            break;
        if (length == 0) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xf];
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}
