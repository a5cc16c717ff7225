/*
 * Gathers stateless text, time and path helpers with a few that keep state between calls. The
 * program folder is worked out once and kept. Pointer queries share one reading while a pointer
 * frame lives, and the lower-left based position builds on the client one. Progress calls go
 * through one atomic sink pointer, which may be swapped while other threads report. Status
 * messages end in the toolkit's status log.
 */
#include "core/qel_helpers.h"

#include <sys/stat.h>

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_performance_settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <wx/dialog.h>
#include <wx/glcanvas.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace {
int last_input_ms = 0;
}

std::string qel_app_path(const std::string& name)
{
    // call_once makes threads that arrive together wait for a single computation; afterwards the
    // folder is only read.
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] {
        std::error_code ec;
        std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        // Falls back to the toolkit's answer when the link cannot be read.
        if (ec || exe.empty())
            exe = wxStandardPaths::Get().GetExecutablePath().ToStdString();
        const auto cut = exe.find_last_of('/');
        // Cutting after the last slash keeps it, so "/opt/show/app" gives "/opt/show/" and the
        // name can be appended directly.
        folder = cut == std::string::npos ? std::string("./") : exe.substr(0, cut + 1);
    });
    return folder + name;
}

int64_t qel_parse_time_ms(const std::string& text)
{
    // Times come from show files and the network: anything too large for
    // 64-bit milliseconds saturates at the largest value ("never") instead
    // of wrapping round to some time in the past.
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    auto times_plus = [](int64_t a, int64_t factor, int64_t b) {
        // Dividing instead of multiplying keeps the test itself from overflowing. It relies on a
        // and b being non-negative and factor positive. Once a value has saturated it stays at the
        // largest value through the later steps.
        if (a > (most - b) / factor)
            return most;
        return a * factor + b;
    };
    int64_t fields[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = text.find(':', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int64_t v = 0;
        for (char c : part) {
            // The field ends at its first non-digit: "12.5" counts as 12 and "-5" as 0.
            if (c < '0' || c > '9')
                break;
            v = times_plus(v, 10, c - '0');
        }
        fields[i] = v;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // "1:02:03" becomes 1 * 60 + 2 = 62 minutes, then 62 * 60 + 3 = 3723 seconds, then 3723000 ms.
    // Text after a third colon is ignored.
    return times_plus(times_plus(times_plus(fields[0], 60, fields[1]), 60, fields[2]), 1000, 0);
}

std::string qel_media_framerate_warning(double t, double engine_ms, const std::string& file_name)
{
    // The rest is zero when the engine's frame time is a whole multiple of the media's: 40 ms
    // against 20 ms leaves 0, while 40 ms against 25 ms leaves 15 and gives the warning.
    const double rest = std::fmod(engine_ms, t);
    if (rest == 0.0)
        return std::string();
    const std::string name = std::filesystem::path(file_name).filename().string();
    char media[64], engine[64];
    std::snprintf(media, sizeof media, "%g", t);
    std::snprintf(engine, sizeof engine, "%g", engine_ms);
    return "Quality Warning: Media Frame Rate of " + name + " ( " + media + " ms per frame ) " +
           "is not a multiple of the video engine framerate " + "( " + engine + " ms per frame )";
}

void qel_warn_media_framerate(double media_frame_ms, const std::string& file_name)
{
    if (!qel_setting_warn_media_framerate_mismatch())
        return;
    const double engine_ms = 1000.0 / qel_setting_framerate();
    const std::string text = qel_media_framerate_warning(media_frame_ms, engine_ms, file_name);
    if (!text.empty())
        qel_status_text(text);
}

void qel_status(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Text longer than 1023 bytes is cut off; the buffer always ends in a null.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted again.
    wxLogStatus("%s", buffer);
}

void qel_status_text(const std::string& text)
{
    // Our texts are UTF-8 whatever the locale: converted through the
    // locale, a text it cannot hold would show as "(null)".
    wxLogStatus("%s", wxString::FromUTF8(text));
}

namespace {
int pointer_frames = 0;        // qel_pointer_frame objects alive
qel_int_point framed_pointer;  // read when the outermost one was made

qel_int_point read_client_pointer()
{
    qel_int_point p;
    wxGLCanvas* canvas = qel_gl_main_canvas();
    // Without a main canvas the position is (0, 0).
    if (!canvas)
        return p;
    const wxPoint client = canvas->ScreenToClient(wxGetMousePosition());
    p.x = client.x;
    p.y = client.y;
    return p;
}
}

qel_pointer_frame::qel_pointer_frame()
{
    // Only the outermost frame reads the pointer; nested ones just raise the count and keep its
    // reading.
    if (pointer_frames++ == 0)
        framed_pointer = read_client_pointer();
}

qel_pointer_frame::~qel_pointer_frame()
{
    --pointer_frames;
}

qel_int_point qel_mouse_client_position()
{
    return pointer_frames > 0 ? framed_pointer : read_client_pointer();
}

qel_int_point qel_mouse_gl_position()
{
    qel_int_point p = qel_mouse_client_position();
    // Flips the axis: in a view 600 pixels high, client y 10 becomes 590.
    p.y = qel_view_height - p.y;
    return p;
}

double qel_units_per_pixel()
{
    // A view 1700 pixels wide gives 0.01 units per pixel; a width of zero gives 0 instead of a
    // division by zero.
    return qel_view_width > 0 ? 17.0 / qel_view_width : 0.0;
}

int qel_key_code_to_lower(int code)
{
    return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

void qel_key_to_lower(wxKeyEvent& event)
{
    event.m_keyCode = qel_key_code_to_lower(event.m_keyCode);
}

void qel_note_input_time(int clock_ms)
{
    last_input_ms = clock_ms;
}

int qel_last_input_time()
{
    return last_input_ms;
}

void qel_warp_pointer(int x, int y)
{
    // The coordinates are relative to the canvas's parent, not to the canvas itself.
    if (wxWindow* canvas = qel_gl_main_canvas())
        if (wxWindow* frame = canvas->GetParent())
            frame->WarpPointer(x, y);
}

wxDialog* qel_focused_modal_dialog()
{
    wxWindow* w = wxWindow::FindFocus();
    // Climbs from the focused control to the nearest top-level window and stops there, since a
    // dialog may itself have a parent and climbing on would miss it.
    while (w && w->GetParent() && !w->IsTopLevel())
        w = w->GetParent();
    // With no focused window the cast of null gives null, so the result is null too.
    auto* dialog = dynamic_cast<wxDialog*>(w);
    return dialog && dialog->IsModal() ? dialog : nullptr;
}

namespace {
// Loading steps report from worker threads too, so the sink is swapped and
// read atomically.
std::atomic<qel_progress_sink*> g_progress_sink{nullptr};
}

qel_progress_sink* qel_set_progress_sink(qel_progress_sink* sink)
{
    // Swapping in one step guarantees that the returned sink is the one replaced, so a caller can
    // put it back later.
    return g_progress_sink.exchange(sink);
}

void qel_progress_set_text1(const std::string& text)
{
    // The pointer is loaded once, so the null test and the call use the same sink even when
    // another thread swaps it in between.
    if (qel_progress_sink* sink = g_progress_sink.load())
        sink->set_text1(text);
}

void qel_progress_set_text2(const std::string& text)
{
    if (qel_progress_sink* sink = g_progress_sink.load())
        sink->set_text2(text);
}

void qel_progress_set_gauge1(float fraction)
{
    if (qel_progress_sink* sink = g_progress_sink.load())
        sink->set_gauge1(fraction);
}

void qel_progress_set_gauge2(float fraction)
{
    if (qel_progress_sink* sink = g_progress_sink.load())
        sink->set_gauge2(fraction);
}

void qel_noop_hook() {}

std::string qel_empty_string(const char*)
{
    return std::string();
}

void qel_release_string(std::string& s)
{
    s.clear();
}

bool qel_use_builtin_dxt()
{
    return false;
}

bool qel_return_false()
{
    return false;
}

std::string qel_not_implemented_text()
{
    return "not implemented";
}

std::vector<std::string> qel_split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        // After a trailing separator start equals the text's length, which substr accepts and
        // answers with the empty last part.
        start = end + 1;
    }
}

bool qel_equal_ignoring_case(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The characters are taken as unsigned because tolower is undefined for negative values other
    // than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool qel_contains_ignoring_case(const std::string& text, const std::string& part)
{
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    // An empty part is found in a text that has characters, but not in an empty text, where the
    // search returns the end.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

bool qel_ends_with_ignoring_case(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size())
        return false;
    // Compares backwards from both ends; the length check above keeps it from running past the
    // start of text. An empty suffix matches every text.
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool qel_is_regular_file(const std::string& path)
{
    struct stat st {};
    // A path that stat cannot reach counts as no regular file, whatever the reason.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
