// The settings that the External IO settings dialog shows on its pages 2 to
// 6, one row each: where it lives in the configuration store, its type and
// default, and how the dialog shows it. The same table fills the dialog and
// stores it back, so a key can never be shown from one place and stored to
// another. Pure: no toolkit; any thread that holds the store.
#pragma once
#include <string>
#include <variant>
#include <vector>

class qel_configstore;

// How a row is shown, which also fixes its stored type:
// check → bool; spin, radio → int (a radio stores its index); text, address,
// filter → string; device_list → string list.
enum class qel_io_control { check, spin, radio, text, address, filter, device_list };

// Extra marks of a row's control.
enum qel_io_flags : unsigned {
    io_plain = 0,
    io_disabled = 1u << 0,        // shown greyed out; OK writes its value back unchanged
    io_separator_before = 1u << 1,  // a line above the row
    io_wide = 1u << 2,            // a 300-pixel text field
    io_browse_button = 1u << 3,   // a "..." button beside it, without action
    io_stretch = 1u << 4,         // takes the rest of the group's width
};

struct qel_io_setting {
    int page;              // notebook page, 2 .. 6
    const char* group;     // the titled group the row stands in
    const char* caption;   // text before the control; may be empty
    const char* label;     // the control's own label (check box, spin, radio title)
    const char* path;
    const char* key;
    qel_io_control control;
    int int_default;           // bool (0 / 1), int or radio index
    const char* text_default;  // strings
    int min = 0, max = 0;      // spin range
    // Radio options or address presets, separated by '|'.
    const char* choices = "";
    const char* tooltip = "";
    unsigned flags = io_plain;
    int min_width = 0;  // pixels; 0: as laid out
};

// Every row of pages 2 to 6, in page and layout order.
const std::vector<qel_io_setting>& qel_io_settings();

using qel_io_value = std::variant<bool, int, std::string, std::vector<std::string>>;

// Reads every row (a missing key is written with its row's default, as any
// reader does). filter_default stands in for the filter row's default: the
// OSC controller's current filter.
std::vector<qel_io_value> qel_io_settings_read(qel_configstore& config, const std::string& filter_default);
// Writes every row back with the setter of its type; address rows are
// cleaned (qel_io_clean_address). values: one per row, as read gives them.
void qel_io_settings_write(qel_configstore& config, const std::vector<qel_io_value>& values);

// The host part of an address combo's text: up to the first "/", blank or
// "(" after leading blanks, so "192.168.0.255/24" and the presets' comments
// ("10.0.0.2 (one machine on typical subnet )") leave a bare address.
std::string qel_io_clean_address(const std::string& text);

// The MIDI device names to store: the chosen ones among those listed now, in
// list order, followed by the stored names of devices not listed now (an
// unplugged controller keeps its place for when it comes back).
std::vector<std::string> qel_io_midi_names_to_store(const std::vector<std::string>& listed,
                                                    const std::vector<std::string>& chosen,
                                                    const std::vector<std::string>& stored);

// Where the latency slider rests: whole multiples of 5 ms, rounded down.
int qel_io_latency_step_ms(int value_ms);
