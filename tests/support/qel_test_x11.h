// Talking to windows on the test display the way a window manager would.
// There is no window manager under Xvfb, so a close request is sent here as
// the WM_DELETE_WINDOW client message a manager sends when the user clicks a
// window's close box (xdotool's windowclose destroys the window instead).
#pragma once
#include <functional>
#include <string>
#include <vector>

// Both take the display's name (":5"; empty for $DISPLAY) and a window id in
// hex or decimal.

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window. False when the display
// or the window can't be reached.
bool qel_x_request_close(const std::string& display, const std::string& window_id);

// Whether the window is mapped and all its ancestors are (shown on screen).
bool qel_x_is_viewable(const std::string& display, const std::string& window_id);

// Whether the window is what the screen shows at the root point (x, y): the
// top-level window that holds it (a window manager's frame, or the window
// itself) is the topmost shown window there, so nothing covers the point.
bool qel_x_shows_point(const std::string& display, const std::string& window_id, int x, int y);

// The root rectangle of the top-level window that holds this one: a window
// manager's frame around it with its decorations, or the window itself.
struct qel_x_rect {
    int x = 0, y = 0, width = 0, height = 0;
};
bool qel_x_outer_rect(const std::string& display, const std::string& window_id, qel_x_rect& out);

// Pastes text the way a person pastes a copied path: this process owns the
// display's CLIPBOARD with the text, runs press (which sends the paste key)
// and answers the focused window's requests until it has taken the text or
// timeout_ms has passed. A typed path races a file chooser's completion,
// which can insert its guess between two typed keys; a paste arrives whole.
// True when the text was handed over.
bool qel_x_paste(const std::string& display, const std::string& text, const std::function<void()>& press,
                 int timeout_ms);

// Drops files on a window as a file manager's drag does (the XDND protocol,
// version 5): this process offers the files as a "text/uri-list" from a
// window of its own, says the drag entered the window at the root point
// (x, y) and lets go there. The window is the program's top-level window (it
// carries XdndAware), the point inside the widget that takes the drop.
// after_taken runs once the window has read the files: a drop handler that
// asks a question (a modal box) holds the drag open until it is answered,
// so the answer belongs there. True when the window took the files and then
// said it had finished, within timeout_ms.
bool qel_x_drop_files(const std::string& display, const std::string& window_id, int x, int y,
                      const std::vector<std::string>& files, const std::function<void()>& after_taken,
                      int timeout_ms);
