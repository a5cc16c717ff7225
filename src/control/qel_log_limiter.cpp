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
    if (allow(key))
        wxLogMessage("%s", qel_printable_remote_text(text).c_str());
}

std::string qel_printable_remote_text(const std::string& text)
{
    std::string out;
    out.reserve(std::min(text.size(), remote_text_limit));
    for (char c : text) {
        if (out.size() >= remote_text_limit)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            continue;
        out.push_back(c);
    }
    return out;
}
