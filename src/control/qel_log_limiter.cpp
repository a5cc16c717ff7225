#include "control/qel_log_limiter.h"

#include "core/qel_utf8.h"

#include <wx/log.h>

namespace {
constexpr size_t remote_text_limit = 1000;
}

bool qel_log_limiter::allow(const std::string& whole_key, clock::time_point now)
{
    // A sender that makes up a long new address for every packet must make
    // the table neither large nor slow: keys are cut, their number bounded,
    // and the oldest are forgotten from the front once their interval is
    // over (the list stays in the order the reports went out).
    const std::string key = whole_key.substr(0, key_bytes);
    while (!order_.empty() && now - order_.front().second >= interval_) {
        index_.erase(order_.front().first);
        order_.pop_front();
    }
    auto it = index_.find(key);
    if (it != index_.end())
        return false;  // still within its interval, or it would be gone
    if (!window_started_ || now - window_start_ >= interval_) {
        window_started_ = true;
        window_start_ = now;
        window_reports_ = 0;
        window_held_ = 0;
    }
    if (index_.size() >= key_limit || window_reports_ >= reports_per_interval) {
        say_held_ = ++window_held_ == 1;
        return false;
    }
    ++window_reports_;
    order_.emplace_back(key, now);
    index_.emplace(key, std::prev(order_.end()));
    return true;
}

void qel_log_limiter::log(const std::string& key, const std::string& text)
{
    // Handed over as UTF-8, not in the locale's encoding: a text the locale
    // cannot convert would be logged as "(null)".
    say_held_ = false;
    if (allow(key))
        wxLogMessage("%s", wxString::FromUTF8(qel_printable_remote_text(text)));
    else if (say_held_)
        wxLogMessage("Further reports caused by remote senders are held back for %d s",
                     static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(interval_).count()));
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
        uint32_t code_point = 0;
        const size_t length = qel_utf8_sequence(s + at, text.size() - at, &code_point);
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
