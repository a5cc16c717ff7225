#include "app/qelSlaveframe.h"

#include "app/qelApp.h"
#include "app/qelFrame.h"
#include "app/qelGLCanvas.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_render.h"
#include "mixer/qel_mixer_globals.h"
#include "media/qel_media_globals.h"

#include <GL/glew.h>
#include <algorithm>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/utils.h>
// Xlib's macros (None, Status, ...) clash with wx names: include it last.
#include <GL/glx.h>

wxBEGIN_EVENT_TABLE(qelGLSlaveCanvas, wxGLCanvas)
    EVT_PAINT(qelGLSlaveCanvas::OnPaint)
    EVT_SIZE(qelGLSlaveCanvas::OnSize)
    EVT_KEY_DOWN(qelGLSlaveCanvas::OnKeyDown)
    EVT_KEY_UP(qelGLSlaveCanvas::OnKeyUp)
    EVT_ERASE_BACKGROUND(qelGLSlaveCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(qelSlaveframe, wxFrame)
    EVT_CLOSE(qelSlaveframe::OnClose)
    EVT_ERASE_BACKGROUND(qelSlaveframe::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {
// Frames before this one show plain black: the render output has no
// picture of its own yet.
const int first_output_frame = 102;

void forward_key_to_main_canvas(wxKeyEvent& event)
{
    qelFrame* frame = wxGetApp().main_frame();
    qelGLCanvas* main = frame ? frame->canvas() : nullptr;
    if (main)
        main->GetEventHandler()->ProcessEvent(event);
}

// The GLX binding current on this thread, put back when the scope ends, so
// painting the output never leaves the main canvas's context unbound.
class glx_binding_keeper {
public:
    glx_binding_keeper()
        : display_(glXGetCurrentDisplay()), drawable_(glXGetCurrentDrawable()), context_(glXGetCurrentContext())
    {
    }
    ~glx_binding_keeper()
    {
        if (display_)
            glXMakeCurrent(display_, drawable_, context_);
    }
    glx_binding_keeper(const glx_binding_keeper&) = delete;
    glx_binding_keeper& operator=(const glx_binding_keeper&) = delete;

private:
    Display* display_;
    GLXDrawable drawable_;
    GLXContext context_;
};
}

qelGLSlaveCanvas::qelGLSlaveCanvas(wxWindow* parent, wxGLContext* shared, const wxGLAttributes& attrs)
    : wxGLCanvas(parent, attrs, -1, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "slaveCanvas")
    , context_(std::make_unique<wxGLContext>(this, shared))
{
}

void qelGLSlaveCanvas::OnPaint(wxPaintEvent&)
{
    glx_binding_keeper keep;
    wxPaintDC dc(this);
    if (qel_shutting_down || !IsShownOnScreen())
        return;
    if (!SetCurrent(*context_))
        return;

    glPushAttrib(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);

    double scale[2] = {1.0, 1.0};
    wxGetApp().get_texcoord_scale(scale);
    const float s = static_cast<float>(scale[0]);
    const float t = static_cast<float>(scale[1]);

    // The picture covers the whole window, opaque (this context never
    // blends) and without a depth test: it replaces every pixel, so the
    // window is cleared only when there is no picture to show. A clear
    // under it would cost the rasteriser a window's worth of writes.
    const bool picture = qel_frame_count >= first_output_frame && g_render && g_render->bind_output_texture(false);
    if (!picture) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        int w = 0, h = 0;
        GetClientSize(&w, &h);
        glViewport(0, 0, w, h);
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);

        glEnable(GL_TEXTURE_2D);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_POLYGON);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(0.0f, t);
        glVertex2f(0.0f, 1.0f);
        glTexCoord2f(s, t);
        glVertex2f(1.0f, 1.0f);
        glTexCoord2f(s, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }

    qel_vsync_wait();
    SwapBuffers();
    glPopAttrib();
    glEnable(GL_DEPTH_TEST);
}

void qelGLSlaveCanvas::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (!IsShown())
        return;
    wxWindow* frame = GetParent();
    if (!frame || !frame->IsShown())
        return;
    // The canvas fills its window, which keeps at least 2 x 2. Only a window
    // that shrank below that is pushed back: under a window manager the
    // canvas's first size event comes before the window has laid it out, and
    // writing that size back would shrink the window to 2 x 2.
    int w = 0, h = 0;
    frame->GetClientSize(&w, &h);
    if (IsShownOnScreen())
        SetCurrent(*context_);
    if (w < 2 || h < 2)
        frame->SetClientSize(std::max(w, 2), std::max(h, 2));
    if (g_mediamanager)
        g_mediamanager->on_resize();
}

void qelGLSlaveCanvas::OnKeyDown(wxKeyEvent& event)
{
    forward_key_to_main_canvas(event);
}

void qelGLSlaveCanvas::OnKeyUp(wxKeyEvent& event)
{
    forward_key_to_main_canvas(event);
}

qelSlaveframe::qelSlaveframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& e) { forward_key_to_main_canvas(e); });
    Bind(wxEVT_KEY_UP, [](wxKeyEvent& e) { forward_key_to_main_canvas(e); });
}

void qelSlaveframe::create_canvas(wxGLCanvas* main_canvas, const wxGLAttributes& attrs)
{
    auto* main = static_cast<qelGLCanvas*>(main_canvas);
    canvas_ = new qelGLSlaveCanvas(this, main->context(), attrs);
}

void qelSlaveframe::raise_keeping_focus()
{
    Display* display = wxGetX11Display();
    if (!display || !canvas_ || !IsShown())
        return;
    // The window the toolkit made for this frame is the highest ancestor of
    // the canvas that names its class; a window manager's frame around it
    // names none.
    Window window = static_cast<Window>(canvas_->GetXWindow());
    Window top = 0;
    while (window) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            top = window;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent == root ? 0 : parent;
    }
    if (!top)
        return;
    // A stacking request only, unlike the toolkit's Raise, which activates
    // the window and takes the keys from the main window.
    XRaiseWindow(display, top);
    XFlush(display);
}

void qelSlaveframe::set_transparent_cursor(bool keep_pointer)
{
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), 0, 0, 0);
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
        canvas_->Refresh(true);
        canvas_->Update();
    }
}

void qelSlaveframe::SetFocus()
{
    if (canvas_)
        canvas_->SetFocus();
    else
        wxFrame::SetFocus();
}

void qelSlaveframe::OnClose(wxCloseEvent&)
{
    // Neither vetoed nor passed on: handling the event is what keeps the
    // window open.
    qel_messagebox box(nullptr, "Error: Close this window via Settings->Preferences->Second Window->Init Second Window",
                       "", wxICON_INFORMATION | wxSTAY_ON_TOP);
    box.ShowModal();
}

bool qel_fit_output_size(int& width, int& height, const qel_output_limits& limits)
{
    const int w0 = width, h0 = height;
    width = std::max(width, 2);
    height = std::max(height, 2);
    if (limits.max_width > 0)
        width = std::min(width, std::max(limits.max_width, 2));
    if (limits.max_height > 0)
        height = std::min(height, std::max(limits.max_height, 2));
    return width != w0 || height != h0;
}
