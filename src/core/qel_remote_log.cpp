/*
 * Throttles reports by kind, cleans their text and writes them to the wx log. A plain line asks
 * allow() every time, while a qel_remote_cause scope asks once, at its first report, and keeps
 * that answer for the rest of its life. The interval table is shared between threads under mutex_;
 * the chain of scopes belongs to one thread and needs no lock.
 */
#include "core/qel_remote_log.h"

#include <wx/log.h>

namespace {
constexpr size_t text_limit = 1000;

// Head of this thread's chain of live scopes, linked through previous_. Scopes must end in reverse
// order of creation, or this would point at a dead one.
thread_local qel_remote_cause* innermost_cause = nullptr;

// The length of the UTF-8 sequence that starts at text[i], 0 when none does.
size_t utf8_sequence(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    size_t n = 0;
    // Four lead bytes narrow the second byte's range: after E0 or F0 a lower one would be an
    // overlong form, after F4 a higher one would pass U+10FFFF.
    unsigned char second_min = 0x80, second_max = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            second_min = 0xA0;
        if (b == 0xED)
            second_max = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            second_min = 0x90;
        if (b == 0xF4)
            second_max = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    if (byte(i + 1) < second_min || byte(i + 1) > second_max)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return n;
}
}

std::string qel_remote_log_text(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < text_limit) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b));
            ++i;
            continue;
        }
        const size_t n = utf8_sequence(text, i);
        // A sequence is copied whole or not at all: with 999 bytes written, a two-byte character
        // becomes one '?' and the loop ends at 1000.
        if (n == 0 || out.size() + n > text_limit) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

bool qel_remote_log::allow(const std::string& kind, clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = last_.find(kind);
    // A refusal leaves the stored time alone, so a steady flood still gets a line out each
    // interval.
    if (it != last_.end() && now - it->second < interval_)
        return false;
    last_[kind] = now;
    return true;
}

void qel_remote_log::log(const std::string& kind, const std::string& text)
{
    if (allow(kind))
        wxLogMessage("%s", wxString::FromUTF8(qel_remote_log_text(text)));
}

void qel_remote_log::forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    last_.clear();
}

qel_remote_log& qel_remote_log::instance()
{
    static qel_remote_log log;
    return log;
}

void qel_log_remote(const std::string& kind, const std::string& text)
{
    qel_remote_log::instance().log(kind, text);
}

qel_remote_cause::qel_remote_cause(const char* kind) : kind_(kind), previous_(innermost_cause)
{
    innermost_cause = this;
}

qel_remote_cause::~qel_remote_cause()
{
    innermost_cause = previous_;
}

const char* qel_remote_cause::current()
{
    return innermost_cause ? innermost_cause->kind_ : nullptr;
}

bool qel_remote_cause::log(const std::string& text)
{
    qel_remote_cause* scope = innermost_cause;
    if (!scope)
        return false;
    // Asked at the first report, not in the constructor, so a command that reports nothing does
    // not use up its kind's interval.
    if (scope->turn_ == turn::unasked)
        scope->turn_ = qel_remote_log::instance().allow(scope->kind_) ? turn::granted : turn::refused;
    // True also for a text that is dropped: it tells the caller a scope took charge of it.
    if (scope->turn_ == turn::refused || scope->told_.size() >= max_lines)
        return true;
    for (const std::string& told : scope->told_)
        if (told == text)
            return true;
    scope->told_.push_back(text);
    wxLogMessage("%s", wxString::FromUTF8(qel_remote_log_text(std::string(scope->kind_) + ": " + text)));
    return true;
}
