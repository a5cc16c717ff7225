// The output window (normally on the projector) and its GL canvas, which
// shares the main canvas's context and shows the render output's final
// texture stretched over the whole window. It refuses to be closed by the
// user; the shutdown destroys it. Main thread only.
#pragma once
#include <memory>
#include <wx/frame.h>
#include <wx/glcanvas.h>

class qelGLSlaveCanvas : public wxGLCanvas {
public:
    qelGLSlaveCanvas(wxWindow* parent, wxGLContext* shared, const wxGLAttributes& attrs);

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    // Key presses go to the main canvas's handlers, exactly like its own.
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}

private:
    std::unique_ptr<wxGLContext> context_;
    wxDECLARE_EVENT_TABLE();
};

class qelSlaveframe : public wxFrame {
public:
    qelSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                  long style);
    void create_canvas(wxGLCanvas* main_canvas, const wxGLAttributes& attrs);
    // 32 x 32 transparent cursor; with the pointer kept, two pixels show it.
    void set_transparent_cursor(bool keep_pointer);
    // Puts the shown window above the others without taking the focus.
    void raise_keeping_focus();
    // Paints the canvas now.
    void repaint_now();
    qelGLSlaveCanvas* canvas() const { return canvas_; }
    void SetFocus() override;

    // The user's close request: a message, and the window stays.
    void OnClose(wxCloseEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}

private:
    qelGLSlaveCanvas* canvas_ = nullptr;  // child window
    wxDECLARE_EVENT_TABLE();
};

// The largest output window this machine can show and draw into: the GL
// maximum viewport and texture size, and the combined size of the screens.
struct qel_output_limits {
    int max_width = 0;   // 0: unknown, no limit
    int max_height = 0;
};
// Fits a stored output size (from "/windows/out/") into the limits and up
// to the 2 x 2 minimum, so a damaged or absurd setting can't make a window
// the X server chokes on. True when the size had to change.
bool qel_fit_output_size(int& width, int& height, const qel_output_limits& limits);
