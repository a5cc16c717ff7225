// Where dialogs and boxes open: remembered per dialog in the configuration,
// always pulled back onto a visible display. Main thread only.
#pragma once
#include <string>
#include <wx/gdicmn.h>

// The work area of the display under `pos`, or of the primary display when
// `pos` is on none; empty without a display.
wxRect qel_display_area_at(const wxPoint& pos);

// A window of `size` at `pos` moved just far enough to lie inside the work
// area of the display under `pos` (the primary display when `pos` is on none),
// so a position remembered on a monitor that is gone stays reachable. A window
// larger than the area keeps its left or top edge on the area's edge.
wxPoint qel_clamp_onto_display(const wxPoint& pos, const wxSize& size);

// The same rule against a given work area; the pure part of the above.
wxPoint qel_clamp_into_area(const wxPoint& pos, const wxSize& size, const wxRect& area);

// The position at which the dialog called `name` opens: "/dialog" + name + "/"
// "posx", "posy" (50, 50), or the main window's position while Ctrl is held.
wxPoint qel_dialog_position(const std::string& name);
// Remembers where the dialog called `name` stands now: "posx", then "posy"
// under "/dialog" + name + "/", read back by qel_dialog_position.
void qel_store_dialog_position(const std::string& name, const wxPoint& at);
