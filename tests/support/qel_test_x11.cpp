#include "support/qel_test_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace {
// One connection per call: tests run in parallel processes and call these
// rarely.
class display_connection {
public:
    explicit display_connection(const std::string& name)
        : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str()))
    {
    }
    ~display_connection()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    display_connection(const display_connection&) = delete;
    display_connection& operator=(const display_connection&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_;
};

bool parse_window(const std::string& text, Window& window)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (!end || *end != '\0' || value == 0)
        return false;
    window = static_cast<Window>(value);
    return true;
}

int ignore_errors(Display*, XErrorEvent*)
{
    return 0;
}

// Runs op on a fresh connection with X errors ignored (the window may be gone
// by now); false when the id does not parse or no display can be opened.
template <class Op>
bool with_window(const std::string& display_name, const std::string& window_id, Op op)
{
    Window window = 0;
    if (!parse_window(window_id, window))
        return false;
    display_connection display(display_name);
    if (!display.get())
        return false;
    auto old_handler = XSetErrorHandler(ignore_errors);
    bool result = op(display.get(), window);
    XSetErrorHandler(old_handler);
    return result;
}
}

bool qel_x_request_close(const std::string& display_name, const std::string& window_id)
{
    return with_window(display_name, window_id, [](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        Status sent = XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        return sent != 0;
    });
}

bool qel_x_is_viewable(const std::string& display_name, const std::string& window_id)
{
    return with_window(display_name, window_id, [](Display* display, Window window) {
        XWindowAttributes attributes{};
        Status ok = XGetWindowAttributes(display, window, &attributes);
        return ok && attributes.map_state == IsViewable;
    });
}
