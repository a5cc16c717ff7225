// What the timer and time-warp tests share: the IO fixture in the time zone
// Europe/Berlin, a wall clock the test sets, and a timer on it whose heard
// events are kept by name.
#pragma once
#include "qel_io_fixture.h"

#include "control/qel_iotimer.h"

#include <tinyxml.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

// Sets TZ for its lifetime, then puts the old value back.
class tz_scope {
public:
    explicit tz_scope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        set(zone);
    }
    ~tz_scope() { set(old_ ? old_->c_str() : nullptr); }
    static void set(const char* zone)
    {
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// A local date and time in the current zone, as milliseconds since the epoch.
inline int64_t local_ms(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

class timer_fixture : public io_fixture {
protected:
    ~timer_fixture() override { qel_iotimer::do_only_warps = nullptr; }

    // A timer made at wall-clock time `now`, whose map holds a line (with no
    // receiver) for each of the events.
    void make_timer(int64_t now, const std::vector<int>& mapped)
    {
        now_ms = now;
        timer = std::make_unique<qel_iotimer>([this] { return now_ms; });
        TiXmlElement map("config0");
        for (int keyB : mapped) {
            TiXmlElement line("iomapline");
            line.SetAttribute("keyA", 0);
            line.SetAttribute("keyB", keyB);
            line.SetAttribute("receiver", "[no receiver]");
            line.SetAttribute("type", 1);
            map.InsertEndChild(line);
        }
        timer->set_mapping(map);
        timer->add_listener(&heard);
    }
    // One frame at wall-clock time `now`; the names of the events heard.
    std::vector<std::string> frame_at(int64_t now)
    {
        now_ms = now;
        return frame();
    }
    std::vector<std::string> frame()
    {
        heard.events.clear();
        timer->process();
        std::vector<std::string> names;
        for (const heard_event& e : heard.events)
            names.push_back(timer->key_to_text(e.keyA, e.keyB));
        return names;
    }
    void set_misc(const char* key, const std::string& value) { config->set_string("/windows/misc/", key, value); }

    static std::vector<int> all_events()
    {
        std::vector<int> all;
        for (int keyB = qel_iotimer::secondly; keyB <= qel_iotimer::system_start; ++keyB)
            all.push_back(keyB);
        return all;
    }

    tz_scope berlin{"Europe/Berlin"};
    int64_t now_ms = 0;
    recording_listener heard;
    std::unique_ptr<qel_iotimer> timer;
};

using names = std::vector<std::string>;
