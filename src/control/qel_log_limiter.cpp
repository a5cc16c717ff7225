#include "control/qel_log_limiter.h"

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
    say_held_ = false;
    if (allow(key))
        wxLogMessage("%s", qel_printable_remote_text(text).c_str());
    else if (say_held_)
        wxLogMessage("Further reports caused by remote senders are held back for %d s",
                     static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(interval_).count()));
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
