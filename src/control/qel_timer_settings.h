// The timer device's settings, declared once with their defaults. Read
// when the device computes its next events.
#pragma once

namespace qel_timer_settings {
constexpr const char* path = "/windows/misc/";
// Where the machine stands, decimal degrees as text, for sunrise and sunset.
constexpr const char* latitude_key = "latitude";
constexpr const char* latitude_default = "52.5";
constexpr const char* longitude_key = "longitude";
constexpr const char* longitude_default = "13.5";
// Minutes the sun events move into the night (before sunrise, after sunset).
constexpr const char* sun_offset_key = "suntimes_trigger_offset";
constexpr int sun_offset_default = 0;
constexpr int sun_offset_min = -180;
constexpr int sun_offset_max = 180;
// "HH:MM" of the daily event.
constexpr const char* daily_time_key = "timer_daily_triggertime";
constexpr const char* daily_time_default = "12:00";
}
