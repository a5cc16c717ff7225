// The main GL canvas: the program's whole operator interface, the frame timer
// and the render event that drive every frame. Main thread only, except
// shift_clock (MIDI reader thread) and get_clock_hold.
#pragma once
#include "core/qel_frameclock.h"
#include "core/qel_wheel.h"

#include <memory>
#include <string>
#include <wx/glcanvas.h>
#include <wx/timer.h>

class qelGLCanvas;
class qel_configstore;

// The frame timer; its owner is itself.
class qel_timer : public wxTimer {
public:
    explicit qel_timer(qelGLCanvas* canvas);
    void Notify() override;

private:
    qelGLCanvas* canvas_;  // non-owning; the canvas owns this timer
};

wxDECLARE_EVENT(qel_render_event, wxCommandEvent);

class qelGLCanvas : public wxGLCanvas {
public:
    qelGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                const wxString& name, const wxGLAttributes& attrs);
    ~qelGLCanvas() override;

    wxGLContext* context() const { return context_.get(); }

    // Resets the program clock, lays the panels out and runs the first tick;
    // once the program's objects exist. GL context current.
    void begin_frames();
    // Empty when the driver is fit; otherwise the missing pieces, one a line.
    std::string check_extensions();
    // The first step of the shutdown: makes the context current and stops
    // the frame timer.
    void stop_frames();

    void set_clock(int ms) { clock_.set_clock(ms); }
    void shift_clock(int delta_ms) { clock_.shift_clock(delta_ms); }
    int get_clock_hold() const { return clock_.get_clock_hold(); }

    // The tick of the frame timer.
    void tick();
    qel_timer& timer() { return timer_; }

    void OnPaint(wxPaintEvent& event);
    void OnRender(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    // Every mouse event of the canvas: raw listeners, then widget routing.
    void OnMouse(wxMouseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    // The key handlers use no canvas, so the output window binds them too.
    static void OnKeyDown(wxKeyEvent& event);
    static void OnKeyUp(wxKeyEvent& event);

private:
    // Advances the program clock and, when it moved, draws the frame and
    // shows it. False when nothing was shown.
    bool advance_and_draw();
    // Puts the drawn frame on screen: the main canvas's swap and the output
    // window's paint, now.
    void show_frame();
    // Clamps the window to the smallest size, then sets the view size, the
    // panel layout and the projection.
    void apply_size();
    void lay_out_panels(int w, int h);
    void route_mouse(wxMouseEvent& event);
    // While the canvas holds the pointer for a drag, a drag step where the
    // pointer is, when it has moved since the last mouse event routed.
    void follow_held_pointer();
    void turn_wheel(wxMouseEvent& event, const std::string& address, float step);
    // "/windows/misc/" "defaulttarget" (the wheel's widget) and
    // "fadersensivity" (its step per notch, in thousandths).
    static std::string wheel_target(qel_configstore& config);
    static float wheel_step(qel_configstore& config);

    std::unique_ptr<wxGLContext> context_;
    qel_frame_period period_;
    qel_frame_clock clock_;
    qel_timer timer_;
    // Set by a double click, cleared by the next press: the release and drags
    // that follow a double click are not routed.
    bool double_click_latch_ = false;
    // Where the last mouse event the canvas routed was (x, y from the top).
    wxPoint last_mouse_at_{-1, -1};
    // Wheel rotation not yet turned into whole notches (GTK's smooth
    // scrolling hands out fractions of one).
    int wheel_rest_ = 0;
    // Alternates the smallest-size push between the smallest height and one
    // row more.
    bool push_one_more_row_ = true;

    wxDECLARE_EVENT_TABLE();
};

// What the canvas does with one mouse event: capture or release the mouse,
// and whether and how it routes the event to the widgets (x, y from the top).
struct qel_canvas_mouse_step {
    bool capture = false;
    bool release_capture = false;
    bool route = false;
    int button = -1;
    int kind = 0;
    int x = 0, y = 0;
    // The modifier keys the event carried.
    bool shift = false, ctrl = false;
};
// Decides the step and keeps the double-click latch (set by a double click,
// cleared by the next press). A drag with the right button alone held is
// not routed.
qel_canvas_mouse_step qel_classify_mouse_event(const wxMouseEvent& event, bool& double_click_latch);
// Hands a routed step to the widgets, with the keys its event carried held
// while they handle it.
void qel_route_canvas_step(const qel_canvas_mouse_step& step);

