// The remove buttons ("x") of a preload place, a layer and a route box on
// the started program: dragged with the mouse onto a key of the controller
// map they are mapped to that key and remove nothing, and the key pressed
// afterwards does what the button does.
#include "app/qel_program.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_keymap.h"
#include "control/qel_mapfacet.h"
#include "control/qel_programmablemap.h"
#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_panel_layout.h"
#include "control/qel_linksunten.h"
#include "mixer/qel_layermanager.h"
#include "mixer/qel_render.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_preloadbank.h"
#include "show/qel_preloadclip.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_media.h"
#include "support/qel_test_paths.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/log.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr int view_width = 1360, view_height = 850;

class RemoveButtonsOnTheMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            delete wxLog::SetActiveTarget(new wxLogStderr());
            return true;
        }();
        (void)toolkit;
        gl = std::make_unique<qel_test_gl>(view_width, view_height);
        qel_view_width = view_width;
        qel_view_height = view_height;
        // Stand-in movies: a place gets media without a decoder.
        movies = std::make_unique<qel_media_kind_scope>(
            qel_media_kind::flash, [] { return static_cast<qel_cached_media*>(new test_media(qel_media_kind::flash)); });
        program->start();
        // The panels where the canvas lays them out for this size.
        const qel_panel_layout l = qel_compute_panel_layout(view_width, view_height);
        if (g_linksunten) {
            g_linksunten->set_bboxx2(l.generator_x2);
            g_linksunten->set_bboxy2(l.generator_y2);
        }
        const auto place = [](qel_widget* w, const qel_rect& r) {
            if (w)
                w->set_bbox(r.x1, r.y1, r.x2, r.y2);
        };
        place(g_layermanager, l.layer_manager);
        place(g_trackmanager, l.track_manager);
        place(g_render, l.render);
        place(g_editor, l.editor);
        place(g_set, l.set);
        // The shipped keyboard map (the program's, beside the test, has no
        // pictures), expanded, in front of everything.
        map = new qel_programmablemap(
            (std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "skin").string() + "/");
        map->make_top_level();
        map->expand_toggle().set_value(1.0f);
        old_question = qel_set_question_function([this](const std::string& message, const std::string&, long) {
            questions.push_back(message);
            return wxID_YES;
        });
    }
    void TearDown() override
    {
        if (gl)
            qel_set_question_function(old_question);
        program.reset();
        movies.reset();
        gl.reset();
        qel_view_width = 0;
        qel_view_height = 0;
    }

    // One frame as the render event runs it: the interface frame, then the
    // program's steps.
    void frame()
    {
        qel_clock_ms += 40;
        qel_clock_ms_f = static_cast<double>(qel_clock_ms);
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        program->run_frame_steps();
        glFinish();
    }
    qel_mapfacet* key(char c)
    {
        for (const auto& f : map->keymap(0).facets())
            if (f->keyA() == 0 && f->keyB() == c)
                return f.get();
        return nullptr;
    }
    // The lines of the keyboard's map for a plain key.
    std::vector<std::string> receivers_of(char c)
    {
        std::vector<std::string> out;
        const TiXmlElement map_xml = g_iokeyboard->get_mapping_xml();
        for (const TiXmlElement* l = map_xml.FirstChildElement("iomapline"); l; l = l->NextSiblingElement("iomapline")) {
            int a = -1, b = -1;
            l->QueryIntAttribute("keyA", &a);
            l->QueryIntAttribute("keyB", &b);
            if (a == 0 && b == c && l->Attribute("receiver"))
                out.push_back(l->Attribute("receiver"));
        }
        return out;
    }
    // Press on the widget's drawn middle, drag in steps onto the middle of
    // the key and let go there, as the canvas hands the mouse on (y from
    // the top).
    void drag_onto(qel_widget& from, qel_widget& onto)
    {
        const qel_rect a = from.get_screen_rect(), b = onto.get_screen_rect();
        const int x1 = static_cast<int>((a.x1 + a.x2) / 2), y1 = view_height - static_cast<int>((a.y1 + a.y2) / 2);
        const int x2 = static_cast<int>((b.x1 + b.x2) / 2), y2 = view_height - static_cast<int>((b.y1 + b.y2) / 2);
        qel_route_mouse_event(0, qel_mouse_press, x1, y1);
        ASSERT_EQ(g_widgetreg->grabbed.raw(), &from) << "the press takes the button";
        frame();
        for (int i = 1; i <= 8; ++i) {
            qel_route_mouse_event(0, qel_mouse_drag, x1 + (x2 - x1) * i / 8, y1 + (y2 - y1) * i / 8);
            frame();
        }
        qel_route_mouse_event(0, qel_mouse_release, x2, y2);
        frame();
    }
    void press_key(char c)
    {
        g_iokeyboard->key_event(c, false, false, true);
        frame();
        g_iokeyboard->key_event(c, false, false, false);
        frame();
    }

    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_media_kind_scope> movies;
    std::unique_ptr<qel_program> program = std::make_unique<qel_program>();
    qel_programmablemap* map = nullptr;  // the registry's
    qel_question_function old_question;
    std::vector<std::string> questions;
};
}  // namespace

TEST_F(RemoveButtonsOnTheMap, AnXDroppedOnAKeyIsMappedThereAndTheKeyDoesWhatItDoes)
{
    ASSERT_NE(g_editor, nullptr);
    ASSERT_NE(g_trackmanager, nullptr);
    ASSERT_NE(g_iokeyboard, nullptr);
    ASSERT_NE(g_mediamanager, nullptr);
    ASSERT_TRUE(g_editor->is_preload_tab_shown());

    // A place with media, a layer on track 1 (the active one, so its panel
    // shows; scaled down, so that its handles leave its "x" free) and a
    // route between the two tracks' faders with its box shown.
    qel_preloadclip* place = g_editor->preloadbank().clip(0);
    ASSERT_NE(place, nullptr);
    place->set_media(g_mediamanager->open_media("place.swf", false, false));
    ASSERT_NE(place->get_media(), nullptr);
    const qel_ptr<qel_layer> layer = g_trackmanager->add_layer(g_editor->new_clip_for_media(nullptr).raw(), 0, 0);
    ASSERT_TRUE(layer);
    layer->scale.set_value(0.1f);
    qel_track& one = *g_trackmanager->get_track(0);
    qel_track& two = *g_trackmanager->get_track(1);
    one.fader().connect_to(qel_ptr<qel_widget>(&two.fader()));
    one.fader().set_selected(true);
    const qel_ptr<qel_route> route = one.fader().get_outgoing_route(0);
    ASSERT_TRUE(route);
    frame();
    frame();

    const struct {
        const char* what;
        char key;
        qel_widget* button;
        std::string receiver;
        std::function<bool()> still_there;
    } rows[] = {
        {"a preload place's cross", 'q', &place->delete_media_button(), "/qel/preload/1/Clear",
         [&] { return place->get_media() != nullptr; }},
        {"a layer's x", 'e', &layer->delete_button, "/qel/track/1/layer/1/Remove",
         [&] { return one.get_layer(0).raw() == layer.raw() && layer; }},
        {"a route box's x", 'r', &route->delete_button(),
         "/qel/route/qel/track/1/Fader/to/qel/track/2/Fader/Remove",
         [&] { return route && one.fader().outgoing_route_count() == 1; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qel_mapfacet* facet = key(row.key);
        ASSERT_NE(facet, nullptr);
        const qel_rect drawn = row.button->get_screen_rect();
        ASSERT_GT(drawn.x2 - drawn.x1, 0.0f) << "the button is drawn";
        drag_onto(*row.button, *facet);
        EXPECT_EQ(receivers_of(row.key), std::vector<std::string>{row.receiver}) << "mapped to the key";
        EXPECT_TRUE(g_iokeyboard->has_lines(0, row.key)) << "the key is marked";
        EXPECT_TRUE(row.still_there()) << "the drop removes nothing";
        EXPECT_TRUE(questions.empty());

        press_key(row.key);
        // A layer fades out before it leaves its track.
        for (int i = 0; i < 100 && row.still_there(); ++i)
            frame();
        EXPECT_FALSE(row.still_there()) << "the key does what the button does";
        questions.clear();
    }
}

// A patch's "x" shows only while the patch is open in the set's list; its
// release over a key links it the way every button's does.
TEST_F(RemoveButtonsOnTheMap, APatchsXOnAKeyIsMappedByThePatchsNumberAndTheKeyRemovesIt)
{
    ASSERT_NE(g_set, nullptr);
    ASSERT_NE(g_iokeyboard, nullptr);
    const int patches = g_set->patch_count();
    g_set->add_patch(std::make_unique<qel_patch>());
    g_set->add_patch(std::make_unique<qel_patch>());
    qel_patch& second = *g_set->get_patch(patches + 1);
    qel_mapfacet* facet = key('t');
    ASSERT_NE(facet, nullptr);
    frame();
    g_widgetreg->drop_target = qel_ptr<qel_widget>(facet);
    // Let go away from the button, as over the key.
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    release.target_rect = qel_rect(0, 0, 10, 10);
    release.x = release.y = 100;
    second.delete_button.handle_mouse_event(release);
    g_widgetreg->drop_target = nullptr;
    const std::string address = "/qel/set/" + std::to_string(patches + 2) + "/Remove";
    EXPECT_EQ(receivers_of('t'), std::vector<std::string>{address});
    EXPECT_EQ(g_address_resolver->resolve(address).raw(), static_cast<qel_widget*>(&second.delete_button));
    frame();
    EXPECT_EQ(g_set->patch_count(), patches + 2) << "the drop removes nothing";

    press_key('t');
    frame();
    ASSERT_EQ(g_set->patch_count(), patches + 1) << "the key removes the patch";
}
