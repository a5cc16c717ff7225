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
    if (index_.size() >= key_limit)
        return false;
    order_.emplace_back(key, now);
    index_.emplace(key, std::prev(order_.end()));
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
