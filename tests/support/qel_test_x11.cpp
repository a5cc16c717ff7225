#include "support/qel_test_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace {
// One connection per call: tests run in parallel processes and call these
// rarely.
class display_connection {
public:
    display_connection() : display_(XOpenDisplay(nullptr)) {}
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
}

bool qel_x_request_close(const std::string& window_id)
{
    Window window = 0;
    if (!parse_window(window_id, window))
        return false;
    display_connection display;
    if (!display.get())
        return false;
    auto old_handler = XSetErrorHandler(ignore_errors);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
    XSetErrorHandler(old_handler);
    return sent != 0;
}

bool qel_x_is_viewable(const std::string& window_id)
{
    Window window = 0;
    if (!parse_window(window_id, window))
        return false;
    display_connection display;
    if (!display.get())
        return false;
    auto old_handler = XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes{};
    Status ok = XGetWindowAttributes(display.get(), window, &attributes);
    XSetErrorHandler(old_handler);
    return ok && attributes.map_state == IsViewable;
}
