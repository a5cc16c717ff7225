// The canvas's input rules that need no window: the panel layout, the wheel,
// dropped file names and the raw mouse listeners.
#include "app/qelGLCanvas.h"
#include "app/qel_droptarget.h"
#include "app/qelSlaveframe.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_mouselistener_registry.h"
#include "core/qel_panel_layout.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_route.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget.h"
#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <wx/event.h>

namespace {
void expect_rect(const qel_rect& r, float x1, float y1, float x2, float y2)
{
    EXPECT_NEAR(r.x1, x1, 1e-5);
    EXPECT_NEAR(r.y1, y1, 1e-5);
    EXPECT_NEAR(r.x2, x2, 1e-5);
    EXPECT_NEAR(r.y2, y2, 1e-5);
}
}

TEST(PanelLayout, SplitsTheCanvasIntoTheSixRegions)
{
    // 1800 x 900: U = 8.5 units high, T = 30 pixels = 0.28333 units.
    const qel_panel_layout l = qel_compute_panel_layout(1800, 900);
    EXPECT_FLOAT_EQ(l.units_high, 8.5f);
    EXPECT_NEAR(l.strip, 0.283333f, 1e-5);
    EXPECT_FLOAT_EQ(l.generator_x2, 8.5f);
    EXPECT_NEAR(l.generator_y2, 0.283333f, 1e-5);
    expect_rect(l.track_manager, 8.5f, 4.25f, 15.0f, 6.75f);
    expect_rect(l.layer_manager, 8.5f, 0.0f, 15.0f, 4.25f);
    expect_rect(l.render, 8.5f, 6.75f, 15.0f, 8.5f);
    expect_rect(l.editor, 0.0f, 0.283333f, 8.5f, 8.5f);
    expect_rect(l.set, 15.0f, 0.0f, 17.0f, 8.5f);
}

TEST(Wheel, ActsOncePerWholeNotchAndCarriesTheRest)
{
    struct step { int rotation, notches; };
    const std::vector<step> steps = {
        {120, 1}, {-120, -1}, {240, 2},   // two notches in one event act twice
        {40, 0},  {40, 0},    {40, 1},    // smooth scrolling adds up
        {60, 0},  {-60, 0},   {-60, -1},  // turning back starts afresh
        {-60, 0},
    };
    int rest = 0;
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(qel_take_wheel_notches(rest, steps[i].rotation), steps[i].notches) << "step " << i;
}

TEST(DroppedFiles, OnlyASetSuffixMakesASetFile)
{
    struct row { const char* name; bool set; };
    for (row r : {row{"/shows/evening.qes", true}, row{"/shows/EVENING.QeS", true}, row{".lastset.qes", true},
                  row{"/media/my.qes.backup.avi", false}, row{"/media/clip.avi", false}, row{"qes", false},
                  row{"", false}})
        EXPECT_EQ(qel_is_set_file_name(r.name), r.set) << r.name;
}

TEST(DroppedFiles, SetFilesGoFirstInOrderTheRestToTheMediaManager)
{
    const auto both = qel_sort_dropped_files({"/m/clip.avi", "/s/a.qes", "/m/b.jpg", "/s/b.QES"});
    EXPECT_EQ(both.sets, (std::vector<std::string>{"/s/a.qes", "/s/b.QES"}));
    EXPECT_EQ(both.media, (std::vector<std::string>{"/m/clip.avi", "/m/b.jpg"}));
    const auto only_set = qel_sort_dropped_files({"/s/a.qes"});
    EXPECT_EQ(only_set.sets.size(), 1u);
    EXPECT_TRUE(only_set.media.empty());
}

namespace {
struct counting_receiver : qel_eventreceiver<wxMouseEvent> {
    void on_event(wxMouseEvent& e) override
    {
        ++events;
        last_x = e.GetX();
        e.m_x = -1;  // a receiver's changes stay in its own copy
    }
    int events = 0;
    int last_x = 0;
};
}

TEST(MouseListeners, EveryReceiverHearsEachEventOnceInItsOwnCopy)
{
    qel_ref<qel_mouselistener_registry> registry;
    counting_receiver a, b;
    wxMouseEvent e(wxEVT_MOTION);
    e.m_x = 42;
    registry->dispatch(e);  // nobody registered: nothing happens
    registry->add(0, &a);
    registry->add(0, &a);  // twice: still once
    registry->add(0, &b);
    registry->dispatch(e);
    EXPECT_EQ(a.events, 1);
    EXPECT_EQ(b.events, 1);
    EXPECT_EQ(a.last_x, 42);
    EXPECT_EQ(b.last_x, 42);
    EXPECT_EQ(e.GetX(), 42);
    registry->remove(0, &a);  // one removal takes it out
    registry->remove(0, &a);
    registry->dispatch(e);
    EXPECT_EQ(a.events, 1);
    EXPECT_EQ(b.events, 2);
    registry->remove(0, &b);
}

TEST(MouseListeners, TheLastReleaseDeletesTheRegistry)
{
    ASSERT_EQ(qel_mouselistener_registry::peek(), nullptr);
    qel_mouselistener_registry::acquire();
    qel_mouselistener_registry::acquire();
    qel_mouselistener_registry::release();
    EXPECT_NE(qel_mouselistener_registry::peek(), nullptr);
    qel_mouselistener_registry::release();
    EXPECT_EQ(qel_mouselistener_registry::peek(), nullptr);
    qel_mouselistener_registry::release();  // at 0: nothing happens
    EXPECT_EQ(qel_mouselistener_registry::use_count(), 0);
}

namespace {
wxMouseEvent mouse(wxEventType type, int x = 10, int y = 20, bool left_down = false)
{
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = left_down;
    return e;
}
}

TEST(CanvasMouse, DoubleClickHoldsBackTheReleaseAndDragsButAlwaysFreesTheMouse)
{
    bool latch = false;
    struct expected { wxEventType type; bool left_down; bool route; int kind; bool capture, release; };
    const expected steps[] = {
        {wxEVT_LEFT_DOWN, true, true, qel_mouse_press, true, false},
        {wxEVT_LEFT_UP, false, true, qel_mouse_release, false, true},
        {wxEVT_LEFT_DOWN, true, true, qel_mouse_press, true, false},
        {wxEVT_LEFT_DCLICK, true, true, qel_mouse_double_click, false, false},
        {wxEVT_LEFT_UP, false, false, qel_mouse_release, false, true},  // not routed, capture still freed
        {wxEVT_MOTION, true, false, qel_mouse_drag, false, false},      // drags stay invisible
        {wxEVT_MOTION, false, true, qel_mouse_hover, false, false},     // hovering is not held back
        {wxEVT_LEFT_DOWN, true, true, qel_mouse_press, true, false},    // the next press ends the latch
        {wxEVT_MOTION, true, true, qel_mouse_drag, false, false},
    };
    int i = 0;
    for (const expected& s : steps) {
        const qel_canvas_mouse_step step = qel_classify_mouse_event(mouse(s.type, 10, 20, s.left_down), latch);
        EXPECT_EQ(step.route, s.route) << "step " << i;
        EXPECT_EQ(step.kind, s.kind) << "step " << i;
        EXPECT_EQ(step.capture, s.capture) << "step " << i;
        EXPECT_EQ(step.release_capture, s.release) << "step " << i;
        EXPECT_EQ(step.x, 10);
        EXPECT_EQ(step.y, 20);
        ++i;
    }
}

TEST(CanvasMouse, RightButtonRoutesItsOwnKindsWithButtonIndexTwo)
{
    bool latch = false;
    qel_canvas_mouse_step down = qel_classify_mouse_event(mouse(wxEVT_RIGHT_DOWN), latch);
    EXPECT_EQ(down.kind, qel_mouse_right_press);
    EXPECT_EQ(down.button, 2);
    qel_canvas_mouse_step up = qel_classify_mouse_event(mouse(wxEVT_RIGHT_UP), latch);
    EXPECT_EQ(up.kind, qel_mouse_right_release);
    EXPECT_EQ(up.button, 2);
    qel_canvas_mouse_step middle = qel_classify_mouse_event(mouse(wxEVT_MIDDLE_DOWN), latch);
    EXPECT_EQ(middle.kind, qel_mouse_press);
    EXPECT_EQ(middle.button, 1);
    // Moving with the right button alone held drags nothing; with the left
    // or middle one held as well it is a drag.
    wxMouseEvent moved = mouse(wxEVT_MOTION);
    moved.m_rightDown = true;
    EXPECT_FALSE(qel_classify_mouse_event(moved, latch).route) << "the right button alone";
    moved.m_leftDown = true;
    EXPECT_TRUE(qel_classify_mouse_event(moved, latch).route) << "left and right";
    moved.m_leftDown = false;
    moved.m_middleDown = true;
    EXPECT_TRUE(qel_classify_mouse_event(moved, latch).route) << "middle and right";
    EXPECT_EQ(qel_classify_mouse_event(moved, latch).kind, qel_mouse_drag);
    for (wxEventType t : {wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        EXPECT_FALSE(qel_classify_mouse_event(mouse(t), latch).route);
}

namespace {
// A keyboard device that records what the canvas hands it.
class recording_keyboard : public qel_iokeyboard {
public:
    void key_event(const wxKeyEvent& event, bool down) override { keys.emplace_back(event.GetKeyCode(), down); }
    std::vector<std::pair<int, bool>> keys;
};
}

// A key typed into a focused spin control edits it, and the keyboard device
// still hears the press as well as the release, so its presses and releases
// stay paired.
TEST(CanvasMouse, AGestureMeansTheKeysItsEventsCarriedThoughTheKeyboardChangedSince)
{
    // A busy program handles a Shift-drag from one fader onto another after
    // the hand has let go of Shift: the route is still made, and the source
    // holds still all along. A plain drag's events carry no Shift, though
    // the keyboard shows it held by then.
    registry_fixture registry;
    qel_view_width = 900;
    qel_view_height = 600;
    for (const bool shift_in_events : {true, false}) {
        SCOPED_TRACE(shift_in_events ? "Shift-drag" : "plain drag");
        qel_shift_query = [&] { return !shift_in_events; };
        qel_slider source, other;
        source.set_bbox(0, 0, 1, 1);  // follows every press
        other.set_bbox(0, 0, 1, 1);
        source.set_value(0.3f);
        qel_pick_boxes.clear();
        // Side by side, 100 pixels high, at the canvas's foot.
        qel_pick_boxes.push_back({0, 0, 20, 100, 0.5, source.get_id()});
        qel_pick_boxes.push_back({100, 0, 120, 100, 0.5, other.get_id()});
        bool latch = false;
        const struct {
            wxEventType type;
            int x, y;  // from the top
            bool left_down;
        } events[] = {{wxEVT_LEFT_DOWN, 10, 520, true},
                      {wxEVT_MOTION, 60, 540, true},
                      {wxEVT_MOTION, 110, 560, true},
                      {wxEVT_LEFT_UP, 110, 560, false}};
        for (const auto& ev : events) {
            wxMouseEvent e = mouse(ev.type, ev.x, ev.y, ev.left_down);
            e.m_shiftDown = shift_in_events;
            qel_route_canvas_step(qel_classify_mouse_event(e, latch));
        }
        EXPECT_EQ(static_cast<bool>(source.get_outgoing_route(0)), shift_in_events);
        if (shift_in_events)
            EXPECT_FLOAT_EQ(source.get_value(), 0.3f);
        else
            EXPECT_LT(source.get_value(), 0.3f) << "a plain drag moves the fader";
    }
    qel_shift_query = nullptr;
    qel_pick_boxes.clear();
    qel_view_width = 0;
    qel_view_height = 0;
}

TEST(CanvasKeys, TheKeyboardDeviceHearsKeysTypedIntoASpinControl)
{
    registry_fixture fixture;
    recording_keyboard keyboard;
    g_iokeyboard = &keyboard;
    qel_spinctrl spin;
    qel_mouse_event press;
    press.kind = qel_mouse_press;
    spin.handle_mouse_event(press);
    ASSERT_EQ(qel_spinctrl::focused(), &spin);
    const std::string before = spin.get_text();

    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = '7';
    qelGLCanvas::OnKeyDown(down);
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = '7';
    qelGLCanvas::OnKeyUp(up);

    EXPECT_NE(spin.get_text(), before) << "the spin control took the key";
    const std::vector<std::pair<int, bool>> expected = {{'7', true}, {'7', false}};
    EXPECT_EQ(keyboard.keys, expected);
    qel_spinctrl::clear_focus();
    g_iokeyboard = nullptr;
}

TEST(OutputSize, StoredSizesFitTheMachineAndTheTwoPixelMinimum)
{
    const qel_output_limits limits{1920, 1200};
    struct row {
        int w, h;
        int fit_w, fit_h;
        bool changed;
    };
    const row rows[] = {
        {320, 240, 320, 240, false},        {100000, 100000, 1920, 1200, true}, {-5, -7, 2, 2, true},
        {0, 600, 2, 600, true},             {1920, 1200, 1920, 1200, false},    {2000, 100, 1920, 100, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h));
        int w = r.w, h = r.h;
        EXPECT_EQ(qel_fit_output_size(w, h, limits), r.changed);
        EXPECT_EQ(w, r.fit_w);
        EXPECT_EQ(h, r.fit_h);
    }
    int w = 5000, h = 4000;
    EXPECT_FALSE(qel_fit_output_size(w, h, qel_output_limits{})) << "unknown limits leave a size alone";
}
