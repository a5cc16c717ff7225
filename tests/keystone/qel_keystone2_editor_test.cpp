// The keystone editor: what a rubber band selects, the notebook's commands
// by report id and kind, mask mode following the pages, and the arrow keys
// heard as IO events.
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "keystone/qel_keystone_fixture.h"
#include "keystone/qel_keystone_stage_fixture.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_modifier_keys.h"
#include "keystone/qel_keystone2_selection.h"
#include "widgets/qel_pick.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// These and the two below are x1, y1, x2, y2. The three squares lie along the band's diagonal
// without touching, so an expected index names one of them without doubt.
const qel_rect in1{10, 10, 20, 20};
const qel_rect in2{30, 30, 40, 40};
const qel_rect in3{50, 50, 60, 60};
const qel_rect out{200, 200, 210, 210};
// Half inside: one corner lies outside the band.
const qel_rect half{90, 90, 110, 110};
// Lies a wide margin away from out, which starts at 200, and cuts through half, which runs from 90
// to 110 while the band ends at 100.
const qel_rect band{0, 0, 100, 100};

using page = qel_band_page;

struct band_case {
    const char* name;
    qel_rect band;
    std::vector<qel_band_element> elements;
    std::vector<qel_rect> pivots;
    bool ctrl;
    page expected_page;
    // Indices into elements, not pivots. With Ctrl held it still names the element inside the band
    // although element_selection stays empty; with just pivots inside it is empty and
    // pivot_selection carries the result.
    std::vector<size_t> sequence;
    std::vector<size_t> element_selection;
    std::vector<size_t> pivot_selection;
};

// Holds Ctrl and Shift as the test says while it lives.
class modifier_scope {
public:
    // Saves the two global queries first, then replaces them with lambdas that hold their answers
    // by value, so they stay valid after the constructor returns. Scopes nest: an inner one puts
    // back the answers of the one around it, so they must end in reverse order of creation.
    modifier_scope(bool ctrl, bool shift) : ctrl_(qel_ctrl_query), shift_(qel_shift_query)
    {
        qel_ctrl_query = [ctrl] { return ctrl; };
        qel_shift_query = [shift] { return shift; };
    }
    ~modifier_scope()
    {
        qel_ctrl_query = ctrl_;
        qel_shift_query = shift_;
    }

private:
    std::function<bool()> ctrl_, shift_;
};

// The stage with no modifier key held unless a test holds one.
class KeystoneEditor : public keystone_stage_test {
    // Lives as long as the fixture. A modifier_scope inside a test ends earlier and so returns to
    // these two false answers, not to the real keyboard.
    modifier_scope no_keys{false, false};
};

// An element whose on-screen rectangle the test sets, as a draw would.
class placed_element : public qel_keystone2element {
public:
    placed_element(unsigned kind, const qel_rect& r)
        : qel_keystone2element(-0.1f, -0.1f, 0.1f, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 2, kind, 0.0f)
    {
        // Written in the body because a member of a base class cannot be set in this class's
        // initializer list. It has to follow the base constructor anyway, which knows nothing of
        // the wanted rectangle.
        screen_rect = r;
    }
};

// Puts a widget where a drawn frame would have left it on the screen (the
// element makes its corners itself, so no subclass can place them).
struct drawn_at : qel_widget {
    // Naming the member as &drawn_at::screen_rect passes the access check even if it is protected,
    // while the pointer's type does not mention drawn_at. It can therefore be applied to any
    // widget, one that is no drawn_at included.
    static void place(qel_widget& w, const qel_rect& r) { w.*(&drawn_at::screen_rect) = r; }
};

// Translates a selection into positions in all, so a failure prints numbers instead of addresses.
// The order of list is kept and so is checked too. An element missing from all is dropped without
// notice: a list holding the third and a stranger gives {2}.
std::vector<size_t> raw_indices(const std::vector<qel_ptr<qel_keystone2element>>& list,
                                const std::vector<qel_keystone2element*>& all)
{
    // Hides the rectangle out declared above for the rest of this function.
    std::vector<size_t> out;
    for (const auto& e : list)
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == e.raw())
                out.push_back(i);
    return out;
}
}

TEST(KeystoneBand, ChoosesElementsGrabbersOrPivotsByWhatLiesInside)
{
    // The rows fix the order of precedence. Ctrl goes straight to the pivots; otherwise a grabber
    // inside beats plain elements, and just one grabber is taken, network or KUMA before DMX, else
    // the first in the list. Plain elements come next, then pivots, then no page at all. An
    // element counts when its whole rectangle is inside, so half never does.
    const std::vector<band_case> cases = {
        {"two elements and a DMX grabber: the grabber alone",
         band, {{in1, 0}, {in2, 0}, {in3, qel_kind_grabber_dmx}}, {}, false, page::dmx, {2}, {2}, {}},
        {"network before DMX", band, {{in1, qel_kind_grabber_dmx}, {in2, qel_kind_grabber_ip}}, {}, false,
         page::network, {1}, {1}, {}},
        {"KUMA before DMX", band, {{in1, qel_kind_grabber_dmx}, {in2, qel_kind_grabber_kuma}}, {}, false,
         page::kuma, {1}, {1}, {}},
        {"the first of several DMX grabbers",
         band, {{in1, 0}, {in2, qel_kind_grabber_dmx}, {in3, qel_kind_grabber_dmx}}, {}, false, page::dmx, {1}, {1},
         {}},
        {"plain elements: all inside, not the half one or the one outside",
         band, {{in1, 0}, {half, 0}, {in2, qel_kind_softedge_left}, {out, 0}}, {in1}, false, page::element, {0, 2},
         {0, 2}, {}},
        {"no element inside: the pivots inside", band, {{out, 0}}, {in1, half, in2}, false, page::pivot, {}, {},
         {0, 2}},
        {"Ctrl picks pivots even with elements inside",
         band, {{in1, 0}}, {in2, out}, true, page::pivot, {0}, {}, {0}},
        {"a band dragged from top right to bottom left",
         {100, 100, 0, 0}, {{in1, 0}}, {}, false, page::element, {0}, {0}, {}},
        {"nothing inside: no page, nothing selected", band, {{out, 0}}, {out}, false, page::none, {}, {}, {}},
    };
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice works on plain rectangles and a flag, so these rows need no stage, mouse or
        // GL context. The next test makes the same kind of choice through mouse events.
        const qel_band_choice got = qel_choose_in_band(c.band, c.elements, c.pivots, c.ctrl);
        EXPECT_EQ(got.page, c.expected_page);
        EXPECT_EQ(got.sequence, c.sequence);
        EXPECT_EQ(got.element_selection, c.element_selection);
        EXPECT_EQ(got.pivot_selection, c.pivot_selection);
    }
}

TEST_F(KeystoneEditor, ABandOverElementsAndAGrabberSelectsTheGrabberAndShowsItsPage)
{
    qel_keystone2& s = make_stage();
    clear_keystone_selections();
    // Removes the element a new stage starts with, so that the three with known rectangles are the
    // sole candidates for the band.
    s.clear_elements();
    auto* a = new placed_element(qel_kind_keystone, in1);
    auto* b = new placed_element(qel_kind_keystone, in2);
    auto* dmx = new placed_element(qel_kind_grabber_dmx, in3);
    s.append_element(a);
    s.append_element(b);
    s.append_element(dmx);
    // Gives the three their indices for raw_indices: 0 and 1 are the keystone elements, 2 is the
    // grabber.
    const std::vector<qel_keystone2element*> all = {a, b, dmx};
    // Plays one whole gesture: the press fixes the first corner, the drag the opposite one, and
    // the release ends it. The same event object is used throughout, so the release carries the
    // coordinates of the drag. A view of 1000 by 1000 has room for the farthest corner, 600.
    auto drag = [&](float x1, float y1, float x2, float y2) {
        qel_mouse_event e;
        e.view_width = e.view_height = 1000;
        e.kind = qel_mouse_press;
        e.x = static_cast<int>(x1);
        e.y = static_cast<int>(y1);
        s.handle_mouse_event(e);
        e.kind = qel_mouse_drag;
        e.x = static_cast<int>(x2);
        e.y = static_cast<int>(y2);
        s.handle_mouse_event(e);
        e.kind = qel_mouse_release;
        s.handle_mouse_event(e);
    };

    drag(0, 0, 100, 100);
    // Two selections are kept side by side, the element class's own and the stage's list. A band
    // has to set both alike, so both are compared.
    EXPECT_EQ(raw_indices(qel_keystone2element::get_selection(), all), std::vector<size_t>({2}));
    EXPECT_EQ(raw_indices(s.selected_elements(), all), std::vector<size_t>({2}));
    // Tabs 0 to 2 are the fixed pages; index 3 is the context page, whose title and content change
    // with the selection.
    EXPECT_EQ(s.notebook().title_at(3), "DMX");
    // The DMX page is bound to the grabber.
    auto* dmx_page = dynamic_cast<qel_keystone2grabbercontrol_dmx*>(&s.grabber_page(qel_kind_grabber_dmx));
    ASSERT_NE(dmx_page, nullptr);
    ASSERT_EQ(dmx_page->get_elements().size(), 1u);
    EXPECT_EQ(dmx_page->get_elements().front().raw(), dmx);

    // Only the keystone elements: the element page, bound to both.
    drag(0, 0, 45, 45);
    // The band ends at 45: in2 ends at 40 and is inside, in3 starts at 50 and is not. Without the
    // grabber the two plain elements are chosen, in list order.
    EXPECT_EQ(raw_indices(s.selected_elements(), all), std::vector<size_t>({0, 1}));
    EXPECT_EQ(s.notebook().title_at(3), "Element");
    EXPECT_EQ(s.element_page().get_elements().size(), 2u);

    // Empty space: both selections go, the page stays.
    drag(500, 500, 600, 600);
    EXPECT_TRUE(qel_keystone2element::get_selection().empty());
    EXPECT_TRUE(s.selected_elements().empty());
    EXPECT_EQ(s.notebook().title_at(3), "Element");
    // The context page was exchanged between the drags, yet the user was never taken away from the
    // first tab.
    EXPECT_EQ(s.notebook().current(), 0);
}

// The rows run on one stage, in order, and build on each other: the element counts below hold just
// because of the rows before them. A row added or moved in the middle changes what later ones must
// expect.
TEST_F(KeystoneEditor, CommandsActByReportIdAndKind)
{
    qel_keystone2& s = make_stage();
    struct command_case {
        const char* name;
        int id;
        int kind;
        std::function<void()> prepare;
        std::function<bool()> acted;
    };
    const std::vector<command_case> cases = {
        {"pen size, an integer field's new value", 7, 2, [&] { s.pen_size_field().set_int(33); },
         [&] { return s.mask().pen_size == 33; }},
        {"pen size on a press does nothing", 7, 0, [&] { s.pen_size_field().set_int(34); },
         [&] { return s.mask().pen_size == 34; }},
        {"pen weight", 6, 1, [&] { s.pen_weight_field().set_int(40); }, [&] { return s.mask().pen_weight == 40; }},
        {"sharpness", 8, 2, [&] { s.sharpness_field().set_int(55); }, [&] { return s.mask().sharpness == 55; }},
        {"brightness", 9, 2, [&] { s.brightness_field().set_int(7); }, [&] { return s.mask().level == 15; }},
        {"Create Element with the kind list's text", 2, 1, [&] { s.element_kind_list().set_selection(1); },
         [&] { return s.elements().size() == 2 && s.elements().back()->get_kind() == qel_kind_softedge_right; }},
        {"Create Element on a value set remotely does nothing", 2, 4, [] {},
         [&] { return s.elements().size() == 2; }},
        {"Build: three beamers with soft edges", 1, 1,
         [&] {
             s.beamers_field().set_int(3);
             // Three beamers have two seams, and a seam gets two soft edges, so the build leaves 3
             // + 2 * 2 = 7 elements. With the toggle off in the next row the same three beamers
             // leave 3.
             s.softedges_toggle().set_state(true);
         },
         [&] { return s.elements().size() == 7; }},
        {"Panorama Wizard without soft edges rebuilds like Build", 1, 2,
         [&] { s.softedges_toggle().set_state(false); }, [&] { return s.elements().size() == 3; }},
        {"an unknown id does nothing", 5, 1, [] {}, [&] { return s.elements().size() == 3; }},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // A report is four numbers: the first is the id of the widget, the last the kind of event.
        // Setting a field in prepare sends no such report here, so the test delivers it by hand,
        // after the field has its value.
        s.on_child_changed({static_cast<float>(c.id), 1.0f, 0.0f, static_cast<float>(c.kind)});
        EXPECT_TRUE(c.acted());
    }
    // The pen fields' starting values are the mask's.
    qel_keystone2& fresh = (stage.reset(), make_stage());
    EXPECT_EQ(fresh.mask().pen_size, 150);
    EXPECT_EQ(fresh.mask().pen_weight, 100);
    EXPECT_EQ(fresh.mask().sharpness, 10);
    EXPECT_EQ(fresh.mask().level, 0);
}

TEST_F(KeystoneEditor, ClearBitmaskAndTheCrosshairCommentFollowTheirIds)
{
    qel_keystone2& s = make_stage();
    // One zeroed byte is enough for the mask to count as painted. The assertion below makes sure
    // of that, since otherwise the later check for a clear mask would prove nothing.
    s.mask().pixels()[0] = 0;
    s.mask().upload();
    ASSERT_FALSE(s.mask().is_clear());
    s.on_child_changed({13.0f, 0.0f, 0.0f, 0.0f});  // a press
    EXPECT_FALSE(s.mask().is_clear());
    // The same id as above, now with kind 1, the release: the press left the paint alone and this
    // report removes it.
    s.on_child_changed({13.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(s.mask().is_clear());

    EXPECT_EQ(s.crosshair_comment().get_text(), "Screen 1");
    s.crosshair_comment().set_text("Left wall");
    s.on_child_changed({14.0f, 0.0f, 0.0f, 1.0f});  // not an edit
    {
        qel_configref config;
        // The field already reads "Left wall" while the store still holds the old text. The
        // fallback "none" differs from both, so a missing key cannot pass for a stored comment.
        EXPECT_EQ(config->get_string("/keystone/", "crosshair_comment", "none"), "Screen 1");
    }
    // Kind 9 is the one that stores the text; kind 1 with the same id did not.
    s.on_child_changed({14.0f, 0.0f, 0.0f, 9.0f});
    {
        qel_configref config;
        EXPECT_EQ(config->get_string("/keystone/", "crosshair_comment", "none"), "Left wall");
    }
    // A new stage shows the stored text.
    stage.reset();
    EXPECT_EQ(make_stage().crosshair_comment().get_text(), "Left wall");
}

TEST_F(KeystoneEditor, MaskModeFollowsTheTabs)
{
    qel_keystone2& s = make_stage();
    clear_keystone_selections();
    // The surface the mask is drawn on is itself a keystone element, which is why mask mode can
    // select it and show it on the element page like any other.
    qel_keystone2element* surface = s.mask().mask_element();
    ASSERT_NE(surface, nullptr);
    auto release_tab = [&](int index) {
        // As the tab button reports to the notebook.
        s.notebook().on_child_changed({static_cast<float>(index), 0.0f, 0.0f, 1.0f});
    };
    EXPECT_FALSE(s.mask_mode);
    EXPECT_EQ(s.notebook().page_count(), 3u);

    // Entering mask mode through tab 1 does several things at once: it sets the flag, selects the
    // mask's surface in both selections and adds the element page as a fourth tab bound to it. The
    // current tab remains 1.
    release_tab(1);
    EXPECT_TRUE(s.mask_mode);
    EXPECT_EQ(s.notebook().current(), 1);
    ASSERT_EQ(s.notebook().page_count(), 4u);
    EXPECT_EQ(s.notebook().title_at(3), "Element");
    ASSERT_EQ(s.selected_elements().size(), 1u);
    EXPECT_EQ(s.selected_elements()[0].raw(), surface);
    ASSERT_EQ(s.element_page().get_elements().size(), 1u);
    EXPECT_EQ(s.element_page().get_elements()[0].raw(), surface);
    EXPECT_TRUE(qel_keystone2element::is_selected(surface));

    release_tab(3);  // the context page keeps mask mode
    EXPECT_EQ(s.notebook().current(), 3);
    EXPECT_TRUE(s.mask_mode);
    release_tab(0);
    EXPECT_FALSE(s.mask_mode);
    release_tab(1);
    EXPECT_TRUE(s.mask_mode);
    release_tab(2);
    EXPECT_FALSE(s.mask_mode);
    // Without mask mode the context page is just a page.
    release_tab(3);
    EXPECT_FALSE(s.mask_mode);

    // A press on a tab switches nothing; a tab that is gone is no page.
    s.select_page(0);
    s.notebook().on_child_changed({1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.notebook().current(), 0);
    // Index 7 is past the last tab. The report must be ignored without changing the current page
    // or the flag.
    s.notebook().on_child_changed({7.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(s.notebook().current(), 0);
    EXPECT_FALSE(s.mask_mode);
}

TEST_F(KeystoneEditor, ShowingAContextPageKeepsTheCurrentPageAndARemovalTakesItAway)
{
    qel_keystone2& s = make_stage();
    clear_keystone_selections();
    // Page 2 is neither the default 0 nor the context page 3, so a jump to either of them would be
    // noticed below.
    s.select_page(2);
    qel_keystone2element* e = s.elements()[0].raw();
    qel_keystone2element::set_selection({qel_ptr<qel_keystone2element>(e)});
    s.show_element_page(e);
    EXPECT_EQ(s.notebook().title_at(3), "Element");
    EXPECT_EQ(s.notebook().current(), 2);
    qel_keystone2pivot::set_selection({s.elements()[0]->get_pivots()[0]});
    s.show_pivot_page(s.elements()[0]->get_pivots()[0].raw());
    EXPECT_EQ(s.notebook().title_at(3), "Pivot");
    // The pivot page took the place of the element page, so the count is still three fixed pages
    // and one context page.
    EXPECT_EQ(s.notebook().page_count(), 4u);
    EXPECT_EQ(s.pivot_page().x_group().size(), 1u);
    // Standing on the context page is the hard case: removing the element takes that very page
    // away, and the notebook has to fall back to page 0 instead of keeping an index of 3 with
    // three pages left.
    s.select_page(3);
    s.remove_element(e);
    EXPECT_EQ(s.notebook().page_count(), 3u);
    EXPECT_EQ(s.notebook().current(), 0);
}

TEST_F(KeystoneEditor, ReleasedArrowKeysMoveTheSelectedPivotsByOutputPixels)
{
    // Set before the stage is made, and different from each other, so that a step scaled by the
    // wrong side would show: one output pixel is 1/200 of the width but 1/100 of the height.
    render_w = 200;
    render_h = 100;
    qel_keystone2& s = make_stage();
    clear_keystone_selections();
    qel_keystone2element& e = *s.elements()[0];
    qel_keystone2pivot* moved = e.get_pivots()[0].raw();
    qel_keystone2pivot* still = e.get_pivots()[1].raw();
    qel_keystone2pivot::set_selection({qel_ptr<qel_keystone2pivot>(moved)});
    struct key_case {
        int key;
        bool shift;
        // Tells press from release: 0 and -1 both move the pivot, 1 is the press and does not.
        float value;
        double dx, dy;  // in output pixels
    };
    // Keys 314 and 316 move along x, 315 and 317 along y, with 315 upwards in the positive
    // direction. Shift makes the step ten pixels instead of one.
    const std::vector<key_case> cases = {
        {314, false, 0.0f, -1, 0}, {315, false, 0.0f, 0, 1},  {316, false, -1.0f, 1, 0},
        {317, false, 0.0f, 0, -1}, {316, true, 0.0f, 10, 0},  {317, true, 0.0f, 0, -10},
        {316, false, 1.0f, 0, 0},  // a press
        {65, false, 0.0f, 0, 0},   // not an arrow key
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift << " value " << c.value);
        // Made anew for each row, so the Shift answer ends with the row and the fixture's answer
        // returns.
        modifier_scope mods(false, c.shift);
        double x0, y0, sx0, sy0, x1, y1, sx1, sy1;
        moved->get_position(x0, y0);
        still->get_position(sx0, sy0);
        s.handle_io_event(0, c.key, c.value, 0, 0);
        moved->get_position(x1, y1);
        still->get_position(sx1, sy1);
        // Positions are fractions of the output, so the difference is scaled back to pixels: ten
        // pixels to the right are 0.05, and 0.05 * 200 = 10. Moves add up from row to row, which
        // is why the start is read again each time.
        EXPECT_NEAR((x1 - x0) * render_w, c.dx, 1e-3);
        EXPECT_NEAR((y1 - y0) * render_h, c.dy, 1e-3);
        EXPECT_EQ(sx1, sx0);
        EXPECT_EQ(sy1, sy0);
    }
}

TEST_F(KeystoneEditor, CtrlArrowMovesTheOwnersGridSelectionAndNothingWithoutAPivot)
{
    qel_keystone2& s = make_stage();
    clear_keystone_selections();
    s.clear_elements();
    // More than two pivots each way, so that a step to a neighbour is different from a jump to the
    // far corner.
    auto* e = new qel_keystone2element(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 3, 4, 0, 0.0f);
    e->set_origin(0.5f, 0.5f);
    e->show_construction = true;
    s.append_element(e);
    modifier_scope mods(true, false);

    // Nothing selected: nothing moves, nothing is selected.
    s.handle_io_event(0, 316, 0.0f, 0, 0);
    EXPECT_TRUE(qel_keystone2pivot::get_selection().empty());

    qel_keystone2pivot::set_selection({e->pivot_at(0, 0)});
    double x0, y0;
    e->pivot_at(0, 0)->get_position(x0, y0);
    s.handle_io_event(0, 316, 0.0f, 0, 0);
    // A copy of the selection, so it has to be fetched again after each key.
    std::vector<qel_ptr<qel_keystone2pivot>> sel = qel_keystone2pivot::get_selection();
    ASSERT_EQ(sel.size(), 1u);
    // Key 316 raises the first index and 315 below raises the second: the selection walks from (0,
    // 0) to (1, 0) and then to (1, 1).
    EXPECT_EQ(sel[0].raw(), e->pivot_at(1, 0).raw());
    s.handle_io_event(0, 315, 0.0f, 0, 0);
    sel = qel_keystone2pivot::get_selection();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].raw(), e->pivot_at(1, 1).raw());
    // A press moves no selection; no pivot moved its position.
    s.handle_io_event(0, 314, 1.0f, 0, 0);
    EXPECT_EQ(qel_keystone2pivot::get_selection()[0].raw(), e->pivot_at(1, 1).raw());
    double x1, y1;
    e->pivot_at(0, 0)->get_position(x1, y1);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
}

TEST_F(KeystoneEditor, TheNavigatorPreviewsTheWarpedOutputOnlyWhenItIsNotTooTallOrTooFlat)
{
    struct size_case {
        int w, h;
        bool preview;
        double s, t;  // the part of the power-of-two texture that holds the picture
    };
    // Pictures as wide as high and up to four times as wide are previewed; one twice as high as
    // wide or eight times as wide is not. The extent is the size divided by the next power of two:
    // 48 / 64 and 24 / 32 are both 0.75. For rows without a preview the two zeros are not
    // compared.
    const std::vector<size_case> cases = {
        {48, 24, true, 0.75, 0.75}, {64, 64, true, 1.0, 1.0}, {64, 16, true, 1.0, 1.0},
        {64, 128, false, 0, 0},      {128, 16, false, 0, 0},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        render_w = c.w;
        render_h = c.h;
        // The old stage goes first, so the new one is built with the render size of this row.
        stage.reset();
        qel_keystone2& s = make_stage();
        render(s, white_picture(8, 8));
        // Switches from the framebuffer that render used back to the ordinary target, where the
        // editor itself is drawn. The viewport and the 40 by 40 unit projection are then set by
        // hand for draw().
        qel_framebuffer::disable();
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 40.0, 0.0, 40.0, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        s.draw();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(s.navigator().preview_texture != 0, c.preview);
        if (c.preview) {
            EXPECT_DOUBLE_EQ(s.navigator().preview_extent[0], c.s);
            EXPECT_DOUBLE_EQ(s.navigator().preview_extent[1], c.t);
        }
    }
}

TEST_F(KeystoneEditor, InMaskModeTheToolListSetsTheMasksModeAndPolygonHidesTheEditorsPenCircle)
{
    qel_keystone2& s = make_stage();
    struct tool_case {
        int entry;
        int mode;
        bool circle_in_editor;
    };
    const std::vector<tool_case> cases = {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 3, false}};
    // The test sends no report after choosing a tool; one drawn frame is what carries the list's
    // entry over to the mask, so each check has to follow a call of this.
    auto draw = [&] {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 40.0, 0.0, 40.0, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        s.draw();
    };
    // Outside mask mode the list changes nothing.
    s.mask_tool_list().set_selection(3);
    draw();
    EXPECT_EQ(s.mask().mode, 0);
    EXPECT_FALSE(s.pen_circle_on_output);

    // Selecting the mask page turns mask mode on, and from now on the same list takes effect.
    s.select_page(1);
    for (const tool_case& c : cases) {
        SCOPED_TRACE(c.entry);
        s.mask_tool_list().set_selection(c.entry);
        draw();
        EXPECT_EQ(s.mask().mode, c.mode);
        EXPECT_TRUE(s.pen_circle_on_output);
        // Entry 3, the polygon, drops the circle in the editor alone; on the output it is still
        // shown.
        EXPECT_EQ(s.pen_circle_in_editor, c.circle_in_editor);
    }
}

TEST_F(KeystoneEditor, AFastDragOfAnyHandleOrElementMovesItFromThePressToTheRelease)
{
    // The press shows the handle's page (a new tab and page controls); the
    // first step of a fast drag lands far off the 10-pixel handle, over the
    // editor view, which would start a rubber band if it took the drag.
    qel_keystone2& s = make_stage();
    clear_keystone_selections();
    // The router needs the size of the view to turn y from the top into y from the bottom. These
    // are globals, as are the pick boxes, so the end of the test resets them.
    qel_view_width = 900;
    qel_view_height = 600;
    qel_keystone2element& element = *s.elements()[0];
    auto* grabber = new qel_keystone2grabber_dmx();
    grabber->set_origin(0.4f, 0.4f);
    grabber->show_construction = true;
    s.append_element(grabber);
    struct handle_case {
        const char* name;
        // A function rather than a pointer, so that the handle is looked up, and prepared where
        // needed, when its row runs and not when the table is built.
        std::function<qel_pivot*()> handle;
        const char* page;
    };
    const std::vector<handle_case> cases = {
        {"a corner of the element", [&] { return element.get_pivots().back().raw(); }, "Pivot"},
        {"the element's own handle",
         [&] {
             element.show_construction = true;
             return static_cast<qel_pivot*>(&element);
         },
         "Element"},
        // A grabber shows its own page once the button comes up.
        {"a grabber", [&] { return static_cast<qel_pivot*>(grabber); }, "DMX"},
    };
    for (const handle_case& c : cases) {
        SCOPED_TRACE(c.name);
        qel_pivot* h = c.handle();
        // As the last frame drew it: 10 pixels square at (300, 300), in
        // front of the editor view.
        const qel_rect at(300, 300, 310, 310);
        drawn_at::place(*h, at);
        qel_pick_boxes.clear();
        // A pick box holds corners, depth and widget id. At the press both boxes lie under the
        // mouse, and the handle with depth 0.4 wins over the stage with 0.6. Without the second
        // box a lost drag would hit nothing instead of starting a rubber band.
        qel_pick_boxes.push_back({at.x1, at.y1, at.x2, at.y2, 0.4, h->get_id()});
        qel_pick_boxes.push_back({0, 0, 900, 600, 0.6, s.get_id()});
        const float x0 = h->transX, y0 = h->transY;
        // The handle is 10 pixels wide on the screen, so a tenth of its own width is the distance
        // one pixel stands for.
        const float per_pixel_x = h->get_width() / 10.0f, per_pixel_y = h->get_height() / 10.0f;
        // y from the top, as the canvas gives it
        qel_route_mouse_event(0, qel_mouse_press, 305, 600 - 305);
        qel_route_mouse_event(0, qel_mouse_drag, 325, 600 - 295);
        qel_route_mouse_event(0, qel_mouse_drag, 335, 600 - 290);
        // At x = 325 the mouse has left the handle, which ends at 310, so by position the stage
        // would be hit. The grab made at the press must still hold.
        EXPECT_EQ(g_widgetreg->grabbed.raw(), static_cast<qel_widget*>(h));
        qel_route_mouse_event(0, qel_mouse_release, 341, 600 - 288);
        EXPECT_EQ(s.notebook().title_at(3), c.page);
        // The whole way counts, from press to release: 341 - 305 = 36 pixels across and 288 - 305
        // = -17 down. The last 6 and 2 pixels come with the release itself, so it has to move the
        // handle too.
        EXPECT_NEAR(h->transX - x0, 36 * per_pixel_x, 1e-4);
        EXPECT_NEAR(h->transY - y0, -17 * per_pixel_y, 1e-4);
    }
    qel_pick_boxes.clear();
    qel_view_width = 0;
    qel_view_height = 0;
}
