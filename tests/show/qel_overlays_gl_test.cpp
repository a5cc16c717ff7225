// What opens over other controls, in whole widget passes: drop-down lists
// opened on the panels where other controls lie under them (every entry of
// the open list is seen, its row showing only its own face and its text,
// and a click at the middle of the row reaches that row), and the output's
// fold-out panel over the track row it hangs across.
#include "mixer/qel_layer_gl_fixture.h"
#include "support/qel_test_pick.h"

#include "keystone/qel_keystone2.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_render.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "show/qel_playlistitem_panel.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_overlay.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
// Draws something of the test's inside the widget pass.
class view : public qel_widget {
public:
    explicit view(std::function<void()> d) : draw_(std::move(d)) {}
    int get_type() override { return 1; }
    void draw() override { draw_(); }

private:
    std::function<void()> draw_;
};

class Overlays : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (IsSkipped())
            return;
        qel_view_width = 340;
        qel_view_height = 200;
        const auto effects = dir.path() / "effects";
        std::filesystem::create_directories(effects);
        const auto shipped = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects";
        for (const char* pack : {"Brightness.fxpack", "Tint.fxpack"})
            std::filesystem::copy_file(shipped / pack, effects / pack);
        registry = std::make_unique<qel_effectregistry>(effects.string());
        g_effectregistry = registry.get();
        text = std::make_unique<qel_gltext>();
        g_gltext = text.get();
    }
    void TearDown() override
    {
        views.clear();
        playlist.reset();
        stage.reset();
        render.reset();
        g_layermanager = nullptr;
        layers.reset();
        clips.clear();
        g_effectregistry = nullptr;
        registry.reset();
        g_gltext = nullptr;
        text.reset();
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
        layer_gl_test::TearDown();
    }
    void frame()
    {
        manager->release_textures_of_class(qel_usage::per_frame);
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    }
    void show(std::function<void()> d)
    {
        views.push_back(std::make_unique<view>(std::move(d)));
        views.back()->make_top_level();
    }
    static void choose(qel_choice2& choice, const std::string& name)
    {
        for (int i = 0; !choice.get_entry_text(i).empty(); ++i)
            if (choice.get_entry_text(i) == name) {
                choice.set_value(static_cast<float>(i + 1));
                return;
            }
        ADD_FAILURE() << name << " is not offered";
    }
    static void open(qel_choice2& list)
    {
        if (!list.get_is_open())
            list.handle_mouse_event({0, 0, 0, 0, {}, qel_mouse_release, 0});
        ASSERT_TRUE(list.get_is_open());
    }

    // Every row that shows an entry: inside it only the row's grey (the odd
    // rows let a twentieth of what lies under them through) and the text's
    // light grey, with some text; and its middle picks the row.
    void expect_every_entry_seen_and_picked(qel_choice2& list)
    {
        int entries = 0;
        for (size_t i = 0; i < list.row_button_count(); ++i) {
            qel_textbutton& row = list.row(i);
            if (row.get_text().empty())
                continue;
            ++entries;
            SCOPED_TRACE("entry " + row.get_text());
            const qel_pick_box* box = qel_test_pick_box_of(row);
            ASSERT_NE(box, nullptr) << "the row is drawn";
            const int x1 = static_cast<int>(box->x1) + 1, x2 = static_cast<int>(box->x2) - 1;
            const int y1 = static_cast<int>(box->y1) + 1, y2 = static_cast<int>(box->y2) - 1;
            int foreign = 0, lettering = 0;
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) {
                    const auto p = gl->pixel(x, y);
                    const bool grey = p[0] >= 78 && p[0] <= 96 && p[1] >= 78 && p[1] <= 96 && p[2] >= 78 &&
                                      p[2] <= 96;
                    const bool letter = p[0] >= 232 && p[1] >= 232 && p[2] >= 232;
                    foreign += !grey && !letter;
                    lettering += letter;
                }
            EXPECT_EQ(foreign, 0) << "something else is drawn over the row " << x1 << ".." << x2 << " x " << y1
                                  << ".." << y2;
            // Glyphs are ten pixels high: rows drawn smaller cut them.
            if (qel_test_need(text->has_glyphs(8), "no font 6x10 on the display") && y2 - y1 >= 12) {
                EXPECT_GT(lettering, 0) << "the entry's text shows in " << x1 << ".." << x2 << " x " << y1 << ".." << y2;
            }
            const auto [x, y] = qel_test_box_middle(*box);
            const std::vector<int> hits = qel_pick_widgets(x, y);
            ASSERT_FALSE(hits.empty());
            EXPECT_EQ(hits.front(), row.get_id()) << "the row takes the click where it is seen";
        }
        EXPECT_GT(entries, 1);
    }

    std::unique_ptr<qel_effectregistry> registry;
    std::unique_ptr<qel_gltext> text;
    std::vector<std::unique_ptr<view>> views;
    std::unique_ptr<qel_render> render;
    std::unique_ptr<qel_keystone2> stage;
    std::unique_ptr<qel_playlist> playlist;
    std::unique_ptr<qel_layermanager> layers;
};
}  // namespace

TEST_F(Overlays, EveryEntryOfAnOpenListIsSeenAndPickedOverTheControlsOfItsPanel)
{
    struct panel_case {
        const char* name;
        // Lays out the panel with its other controls showing and answers the
        // list to open.
        std::function<qel_choice2&()> set_up;
    };
    const std::vector<panel_case> cases = {
        {"clip effects: slot 1 over Tint's colour wheel",
         [&]() -> qel_choice2& {
             test_clip* c = new_clip(new_media(16, 16));
             c->set_place(0.2f, 2.0f);
             c->panel_toggle().set_value(1.0f);
             c->ensure_panel();
             c->on_child_changed({22, 0, 0, 1});  // the Effects tab
             choose(c->effect_choice(0), "Tint");
             c->on_child_changed({10, 0, 0, 1});  // slot 0 shows its parameters
             show([c] { c->draw_panel(); });
             return c->effect_choice(1);
         }},
        {"clip effects: slot 2 over Brightness's fader",
         [&]() -> qel_choice2& {
             test_clip* c = new_clip(new_media(16, 16));
             c->set_place(0.2f, 2.0f);
             c->panel_toggle().set_value(1.0f);
             c->ensure_panel();
             c->on_child_changed({22, 0, 0, 1});
             choose(c->effect_choice(0), "Brightness");
             c->on_child_changed({10, 0, 0, 1});
             show([c] { c->draw_panel(); });
             return c->effect_choice(2);
         }},
        {"final effects: the effect list",
         [&]() -> qel_choice2& {
             render = std::make_unique<qel_render>();
             render->make_top_level();
             render->set_bbox(1.0f, 5.5f, 9.0f, 9.5f);
             render->effects_switch().set_value(1.0f);
             choose(render->effect_list(), "Tint");
             return render->effect_list();
         }},
        {"keystone page: the element list over the Overlap slider",
         [&]() -> qel_choice2& {
             stage = std::make_unique<qel_keystone2>();
             stage->softedges_toggle().set_state(true);
             qel_keystone2* s = stage.get();
             show([s] {
                 glPushMatrix();
                 // High enough that the open list ends inside the canvas.
                 glTranslatef(0.25f, 2.0f, 0.0f);
                 glScalef(0.8f, 0.8f, 1.0f);
                 s->notebook().draw();
                 glPopMatrix();
             });
             return stage->element_kind_list();
         }},
        {"playlist: a time condition's switch list over the cell's panel",
         [&]() -> qel_choice2& {
             playlist = std::make_unique<qel_playlist>();
             playlist->set_bbox(0.0f, 0.0f, 30.0f, 30.0f);
             qel_playlist* pl = playlist.get();
             show([pl] {
                 glPushMatrix();
                 glTranslatef(0.0f, 2.0f, 0.0f);
                 glScalef(0.5f, 0.5f, 1.0f);
                 pl->draw();
                 glPopMatrix();
             });
             qel_playlistcontainer* container = playlist->current_container();
             const qel_ptr<qel_playlistitem> cell = container->cell(0, 0);
             container->set_active_item(cell);
             cell->Type = qel_playlistitem::type_time_condition;
             cell->bind_properties();
             return qel_playlistitem_shared_controls()->switch_choice;
         }},
        {"layer panel: the repeat mode over the picture box",
         [&]() -> qel_choice2& {
             layers = std::make_unique<qel_layermanager>();
             g_layermanager = layers.get();
             layers->set_bbox(8.5f, 0.0f, 15.0f, 5.0f);
             layers->make_top_level();
             test_clip* c = new_clip(new_media(16, 16));
             c->set_output_texture(colour_texture(16, 16, {255, 255, 255}));
             const qel_ptr<qel_layer> l = g_trackmanager->add_layer(c, -33, 0);
             return l->repeat_mode_choice;
         }},
    };
    for (const panel_case& p : cases) {
        SCOPED_TRACE(p.name);
        views.clear();
        stage.reset();
        playlist.reset();
        render.reset();
        g_layermanager = nullptr;
        layers.reset();
        qel_choice2& list = p.set_up();
        frame();
        frame();  // panels clip to the screen rectangle of their last draw
        open(list);
        frame();
        frame();
        expect_every_entry_seen_and_picked(list);
    }
}

// Outside the widget pass nothing would draw a deferred step: a list drawn
// on its own draws its rows at once.
TEST_F(Overlays, AListDrawnOutsideThePassDrawsItsRowsAtOnce)
{
    std::vector<std::string> entries = {"one", "two", "three"};
    qel_choice2 list;
    list.set_elements(&entries);
    list.set_row_count(3);
    open(list);
    ASSERT_FALSE(qel_overlay_deferring());
    glClearColor(0, 0, 0, 1);
    qel_begin_interface_frame();
    qel_save_gl_view();
    qel_pick_recording = true;
    qel_clear_pick_boxes();
    glTranslatef(2.0f, 6.0f, 0.0f);
    list.draw();
    qel_pick_recording = false;
    glFinish();
    expect_every_entry_seen_and_picked(list);
}

// The Final Effects panel hangs over the track row: Tint's colour picker,
// opened to its four channel rows, lies inside the panel and looks the same
// with the track row under it as without; each row takes its click.
TEST_F(Overlays, TheOpenColourPickerOfTheFinalEffectsLiesInsideItsPanelOverTheTrackRow)
{
    // The program's layout on a 17 x 10 unit canvas.
    g_trackmanager->set_bbox(8.5f, 5.0f, 15.0f, 7.5f);
    render = std::make_unique<qel_render>();
    render->set_bbox(8.5f, 7.5f, 15.0f, 10.0f);
    render->effects_switch().set_value(1.0f);
    choose(render->effect_list(), "Tint");
    test_clip* c = new_clip(new_media(16, 16));
    c->set_output_texture(colour_texture(16, 16, {255, 255, 255}));
    ASSERT_TRUE(g_trackmanager->add_layer(c, -33, 0));
    const qel_ptr<qel_widget> parameter = g_effectregistry->get_parameter("Tint", render.get(), 0);
    auto* picker = dynamic_cast<qel_colorpicker*>(parameter.raw());
    ASSERT_NE(picker, nullptr);
    picker->panel_toggle.set_value(1.0f);  // the open face: Red, Green, Blue, Alpha

    // First the output alone, then the track row drawn before it, as the
    // program orders them.
    auto picture = [&](bool with_track_row) {
        if (with_track_row)
            g_trackmanager->make_top_level();
        render->make_top_level();
        frame();
        frame();
        const qel_rect r = picker->get_screen_rect();
        return std::make_pair(r, gl->read_pixels(0, 0, 340, 200));
    };
    const auto [alone_rect, alone] = picture(false);
    const auto [rect, over_track_row] = picture(true);

    const qel_rect panel = render->effects_panel().get_screen_rect();
    EXPECT_GT(rect.y2 - rect.y1, 0.0f);
    EXPECT_GE(rect.x1, panel.x1);
    EXPECT_LE(rect.x2, panel.x2);
    EXPECT_GE(rect.y1, panel.y1) << "the open face ends inside the panel";
    EXPECT_LE(rect.y2, panel.y2);
    const qel_rect track_row = g_trackmanager->get_screen_rect();
    ASSERT_LT(rect.y1, track_row.y2) << "the face reaches over the track row";

    // Where the track row lies under the face, at most the panel's
    // twentieth of it shows through.
    int covered = 0;
    for (int y = static_cast<int>(rect.y1); y < static_cast<int>(rect.y2); ++y)
        for (int x = static_cast<int>(rect.x1); x < static_cast<int>(rect.x2); ++x) {
            const size_t i = (static_cast<size_t>(y) * 340 + x) * 4;
            for (int k = 0; k < 3; ++k)
                covered += std::abs(alone[i + k] - over_track_row[i + k]) > 20;
        }
    EXPECT_EQ(covered, 0) << "the track row's controls are drawn over the face";

    for (qel_slider_ext* s : {&picker->red_slider, &picker->green_slider, &picker->blue_slider, &picker->alpha_slider}) {
        SCOPED_TRACE(s->get_label());
        const qel_pick_box* box = qel_test_pick_box_of(*s);
        ASSERT_NE(box, nullptr);
        const auto [x, y] = qel_test_box_middle(*box);
        const std::vector<int> hits = qel_pick_widgets(x, y);
        ASSERT_FALSE(hits.empty());
        EXPECT_TRUE(hits.front() == s->get_id() || hits.front() == s->get_spin().get_id())
            << "widget " << hits.front() << " takes the click";
    }
}
