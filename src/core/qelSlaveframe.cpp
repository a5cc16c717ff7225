/*
 * Provides the output window, whose canvas has its own GL context sharing objects with the main
 * canvas's context. The paint handler clears it to black, and draws nothing during shutdown, while
 * a modal dialog is open or when the window is not visible. Until create_canvas has run,
 * repaint_now has no effect.
 */
#include "core/qelSlaveframe.h"

#include "core/qelGLCanvas.h"
#include "core/qel_globals.h"

#include <GL/glew.h>
#include <wx/dcclient.h>
#include <wx/image.h>

wxBEGIN_EVENT_TABLE(qelGLSlaveCanvas, wxGLCanvas)
    EVT_PAINT(qelGLSlaveCanvas::OnPaint)
    EVT_ERASE_BACKGROUND(qelGLSlaveCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(qelSlaveframe, wxFrame)
    EVT_CLOSE(qelSlaveframe::OnClose)
wxEND_EVENT_TABLE()

qelGLSlaveCanvas::qelGLSlaveCanvas(wxWindow* parent, wxGLContext* shared, const wxGLAttributes& attrs)
    : wxGLCanvas(parent, attrs, -1, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "slaveCanvas")
    , context_(std::make_unique<wxGLContext>(this, shared))
{
}

void qelGLSlaveCanvas::OnPaint(wxPaintEvent&)
{
    // Built before the early returns: on Windows, a region left unvalidated would keep causing
    // paint events.
    wxPaintDC dc(this);
    if (qel_shutting_down || qel_modal_open || !IsShownOnScreen())
        return;
    if (!SetCurrent(*context_))
        return;
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
}

qelSlaveframe::qelSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
}

void qelSlaveframe::create_canvas(wxGLCanvas* main_canvas, const wxGLAttributes& attrs)
{
    // The cast is unchecked, so the argument must really be a qelGLCanvas.
    auto* main = static_cast<qelGLCanvas*>(main_canvas);
    canvas_ = new qelGLSlaveCanvas(this, main->context(), attrs);
}

void qelSlaveframe::set_transparent_cursor(bool keep_pointer)
{
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), 0, 0, 0);
    // Black is the transparent colour, so the plain image is invisible. The 10, 10, 10 pixel is
    // not equal to it and stays visible below the white one.
    image.SetMaskColour(0, 0, 0);
    if (keep_pointer) {
        image.SetRGB(0, 0, 255, 255, 255);
        image.SetRGB(0, 1, 10, 10, 10);
    }
    SetCursor(wxCursor(image));
}

void qelSlaveframe::repaint_now()
{
    if (canvas_) {
        // Refresh only marks the area; Update paints it before returning.
        canvas_->Refresh(true);
        canvas_->Update();
    }
}

void qelSlaveframe::OnClose(wxCloseEvent& event)
{
    // The output window goes only with the program.
    if (event.CanVeto())
        event.Veto();
}
