// The timer device: the wall clock as IO events. Periodic events (every
// second, minute, hour), calendar events (a daily trigger time, a new week,
// month, year and century), sunrise and sunset at the configured place, and
// the one-off "warp start" and "system start". Like every device its events
// go through its IO event map and listeners, and only events the map holds a
// line for are posted at all.
//
// While a time warp runs, the device's clock is simulated and runs faster
// than real time; current_time gives that clock to the playlist.
//
// Main thread only. Created and deleted by the start-up owner.
#pragma once
#include "control/qel_iobase.h"
#include "control/qel_timewarp.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class qel_iotimer : public qel_iobase {
public:
    // keyB of each event; keyA is always 0.
    enum event : int {
        secondly = 0,
        minutely = 1,
        hourly = 2,
        daily = 3,
        weekly = 4,
        monthly = 5,
        yearly = 6,
        century = 7,
        sunrise = 8,
        sunset = 9,
        warp_start = 10,
        system_start = 11,
    };

    // Milliseconds since the epoch, any resolution. Tests give a fake one.
    using wall_clock = std::function<int64_t()>;
    static int64_t system_wall_clock();

    explicit qel_iotimer(wall_clock clock = system_wall_clock);

    std::string get_name() override { return "Timer"; }
    // Every event name, in byte order.
    std::vector<std::string> get_key_names() override;
    // The event name of keyB (keyA is not looked at); "---" for no event.
    std::string key_to_text(int keyA, int keyB) override;
    // (0, keyB) for an event name (case-sensitive), else no key.
    void text_to_key(const std::string& text, int& keyA, int& keyB) override;
    // The frame's step: posts every event whose field changed since the last
    // frame, then dispatches what is pending. Does nothing at all while
    // "Do only warps" is on and no warp runs.
    void process() override;

    // Posts (0, keyB) when the map has an entry for it; false otherwise.
    bool post_if_mapped(int keyB);
    // The end of start-up.
    void post_system_start() { post_if_mapped(system_start); }
    // Ends any warp and puts the clock back on real time.
    void reset_clock();
    // The time of the last processed frame (simulated while a warp runs),
    // milliseconds since the epoch.
    int64_t current_time() const { return last_time_ms_; }
    // 1 when the sun counts as up at the configured place at t, else 0.
    int sun_is_up(int64_t t_ms);

    // --- Time warps (settings under "/io/dialog_timewarp/") ------------------
    bool is_warping() const { return warp_.running(); }
    std::string warp_time_text() const { return warp_.time_label(); }
    std::string warp_date_text() const { return warp_.date_label(); }
    // The "Time Warp Setup" dialog.
    void define_time_warp();
    // Starts a warp from the settings, or stops the running one.
    void run_time_warp();
    void stop_time_warp() { reset_clock(); }

    // Whether the Playlist menu's "Do only warps" is checked; installed by
    // the start-up owner, read every frame. Unset counts as unchecked.
    static std::function<bool()> do_only_warps;

private:
    void fill_event_names();
    int64_t now_whole_seconds_ms() const;
    // Posts the events whose fields differ between the two times; the
    // number posted.
    int post_changes(const std::tm& before, const std::tm& now, int64_t now_ms);
    bool daily_trigger_reached(const std::tm& now);

    wall_clock clock_;
    std::map<std::string, int> event_by_name_;
    std::map<int, std::string> name_by_event_;
    int64_t last_time_ms_ = 0;
    int sun_up_ = 0;
    // The second whose changes the last frame looked for; none after the
    // clock was set.
    std::optional<int64_t> looked_second_;
    bool daily_armed_ = true;
    qel_timewarp warp_;
};
