#include "app/qelGLCanvas.h"

#include "control/qel_iokeyboard.h"
#include "control/qel_linksunten.h"
#include "control/qel_osc.h"
#include "control/qel_programmablemap.h"
#include "app/qelApp.h"
#include "app/qelFrame.h"
#include "app/qel_program.h"
#include "app/qelSlaveframe.h"
#include "core/qel_configstore.h"
#include "app/qel_droptarget.h"
#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "core/qel_panel_layout.h"
#include "core/qel_globals.h"
#include "core/qel_guarded.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_mouselistener_registry.h"
#include "media/qel_audiomanager.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_render.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_widgetreg.h"
#include "show/qel_show_globals.h"
#include "control/qel_control_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "widgets/qel_widget_globals.h"
#include "media/qel_media_globals.h"
#include "core/qel_performance_settings.h"
#include "core/qel_window_settings.h"

#include <GL/glew.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <wx/dcclient.h>
#include <wx/utils.h>

namespace out_settings = qel_output_window_settings;
namespace start_settings = qel_startup_settings;

wxDEFINE_EVENT(qel_render_event, wxCommandEvent);

wxBEGIN_EVENT_TABLE(qelGLCanvas, wxGLCanvas)
    EVT_PAINT(qelGLCanvas::OnPaint)
    EVT_SIZE(qelGLCanvas::OnSize)
    EVT_ERASE_BACKGROUND(qelGLCanvas::OnEraseBackground)
    EVT_MOUSE_EVENTS(qelGLCanvas::OnMouse)
    EVT_MOUSE_CAPTURE_LOST(qelGLCanvas::OnMouseCaptureLost)
wxEND_EVENT_TABLE()

qel_timer::qel_timer(qelGLCanvas* canvas)
    : wxTimer(), canvas_(canvas)
{
}

void qel_timer::Notify()
{
    canvas_->tick();
}

qelGLCanvas::qelGLCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name, const wxGLAttributes& attrs)
    : wxGLCanvas(parent, attrs, id, pos, size, style, name)
    , context_(std::make_unique<wxGLContext>(this))
    , timer_(this)
{
    qel_gl_set_main(this, context_.get());
    Bind(qel_render_event, &qelGLCanvas::OnRender, this);
    Bind(wxEVT_KEY_DOWN, &qelGLCanvas::OnKeyDown);
    Bind(wxEVT_KEY_UP, &qelGLCanvas::OnKeyUp);
}

qelGLCanvas::~qelGLCanvas()
{
    timer_.Stop();
    qel_gl_set_main(nullptr, nullptr);
}

void qelGLCanvas::tick()
{
    qelFrame* frame = wxGetApp().main_frame();
    if (!frame)
        return;

    const int fps = qel_setting_framerate();
    const int period = period_.next_period_ms(fps, qel_get_fps() < fps);
    timer_.Start(period, wxTIMER_CONTINUOUS);

    if (!frame->canvas())
        return;

    // In the default mode a tick is dropped while toolkit events wait, so at
    // most one render event is ever queued behind the user's input.
    if (!qel_setting_mediaserver_mode() &&
        wxTheApp->HasPendingEvents())  // covers the canvas's own queue too
        return;

    clock_.tick([] {
        qel_ref<qel_audiomanager> audio;
        return qel_wrap_ms(audio->get_time_ms());
    });

    // The render event draws the frame and shows it, so what the frame took
    // in (OSC, the IO devices) is on screen by the end of this tick, not one
    // period later.
    wxCommandEvent render(qel_render_event, -1);
    wxPostEvent(GetEventHandler(), render);
}

void qelGLCanvas::show_frame()
{
    // The paint swaps the buffers and repaints the output window, at once.
    Refresh(true);
    Update();
}

void qelGLCanvas::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (qel_shutting_down || qel_modal_open || qel_view_width == 0)
        return;
    {
        qel_gl_scope gl;
        if (gl.current())
            SwapBuffers();
    }
    qel_configref config;
    wxGetApp().set_output_window_shown(
        config->get_bool(out_settings::path, out_settings::show_key, out_settings::show_default));
    wxGetApp().repaint_output_window();
}

void qelGLCanvas::OnEraseBackground(wxEraseEvent&)
{
    // Never let the toolkit erase the GL picture.
}

void qelGLCanvas::OnRender(wxCommandEvent&)
{
    if (qel_shutting_down || qel_modal_open || qel_view_width == 0)
        return;
    wxGetApp().move_focused_modal_dialog_to_pointer();
    follow_held_pointer();
    // A tick that draws nothing still paints, as every tick does: a window
    // uncovered since the last paint gets its picture back.
    if (!advance_and_draw())
        show_frame();
}

bool qelGLCanvas::advance_and_draw()
{
    const bool drew = clock_.advance(wxGetApp().use_master_clock(), qel_setting_framerate());
    qel_clock_ms = clock_.clock_ms();
    qel_clock_ms_f = clock_.clock_ms_f();
    if (!drew)
        return false;
    qel_frame_count = clock_.frame_count();

    qel_gl_scope gl;
    if (!gl.current())
        return false;
    qel_begin_interface_frame();
    wxGetApp().clear_last_key_code();
    qel_program* program = wxGetApp().program();
    if (!program)
        return false;
    program->run_frame_steps([this] { show_frame(); });
    return true;
}

void qelGLCanvas::OnSize(wxSizeEvent& event)
{
    // The toolkit's GL canvas handles the size event first.
    event.Skip();
    if (qel_shutting_down)
        return;
    apply_size();
}

void qelGLCanvas::apply_size()
{
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    w = std::max(w, qel_min_view_width);
    h = std::max(h, qel_min_view_height);
    // The window is pushed back to at least the minimum when it is the window
    // that shrank. The canvas alone may still be smaller: under a window
    // manager its first size event comes before the window has laid it out,
    // and writing that size back would leave the window at the minimum.
    int fw = 0, fh = 0;
    GetParent()->GetClientSize(&fw, &fh);
    const bool too_small = fw < qel_min_view_width || fh < qel_min_view_height;
    if (too_small) {
        // GTK skips a resize to the size it last asked for itself, even when
        // something else has shrunk the window since: without a window
        // manager the window would stay small. Every other push asks for one
        // row more, so no two pushes in a row ask for the same size.
        const int extra = push_one_more_row_ ? 1 : 0;
        push_one_more_row_ = !push_one_more_row_;
        GetParent()->SetClientSize(std::max(fw, qel_min_view_width), std::max(fh, qel_min_view_height) + extra);
    }
    if (too_small) {
        // GTK may drop a resize asked for while it is still handling the
        // configure event that shrank the window; ask again once it is done.
        CallAfter([this] {
            int cw = 0, ch = 0;
            GetClientSize(&cw, &ch);
            if (!qel_shutting_down && (cw < qel_min_view_width || ch < qel_min_view_height))
                GetParent()->SetClientSize(std::max(cw, qel_min_view_width), std::max(ch, qel_min_view_height));
        });
    }
    qel_gl_scope gl;
    if (!gl.current())
        return;
    qel_view_height = h;
    qel_view_width = w;
    lay_out_panels(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 17.0 * h / w, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    qel_panel::store_all_screen_rects();
    if (g_mediamanager)
        g_mediamanager->on_resize();
}

void qelGLCanvas::lay_out_panels(int w, int h)
{
    const qel_panel_layout l = qel_compute_panel_layout(w, h);
    auto place = [](qel_widget* widget, const qel_rect& r) {
        if (widget)
            widget->set_bbox(r.x1, r.y1, r.x2, r.y2);
    };
    if (g_linksunten) {
        g_linksunten->set_bboxx2(l.generator_x2);
        g_linksunten->set_bboxy2(l.generator_y2);
    }
    place(g_layermanager, l.layer_manager);
    place(g_trackmanager, l.track_manager);
    place(g_render, l.render);
    place(g_editor, l.editor);
    place(g_set, l.set);
}

void qelGLCanvas::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    // The toolkit took the capture away (another window grabbed the pointer);
    // the next press captures again.
}

std::string qelGLCanvas::wheel_target(qel_configstore& config)
{
    return config.get_string(start_settings::path, start_settings::wheel_target_key,
                             start_settings::wheel_target_default);
}

float qelGLCanvas::wheel_step(qel_configstore& config)
{
    return config.get_int(start_settings::path, start_settings::wheel_sensitivity_key,
                          start_settings::wheel_sensitivity_default) *
           0.001f;
}

void qelGLCanvas::OnMouse(wxMouseEvent& event)
{
    if (qel_shutting_down) {
        event.Skip();
        return;
    }
    qel_gl_scope gl;
    {
        qel_ref<qel_mouselistener_registry> listeners;
        listeners->dispatch(event);
    }
    qel_note_input_time(qel_clock_ms);
    if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
        // Read at every turn, so a change in the settings acts at once; other
        // mouse events (motion above all) don't pay for the look-up.
        qel_configref config;
        turn_wheel(event, wheel_target(*config), wheel_step(*config));
    }
    try {
        route_mouse(event);
    } catch (...) {
        // A routing failure costs this event, never the program.
    }
}

void qelGLCanvas::turn_wheel(wxMouseEvent& event, const std::string& address, float step)
{
    const int notches = qel_take_wheel_notches(wheel_rest_, event.GetWheelRotation(), 120);
    if (notches == 0)
        return;
    qel_ref<qel_address_resolver> resolver;
    try {
        // A "defaulttarget" that names no widget makes the wheel do nothing.
        qel_ptr<qel_widget> target = resolver->resolve(address);
        if (!target)
            return;
        target->set_value(target->get_value() + notches * step);
    } catch (...) {
    }
}

qel_canvas_mouse_step qel_classify_mouse_event(const wxMouseEvent& event, bool& double_click_latch)
{
    qel_canvas_mouse_step step;
    step.x = event.GetX();
    step.y = event.GetY();
    step.shift = event.ShiftDown();
    step.ctrl = event.ControlDown();
    const int button = event.GetButton() - 1;  // 0 left, 1 middle, 2 right
    const bool right = event.GetButton() == wxMOUSE_BTN_RIGHT;
    if (event.Dragging()) {
        // The right button clicks (menus, reprogramming a facet); moving
        // with it held drags nothing.
        const bool right_only = event.RightIsDown() && !event.LeftIsDown() && !event.MiddleIsDown();
        step.route = !double_click_latch && !right_only;
        step.button = -1;
        step.kind = qel_mouse_drag;
    } else if (event.Moving()) {
        step.route = true;
        step.button = -1;
        step.kind = qel_mouse_hover;
    } else if (event.ButtonDown()) {
        double_click_latch = false;
        step.capture = true;
        step.route = true;
        step.button = button;
        step.kind = right ? qel_mouse_right_press : qel_mouse_press;
    } else if (event.ButtonUp()) {
        // The capture is always given back; only the routing of the release
        // after a double click is held back.
        step.release_capture = true;
        step.route = !double_click_latch;
        step.button = button;
        step.kind = right ? qel_mouse_right_release : qel_mouse_release;
    } else if (event.ButtonDClick()) {
        double_click_latch = true;
        step.route = true;
        step.button = button;
        step.kind = qel_mouse_double_click;
    }
    return step;
}

void qelGLCanvas::follow_held_pointer()
{
    // The toolkit hands the last of a quick run of motions over only once
    // something else happens on the display (or its frame clock flushes
    // events, which this canvas's drawing never asks for): a fader dragged
    // and then held stood at an earlier step until the pointer moved again
    // or the button came up. So each frame of a drag looks where the
    // pointer is.
    if (!HasCapture())
        return;
    wxMouseEvent motion(wxEVT_MOTION);
    motion.SetState(wxGetMouseState());
    motion.SetPosition(ScreenToClient(motion.GetPosition()));
    if (!motion.Dragging() || motion.GetPosition() == last_mouse_at_)
        return;
    qel_gl_scope gl;
    try {
        route_mouse(motion);
    } catch (...) {
        // As for an event of the toolkit: a routing failure costs this step.
    }
}

void qelGLCanvas::route_mouse(wxMouseEvent& event)
{
    last_mouse_at_ = event.GetPosition();
    const qel_canvas_mouse_step step = qel_classify_mouse_event(event, double_click_latch_);
    // Any press takes the keyboard from the spin control that held it; a
    // press on a spin control gives it back to that one.
    if (step.route && (step.kind == qel_mouse_press || step.kind == qel_mouse_right_press))
        qel_spinctrl::clear_focus();
    if (step.capture && !HasCapture())
        CaptureMouse();
    if (step.release_capture && HasCapture())
        ReleaseMouse();
    if (step.route)
        qel_route_canvas_step(step);
}

void qel_route_canvas_step(const qel_canvas_mouse_step& step)
{
    const qel_event_modifiers held(step.shift, step.ctrl);
    qel_route_mouse_event(step.button, step.kind, step.x, step.y);
}

void qelGLCanvas::OnKeyDown(wxKeyEvent& event)
{
    qel_key_to_lower(event);
    auto* app = dynamic_cast<qelApp*>(wxTheApp);
    if (app)
        app->set_last_key_event(event);
    // The toolkit's own key processing (accelerators) sees it too, except a
    // Shift accelerator run here, which the toolkit would never reach.
    const bool accelerator = app && app->main_frame() && !qel_shutting_down && !qel_starting_up &&
                             app->main_frame()->run_shift_accelerator(event);
    if (!accelerator)
        event.Skip();
    if (qel_shutting_down || qel_starting_up)
        return;
    // The focused spin control takes the key first; the keyboard device
    // still hears every press, so its presses and releases stay paired.
    if (qel_spinctrl* spin = qel_spinctrl::focused())
        spin->handle_key(event);
    if (g_iokeyboard)
        g_iokeyboard->key_event(event, true);
}

void qelGLCanvas::OnKeyUp(wxKeyEvent& event)
{
    qel_key_to_lower(event);
    if (auto* app = dynamic_cast<qelApp*>(wxTheApp))
        app->set_last_key_event(event);
    if (qel_shutting_down)
        return;
    if (g_iokeyboard)
        g_iokeyboard->key_event(event, false);
}

std::string qelGLCanvas::check_extensions()
{
    std::string missing;
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    if (err != GLEW_OK) {
        missing += wxString::Format("OpenGL Extensions Init Error: %s\n\n",
                                    reinterpret_cast<const char*>(glewGetErrorString(err)))
                       .ToStdString();
    }
    static const char* const required[] = {
        "GL_ARB_fragment_shader",      "GL_ARB_vertex_shader",     "GL_ARB_shader_objects",
        "GL_ARB_shading_language_100", "GL_ARB_pixel_buffer_object", "GL_ARB_texture_compression",
        "GL_EXT_framebuffer_blit",     "GL_EXT_framebuffer_object", "GL_EXT_framebuffer_multisample",
    };
    for (const char* name : required) {
        if (err != GLEW_OK || !glewIsSupported(name))
            missing += std::string("Driver does not support neccessary OpenGL Extension\n") + name + "\n";
    }
    return missing;
}

void qelGLCanvas::begin_frames()
{
    // Random tween modes and number pools draw from rand(); without a seed
    // every run would play the same "random" sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    clock_.reset_program_clock();
    qel_clock_ms = 0;
    qel_clock_ms_f = 0.0;
    // The wheel's keys appear in the configuration with their defaults from
    // the start, though only a wheel turn reads them afterwards.
    {
        qel_configref config;
        wheel_target(*config);
        wheel_step(*config);
    }
    // The window may already have its final size, so no size event would
    // come to lay the panels out.
    apply_size();
    timer_.Notify();  // the first tick, at once
}

void qelGLCanvas::stop_frames()
{
    SetCurrent(*context_);
    timer_.Stop();
    // Lets a render event already under way in another nested loop finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}
