/*
 * Acts as a small X client: sends close requests, reads window state and places, and serves a
 * clipboard text or a drag's files to another window. Each call opens its own connection and swaps
 * in an error handler that ignores X errors, putting the old one back before it returns. The paste
 * and the drop follow one pattern: a 1 x 1 window that is never mapped takes a selection with a
 * server time, then a loop answers events until the exchange ends or the time runs out. Requests
 * that bring no reply are synced before the old handler returns, so their errors arrive while
 * still ignored.
 */
#include "support/qel_test_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <poll.h>

namespace {
// One connection per call: tests run in parallel processes and call these
// rarely.
class display_connection {
public:
    // A null name makes Xlib read $DISPLAY. A failed open leaves display_ null, so callers check
    // get() before use.
    explicit display_connection(const std::string& name)
        : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str()))
    {
    }
    ~display_connection()
    {
        // XCloseDisplay must not be given the null of a failed open.
        if (display_)
            XCloseDisplay(display_);
    }
    // A copy would close the same connection twice.
    display_connection(const display_connection&) = delete;
    display_connection& operator=(const display_connection&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_;
};

// Base 0 takes "0x1a" and "26" alike as 26, and reads a leading 0 as octal. Text left over after
// the number ("26px"), an empty string and 0, which is X's None, are refused, and window then
// keeps its value.
bool parse_window(const std::string& text, Window& window)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (!end || *end != '\0' || value == 0)
        return false;
    window = static_cast<Window>(value);
    return true;
}

// Xlib's own handler ends the process on an error such as BadWindow. With this one the failing
// call just returns its zero status.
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
    // The handler belongs to the whole process, not to this display. The connection closes only
    // after the old one is back, so an op that sends a request without a reply has to XSync by
    // itself.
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
        // Format 32 data is handed to Xlib as longs, even where a long has 64 bits.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        Status sent = XSendEvent(display, window, False, NoEventMask, &event);
        // The round trip has the server handle the event before the connection closes, and brings
        // in the error for a window that is gone.
        XSync(display, False);
        return sent != 0;
    });
}

bool qel_x_is_viewable(const std::string& display_name, const std::string& window_id)
{
    return with_window(display_name, window_id, [](Display* display, Window window) {
        XWindowAttributes attributes{};
        // Zero when the window no longer exists. A mapped window under an unmapped ancestor
        // reports IsUnviewable, so it counts as not shown.
        Status ok = XGetWindowAttributes(display, window, &attributes);
        return ok && attributes.map_state == IsViewable;
    });
}

namespace {
// The child of the root window that holds window (itself when it is one);
// 0 when the tree can't be read.
Window top_level_of(Display* display, Window window)
{
    // Climbs one parent per turn. For a client window inside a frame, the first turn finds the
    // frame as parent, the second finds the root above the frame and returns the frame.
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        // Just the parent is wanted, but Xlib allocates the child list on each query and leaves it
        // to the caller to free.
        if (children)
            XFree(children);
        // Parent 0 means the root window itself was asked about; it comes back as it is.
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// Fills out and viewable only on success. The place is relative to the parent, so window has to be
// a child of the root for root coordinates.
bool rect_of(Display* display, Window window, qel_x_rect& out, bool& viewable)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a))
        return false;
    // A child of the root: its place is already in root coordinates.
    out.x = a.x;
    out.y = a.y;
    // X counts a window's size without its border: 100 wide with a border of 2 covers 104.
    out.width = a.width + 2 * a.border_width;
    out.height = a.height + 2 * a.border_width;
    // An input-only window catches events but shows nothing.
    viewable = a.map_state == IsViewable && a.c_class == InputOutput;
    return true;
}
}

bool qel_x_shows_point(const std::string& display_name, const std::string& window_id, int x, int y)
{
    return with_window(display_name, window_id, [x, y](Display* display, Window window) {
        const Window mine = top_level_of(display, window);
        if (!mine)
            return false;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return false;
        // The root's children come bottom first: the first shown one from
        // the top that contains the point is what the screen shows there.
        Window shown = 0;
        // The test comes before the decrement, so the unsigned i never wraps: a count of 3 visits
        // 2, 1 and 0, and a count of 0 visits nothing.
        for (unsigned i = count; i-- > 0 && !shown;) {
            qel_x_rect r;
            bool viewable = false;
            // A window that vanished since the query fails rect_of and is passed over. The right
            // and bottom edges are outside: x 10 with width 5 holds 10 to 14.
            if (rect_of(display, children[i], r, viewable) && viewable && x >= r.x && x < r.x + r.width &&
                y >= r.y && y < r.y + r.height)
                shown = children[i];
        }
        if (children)
            XFree(children);
        // shown stays 0 where the bare root shows, and mine is not 0 here, so that case gives
        // false.
        return shown == mine;
    });
}

bool qel_x_outer_rect(const std::string& display_name, const std::string& window_id, qel_x_rect& out)
{
    return with_window(display_name, window_id, [&out](Display* display, Window window) {
        const Window top = top_level_of(display, window);
        bool viewable = false;
        // The visibility is dropped: an unmapped window still has a rectangle to tell.
        return top && rect_of(display, top, out, viewable);
    });
}

namespace {
// Answers one request for the clipboard; true when it handed the text over.
bool answer_request(Display* display, const XSelectionRequestEvent& request, const std::string& text)
{
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom text_atom = XInternAtom(display, "TEXT", False);
    // Old requestors name no property: the target's name is used then.
    const Atom property = request.property != None ? request.property : request.target;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = property;
    bool handed = false;
    // Requestors often ask for the list of formats first. Answering that is not handing the text
    // over, so handed stays false and the caller waits for the next request.
    if (request.target == targets) {
        Atom offered[] = {targets, utf8, XA_STRING, text_atom};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 4);
    } else if (request.target == utf8 || request.target == XA_STRING || request.target == text_atom) {
        // TEXT leaves the choice of encoding to the owner, so it is answered as UTF8_STRING. The
        // bytes are the same for all three targets; the type alone differs.
        const Atom type = request.target == XA_STRING ? XA_STRING : utf8;
        XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        handed = true;
    } else {
        // A property of None tells the requestor it was refused, so it need not wait for data.
        reply.xselection.property = None;
    }
    // Sent after the property is written, because the requestor reads the property on this notice.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
    return handed;
}
}

bool qel_x_paste(const std::string& display_name, const std::string& text, const std::function<void()>& press,
                 int timeout_ms)
{
    display_connection connection(display_name);
    Display* display = connection.get();
    if (!display)
        return false;
    auto old_handler = XSetErrorHandler(ignore_errors);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Selected before the property change below; without it no PropertyNotify would come and
    // XWindowEvent would block.
    XSelectInput(display, window, PropertyChangeMask);
    // Ownership is taken with a server time, as requestors expect: a
    // property change on our own window tells it.
    const Atom stamp = XInternAtom(display, "QEL_TEST_PASTE_TIME", False);
    // Appending nothing leaves the value alone yet still raises a PropertyNotify, which carries
    // the server's time.
    XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, window, PropertyChangeMask, &event);
    const Time now = event.xproperty.time;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    XSetSelectionOwner(display, clipboard, window, now);
    bool handed = false;
    // The server ignores a claim older than the present owner's, so ownership is read back. When
    // it failed, press never runs and the result is false.
    if (XGetSelectionOwner(display, clipboard) == window) {
        // Runs once the text is ours to give; a paste key sent sooner would fetch the previous
        // owner's text.
        press();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        const int fd = ConnectionNumber(display);
        while (!handed && std::chrono::steady_clock::now() < until) {
            // Empties Xlib's queue before the poll below, which watches the socket alone and would
            // not wake for events already read from it.
            while (!handed && XPending(display)) {
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    handed = answer_request(display, event.xselectionrequest, text);
            }
            if (handed)
                break;
            // At most 50 ms pass before the time limit is looked at again.
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 50);
        }
    }
    // Destroying the owner window also gives up the selection, so the text can't be pasted after
    // the call.
    XDestroyWindow(display, window);
    XSync(display, False);
    XSetErrorHandler(old_handler);
    return handed;
}

namespace {
// "file://" and the path with every byte outside the unreserved set and '/'
// written as %XX, as file managers write them.
std::string file_uri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Unsigned, because isalnum takes no negative values and the shift below needs an index from 0
    // to 15.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // High half first: a space is 0x20 and becomes "%20".
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void send_client_message(Display* display, Window to, Atom type, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}
}

bool qel_x_drop_files(const std::string& display_name, const std::string& window_id, int x, int y,
                      const std::vector<std::string>& files, const std::function<void()>& after_taken,
                      int timeout_ms)
{
    Window target = 0;
    if (!parse_window(window_id, target))
        return false;
    display_connection connection(display_name);
    Display* display = connection.get();
    if (!display)
        return false;
    auto old_handler = XSetErrorHandler(ignore_errors);
    const Atom aware = XInternAtom(display, "XdndAware", False);
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    const Atom enter = XInternAtom(display, "XdndEnter", False);
    const Atom position = XInternAtom(display, "XdndPosition", False);
    const Atom status = XInternAtom(display, "XdndStatus", False);
    const Atom leave = XInternAtom(display, "XdndLeave", False);
    const Atom drop = XInternAtom(display, "XdndDrop", False);
    const Atom finished = XInternAtom(display, "XdndFinished", False);
    const Atom copy = XInternAtom(display, "XdndActionCopy", False);
    const Atom uri_list = XInternAtom(display, "text/uri-list", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);

    // The version the window speaks, at most ours.
    long version = 0;
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for a single 32-bit item, which Xlib stores as an unsigned long. A window that
        // speaks 4 gives min(5, 4) = 4; one without the property leaves 0, and no drag is started.
        if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            version = std::min(5L, static_cast<long>(*reinterpret_cast<unsigned long*>(data)));
        if (data)
            XFree(data);
    }
    std::string list;
    for (const std::string& f : files)
        list += file_uri(f) + "\r\n";

    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, source, PropertyChangeMask);
    // A server time for the selection and the messages: the window asks
    // for the files with the drop's time, and the server refuses a request
    // older than the ownership.
    const Atom stamp = XInternAtom(display, "QEL_TEST_DROP_TIME", False);
    XChangeProperty(display, source, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, source, PropertyChangeMask, &event);
    const Time now = event.xproperty.time;
    XSetSelectionOwner(display, selection, source, now);

    bool taken = false, done = false;
    if (version >= 3 && XGetSelectionOwner(display, selection) == source) {
        // Packs the root point with x in the upper and y in the lower 16 bits: (300, 200) gives
        // 300 * 65536 + 200 = 19661000. The mask keeps a negative y from overwriting x.
        const long point = (static_cast<long>(x) << 16) | (y & 0xFFFF);
        // The version sits in the top byte. The clear lowest bit says the types are listed in the
        // message itself, here one and two empty places.
        send_client_message(display, target, enter,
                            {static_cast<long>(source), version << 24, static_cast<long>(uri_list), 0, 0});
        send_client_message(display, target, position,
                            {static_cast<long>(source), 0, point, static_cast<long>(now), static_cast<long>(copy)});
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        const int fd = ConnectionNumber(display);
        bool dropped = false, refused = false;
        // A refusal ends the wait, since a window that was never dropped on sends no XdndFinished.
        while (!done && !refused && std::chrono::steady_clock::now() < until) {
            while (!done && XPending(display)) {
                XNextEvent(display, &event);
                // Status messages that come after the drop are passed over, so XdndDrop goes out
                // once.
                if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
                    // Accepted: let go there. Refused: the point takes no
                    // drop.
                    if (event.xclient.data.l[1] & 1) {
                        send_client_message(display, target, drop, {static_cast<long>(source), 0,
                                                                    static_cast<long>(now), 0, 0});
                        dropped = true;
                    } else {
                        refused = true;
                    }
                } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
                    done = true;
                } else if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent& request = event.xselectionrequest;
                    const Atom property = request.property != None ? request.property : request.target;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = request.requestor;
                    reply.xselection.selection = request.selection;
                    reply.xselection.target = request.target;
                    reply.xselection.time = request.time;
                    reply.xselection.property = property;
                    const bool files_asked = request.target == uri_list;
                    if (request.target == targets) {
                        Atom offered[] = {targets, uri_list};
                        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(offered), 2);
                    } else if (files_asked) {
                        XChangeProperty(display, request.requestor, property, uri_list, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(list.data()),
                                        static_cast<int>(list.size()));
                    } else {
                        reply.xselection.property = None;
                    }
                    // Goes out and is flushed before after_taken runs, so the window has its
                    // answer while the callback is busy.
                    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                    XFlush(display);
                    // A repeated request for the files is answered again, but the callback runs
                    // once. Its running time counts against timeout_ms.
                    if (files_asked && !taken) {
                        taken = true;
                        if (after_taken)
                            after_taken();
                    }
                }
            }
            if (done)
                break;
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, 50);
        }
        // Refused or out of time: the window is told the drag has gone. After a drop the protocol
        // wants no leave.
        if (!dropped)
            send_client_message(display, target, leave, {static_cast<long>(source), 0, 0, 0, 0});
    }
    XDestroyWindow(display, source);
    XSync(display, False);
    XSetErrorHandler(old_handler);
    // Finishing without having asked for the files is no success, nor is reading them without
    // finishing in time.
    return taken && done;
}
