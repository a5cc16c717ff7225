// Small helpers every subsystem uses: the program folder, time texts, status
// messages, mouse and key helpers, progress forwarding and a few hooks that do
// nothing. Main thread unless a function says otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class wxDialog;
class wxKeyEvent;

// The folder of the running executable (with its trailing separator) followed
// by name. Any thread once start-up has made the first call.
std::string qel_app_path(const std::string& name);
// "h:m:s" (missing or non-numeric fields count 0; the first field is always
// hours) in milliseconds; a time beyond the 64-bit range gives the largest
// value. Any thread.
int64_t qel_parse_time_ms(const std::string& text);
// Status message when a media frame time is no whole multiple of the engine's.
void qel_warn_media_framerate(double media_frame_ms, const std::string& file_name);
// The warning text, or empty when the rates agree (exposed for the check).
std::string qel_media_framerate_warning(double media_frame_ms, double engine_frame_ms, const std::string& file_name);
// The text cut at every separator, empty parts kept: "a,,b" gives "a", "",
// "b"; "" gives one empty part. Any thread.
std::vector<std::string> qel_split(const std::string& text, char separator);
// Equal when compared letter by letter without regard to ASCII case. Any
// thread.
bool qel_equal_ignoring_case(const std::string& a, const std::string& b);
// True when part occurs in text, ASCII case aside. Any thread.
bool qel_contains_ignoring_case(const std::string& text, const std::string& part);
// True when text ends with suffix, ASCII case aside. Any thread.
bool qel_ends_with_ignoring_case(const std::string& text, const std::string& suffix);
// True for an existing regular file (links followed). Any thread.
bool qel_is_regular_file(const std::string& path);
// A printf-style status message through the toolkit's status log.
void qel_status(const char* format, ...);
void qel_status_text(const std::string& text);

// The mouse in main-canvas pixels, y from the bottom.
struct qel_int_point {
    int x = 0, y = 0;
};
qel_int_point qel_mouse_gl_position();
// The mouse in main-canvas client pixels, y from the top.
qel_int_point qel_mouse_client_position();

// Reading the pointer is a round trip to the X server. While one of these
// lives, the two functions above answer with the position read when the
// first one was made; the widget pass holds one for the frame, so hundreds
// of controls asking "is the mouse over me?" cost one read. Nests; main
// thread only.
class qel_pointer_frame {
public:
    qel_pointer_frame();
    ~qel_pointer_frame();
    qel_pointer_frame(const qel_pointer_frame&) = delete;
    qel_pointer_frame& operator=(const qel_pointer_frame&) = delete;
};
// 17 / qel_view_width.
double qel_units_per_pixel();
// 'A'..'Z' become lower case; other key codes stay.
void qel_key_to_lower(wxKeyEvent& event);
int qel_key_code_to_lower(int code);
void qel_note_input_time(int clock_ms);
int qel_last_input_time();
// Moves the pointer to (x, y) in the main window's coordinates.
void qel_warp_pointer(int x, int y);
// The modal dialog that holds the keyboard focus, or null.
wxDialog* qel_focused_modal_dialog();

// Forwarding to the load-progress dialog; each does nothing while no such
// dialog exists.
void qel_progress_set_text1(const std::string& text);
void qel_progress_set_text2(const std::string& text);
void qel_progress_set_gauge1(float fraction);
void qel_progress_set_gauge2(float fraction);
// Where those four go: the load-progress dialog installs itself while it is
// shown (tests install a recorder); null sends them nowhere. Returns the sink
// it replaces.
class qel_progress_sink {
public:
    virtual ~qel_progress_sink() = default;
    virtual void set_text1(const std::string&) {}
    virtual void set_text2(const std::string&) {}
    virtual void set_gauge1(float) {}
    virtual void set_gauge2(float) {}
};
qel_progress_sink* qel_set_progress_sink(qel_progress_sink* sink);

// Hooks that do nothing in this program; their callers keep them as markers.
void qel_noop_hook();
std::string qel_empty_string(const char* label);
void qel_release_string(std::string& s);
bool qel_use_builtin_dxt();
bool qel_return_false();
std::string qel_not_implemented_text();
