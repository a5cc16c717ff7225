// The track manager without GL: the mode files, choosing the active track,
// the crossfade pair, moving tracks, the track count it makes, the patch
// flag and the addresses of layer controls.
#include "qel_layer_fixture.h"

#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "widgets/qel_route.h"

#include "widgets/qel_test_mouse.h"
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {
using report_capture = qel_report_capture;

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
}

class TrackManager : public layer_test {
protected:
    // A new track manager made from the shipped tables with these settings.
    qel_trackmanager& remake(int track_count, bool crossfade_on_start = true)
    {
        settings().set_int("/windows/misc/", "track_count", track_count);
        settings().set_bool("/windows/misc/", "crossfadeonstart", crossfade_on_start);
        delete g_trackmanager;
        g_trackmanager = nullptr;
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
        return *g_trackmanager;
    }
    qel_track* track(int index) { return g_trackmanager->get_track(index).raw(); }
    // A click on the track's crossfade switch: the switch flips first, then
    // the track hears of it.
    static void click_crossfade(qel_track* t, bool on)
    {
        const float v = on ? 1.0f : 0.0f;
        t->crossfade_switch().set_value(v);
        t->on_child_changed({qel_track::report_crossfade, v, 0.0f, qel_mouse_release});
    }
    std::vector<float> values()
    {
        std::vector<float> v;
        for (int i = 0; i < g_trackmanager->get_track_count(); ++i)
            v.push_back(track(i)->get_value());
        return v;
    }
};

TEST_F(TrackManager, ModeFilesReadByTheirLineRules)
{
    struct mode_case {
        const char* what;
        std::string layer_bytes;
        std::string wipe_bytes;
        std::vector<std::string> layer_code, layer_names, wipe_names;
        std::string wipe_code;
    };
    const std::vector<mode_case> cases = {
        {"the first line is thrown away even when it is a mode",
         "A = B;//First\nC = D;//Second\n", "//--first\ncode1\n//--second\n",
         {"C = D;"}, {"Second"}, {"second"}, "code1\n"},
        {"a file of one line gives empty tables", "A = B;//Only", "//--only", {}, {}, {}, ""},
        {"two blanks after //-- stay in the name; comments and empty lines are skipped",
         "head\n\n// a comment\nX = Y;//Name\n", "head\r\n//--  spaced\r\n// comment\r\n\r\nvec2 f();\r\n",
         {"X = Y;"}, {"Name"}, {"  spaced"}, "vec2 f();\n"},
        {"the two characters after ';' are skipped unread, so '; //' shifts the name",
         "head\nX = Y;  Blanks\nX = Y; //Shifted\n", "head\n",
         {"X = Y;", "X = Y;"}, {"Blanks", "/Shifted"}, {}, ""},
        {"a line without ';' gives an empty statement and the line after two characters",
         "head\rno statement here\rZ = W;//Last\r", "head\rline a\rline b\r",
         {"", "Z = W;"}, {" statement here", "Last"}, {}, "line a\nline b\n"},
        {"the statement ends at its first ';'", "head\nA = f(1); B = 2;//Two\n", "head\n",
         {"A = f(1);"}, {" = 2;//Two"}, {}, ""},
    };
    for (const mode_case& c : cases) {
        const auto folder = dir.path() / "modes";
        std::filesystem::create_directories(folder);
        write_file(folder / "layermodes.txt", c.layer_bytes);
        write_file(folder / "wipemodes.txt", c.wipe_bytes);
        const qel_mode_tables t = qel_read_mode_tables(folder.string() + "/");
        EXPECT_EQ(t.layer_mode_code, c.layer_code) << c.what;
        EXPECT_EQ(t.layer_mode_names, c.layer_names) << c.what;
        EXPECT_EQ(t.wipe_mode_names, c.wipe_names) << c.what;
        EXPECT_EQ(t.wipe_code, c.wipe_code) << c.what;
    }
}

TEST_F(TrackManager, AMissingModeFileIsReportedAndLeavesItsTableEmpty)
{
    const auto folder = dir.path() / "half";
    std::filesystem::create_directories(folder);
    write_file(folder / "wipemodes.txt", "head\n//--fade\n");
    report_capture reports;
    const qel_mode_tables t = qel_read_mode_tables(folder.string() + "/");
    EXPECT_EQ(reports.lines(), std::vector<std::string>{"Layer modes file corrupt, please re-install"});
    EXPECT_TRUE(t.layer_mode_code.empty());
    EXPECT_TRUE(t.layer_mode_names.empty());
    EXPECT_EQ(t.wipe_mode_names, std::vector<std::string>{"fade"});

    report_capture none_there;
    qel_read_mode_tables((dir.path() / "nowhere").string() + "/");
    EXPECT_EQ(none_there.lines(), (std::vector<std::string>{"Wipe modes file corrupt, please re-install",
                                                            "Layer modes file corrupt, please re-install"}));
}

TEST_F(TrackManager, TheShippedTablesStartWithNormalAndFadeAndNameEveryWipeFunction)
{
    const qel_trackmanager& m = *g_trackmanager;
    const std::vector<std::string> layer_names = {"Normal",   "Add",        "Multiply", "Screen",
                                                  "Subtract", "Difference", "Lighten",  "Darken"};
    EXPECT_EQ(m.layer_mode_names(), layer_names);
    EXPECT_EQ(m.layer_mode_code()[0], "BUFCOL = mix(BUFCOL, LAYCOL, OPACITY*LAYCOL.a);");
    ASSERT_GE(m.wipe_mode_names().size(), 5u);
    EXPECT_EQ(m.wipe_mode_names()[0], "fade");
    for (const std::string& name : m.wipe_mode_names()) {
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
                  std::string::npos)
            << name;
        EXPECT_NE(m.wipe_code().find("vec2 coord_" + name + "(float"), std::string::npos) << name;
        EXPECT_NE(m.wipe_code().find("vec4 color_" + name + "(float"), std::string::npos) << name;
    }
}

TEST_F(TrackManager, StartUpMakesTheConfiguredTracksNamedAndPairsTheFirstTwo)
{
    qel_trackmanager& m = *g_trackmanager;
    ASSERT_EQ(m.get_track_count(), 2);
    EXPECT_EQ(track(0)->get_name(), "/qel/track/1");
    EXPECT_EQ(track(1)->get_name(), "/qel/track/2");
    EXPECT_EQ(m.get_active_track_index(), 0);
    EXPECT_EQ(values(), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(m.crossfade_pair(), (std::deque<qel_track*>{track(1), track(0)}));
    EXPECT_TRUE(track(0)->get_crossfade_switch());
    EXPECT_TRUE(m.get_track(2).is_null());
    EXPECT_TRUE(m.get_track(-1).is_null());

    remake(3, false);
    EXPECT_EQ(values(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(g_trackmanager->crossfade_pair().empty());
}

TEST_F(TrackManager, TheStoredTrackCountIsUsedFromOneToEightAndReportedOnce)
{
    struct count_case {
        int stored, max_coords, made;
    };
    for (const count_case& c : std::vector<count_case>{
             {2, 8, 2}, {0, 8, 1}, {-3, 8, 1}, {8, 8, 8}, {9, 8, 8}, {100, 0, 8}, {6, 4, 4}, {1, 1, 1}})
        EXPECT_EQ(qel_trackmanager::usable_track_count(c.stored, c.max_coords), c.made)
            << c.stored << " with " << c.max_coords << " coordinate sets";

    report_capture reports;
    EXPECT_EQ(remake(0).get_track_count(), 1);
    EXPECT_EQ(remake(12).get_track_count(), 8);
    EXPECT_EQ(settings().get_int("/windows/misc/", "track_count", 2), 12) << "the stored value is left alone";
    ASSERT_EQ(reports.lines().size(), 1u) << "reported once per run";
    EXPECT_NE(reports.lines()[0].find("\"track_count\" 0"), std::string::npos) << reports.lines()[0];
}

TEST_F(TrackManager, SetValueChoosesTheActiveTrack)
{
    struct value_case {
        int tracks;
        float value;
        int active;
    };
    for (const value_case& c : std::vector<value_case>{{2, 1.0f, 0},
                                                       {2, 0.99f, 1},
                                                       {2, 0.5f, 1},
                                                       {2, 7.0f, 1},
                                                       {2, 0.0f, 0},
                                                       {2, 2.0f, 1},
                                                       {2, -0.4f, 0},
                                                       {2, -3.0f, 0},
                                                       {3, 0.34f, 1},
                                                       {3, 0.67f, 2}}) {
        if (g_trackmanager->get_track_count() != c.tracks)
            remake(c.tracks);
        g_trackmanager->set_value(0.0f);
        g_trackmanager->set_value(c.value);
        EXPECT_EQ(g_trackmanager->get_active_track_index(), c.active) << c.value << " of " << c.tracks;
        EXPECT_TRUE(g_trackmanager->get_active_track()) << c.value;
    }
    // The exported value selects the same track again.
    remake(2);
    g_trackmanager->set_value(2.0f);
    std::map<std::string, float> exported;
    g_trackmanager->export_parameters("/qel/", exported);
    EXPECT_FLOAT_EQ(exported["/qel/trackmanager"], 0.5f);
    EXPECT_FLOAT_EQ(exported["/qel/track/1/"], 1.0f);
    g_trackmanager->set_value(0.0f);
    g_trackmanager->set_value(exported["/qel/trackmanager"]);
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 1);
    // Over OSC: without an argument the value 1 selects track 1.
    EXPECT_TRUE(g_trackmanager->handle_osc_message({}, ""));
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 0);
}

TEST_F(TrackManager, WhateverMovesATracksFaderTheTrackAndItsPartnerFollowWhatItShows)
{
    // The first two tracks start as the crossfade pair. Each way of moving
    // a fader must leave that track at the value the fader shows and the
    // partner at the rest, as the output mixes them.
    // Tall: y counts.
    const auto mouse_at = [](int kind, int y) { return mouse_on(kind, 5, y, qel_rect(0, 0, 10, 100)); };
    struct move_case {
        const char* how;
        int track;
        std::function<void(qel_slider&)> move;
        float shown;
    };
    const std::vector<move_case> cases{
        {"one click near the foot", 0, [&](qel_slider& f) { f.handle_mouse_event(mouse_at(qel_mouse_press, 4)); },
         0.04f},
        {"a drag in one motion to the top", 0,
         [&](qel_slider& f) {
             f.handle_mouse_event(mouse_at(qel_mouse_press, 50));
             f.handle_mouse_event(mouse_at(qel_mouse_drag, 100));
             f.handle_mouse_event(mouse_at(qel_mouse_release, 100));
         },
         1.0f},
        {"a drag in twelve steps down to 0.08", 0,
         [&](qel_slider& f) {
             f.handle_mouse_event(mouse_at(qel_mouse_press, 96));
             for (int y = 88; y >= 8; y -= 8)
                 f.handle_mouse_event(mouse_at(qel_mouse_drag, y));
             f.handle_mouse_event(mouse_at(qel_mouse_release, 8));
         },
         0.08f},
        {"a double click back to the second value", 0,
         [&](qel_slider& f) {
             f.set_value2(0.35f);
             f.handle_mouse_event(mouse_at(qel_mouse_double_click, 90));
         },
         0.35f},
        {"a route into track 2's fader", 1, [](qel_slider& f) { f.set_value(0.7f); }, 0.7f},
        {"a set value from track 2's fader's stored form", 1,
         [](qel_slider& f) {
             TiXmlElement slider("Slider");
             slider.SetAttribute("value", "0.6");
             f.load_xml(&slider, 0);
         },
         0.6f},
        {"undo of a click", 0,
         [&](qel_slider& f) {
             f.remember_initial_state();
             f.handle_mouse_event(mouse_at(qel_mouse_press, 20));
             f.remember_state();
             f.undo();
         },
         0.9f},
    };
    for (const move_case& c : cases) {
        remake(2);
        g_trackmanager->get_track(0)->set_value(0.9f);
        ASSERT_FLOAT_EQ(track(1)->get_value(), 0.1f) << "the pair starts joined";
        qel_slider& fader = track(c.track)->fader();
        c.move(fader);
        EXPECT_FLOAT_EQ(fader.get_value(), c.shown) << c.how;
        EXPECT_FLOAT_EQ(track(c.track)->get_value(), c.shown) << c.how << ": the track plays what its fader shows";
        EXPECT_FLOAT_EQ(track(1 - c.track)->get_value(), 1.0f - c.shown) << c.how << ": and its partner the rest";
        EXPECT_FLOAT_EQ(track(1 - c.track)->fader().get_value(), 1.0f - c.shown) << c.how;
    }
}

TEST_F(TrackManager, CrossfadeWithThreeTracksFollowsThePairRules)
{
    qel_trackmanager& m = remake(3);
    qel_track* t1 = track(0);
    qel_track* t2 = track(1);
    qel_track* t3 = track(2);
    // Switching track 3 on pairs 1 and 3.
    click_crossfade(t3, true);
    EXPECT_EQ(m.crossfade_pair(), (std::deque<qel_track*>{t1, t3}));
    EXPECT_FALSE(t2->get_crossfade_switch());
    t1->set_value(0.25f);
    EXPECT_FLOAT_EQ(t3->get_value(), 0.75f);
    EXPECT_FLOAT_EQ(t2->get_value(), 0.0f);
    // The partner's change does not bounce back.
    t3->set_value(0.4f);
    EXPECT_FLOAT_EQ(t1->get_value(), 0.6f);
    EXPECT_FLOAT_EQ(t3->get_value(), 0.4f);

    // A member leaving dissolves the pair and turns every other switch off.
    click_crossfade(t1, false);
    EXPECT_TRUE(m.crossfade_pair().empty());
    EXPECT_FALSE(t3->get_crossfade_switch());
    t1->set_value(0.9f);
    EXPECT_FLOAT_EQ(t3->get_value(), 0.4f);

    // A lone member switching off stays; the next one joins it, and only the
    // member whose switch is on passes its value on.
    click_crossfade(t2, true);
    click_crossfade(t2, false);
    EXPECT_EQ(m.crossfade_pair(), std::deque<qel_track*>{t2});
    click_crossfade(t3, true);
    EXPECT_EQ(m.crossfade_pair(), (std::deque<qel_track*>{t2, t3}));
    t3->set_value(0.3f);
    EXPECT_FLOAT_EQ(t2->get_value(), 0.7f);
    t2->set_value(0.1f);
    EXPECT_FLOAT_EQ(t3->get_value(), 0.3f);

    // A change of the fader that is no drag (a route, a set value) drives
    // the value and the partner as a drag does.
    t3->fader().set_value(0.8f);
    EXPECT_FLOAT_EQ(t3->get_value(), 0.8f);
    EXPECT_FLOAT_EQ(t2->get_value(), 0.2f);
}

// A route from one crossfaded track's fader into its partner's, or a chain
// of routes through other controls that ends there, would get the rest of
// what it wrote handed back to its source by the crossfade, carry that on
// and swap the two tracks every frame. The values stop moving within a few
// frames, whichever order the widget pass takes the routes' sources in, and
// the routed fader shows what the route makes of its source.
TEST_F(TrackManager, RoutesFromACrossfadedFaderIntoItsPartnerSettle)
{
    struct loop_case {
        const char* how;
        // Builds the routes from track 1's fader on; the sources in the
        // order of the chain.
        std::function<std::vector<qel_widget*>(qel_slider& from, qel_slider& to)> build;
        float (*route)(float);
    };
    const auto identity = [](float x) { return x; };
    const auto layer = [this](int slot) { return track(2)->add_layer(nullptr, slot).raw(); };
    const std::vector<loop_case> cases{
        {"straight into the partner's fader",
         [&](qel_slider& from, qel_slider& to) {
             connect_with_formula(from, to, "1.0 * x");
             return std::vector<qel_widget*>{&from};
         },
         identity},
        {"through a layer's opacity",
         [&](qel_slider& from, qel_slider& to) {
             qel_layer* l = layer(0);
             connect_with_formula(from, l->opacity, "1.0 * x");
             connect_with_formula(l->opacity, to, "1.0 * x");
             return std::vector<qel_widget*>{&from, &l->opacity};
         },
         identity},
        {"through two layers' controls, the last halving",
         [&](qel_slider& from, qel_slider& to) {
             qel_layer* a = layer(0);
             qel_layer* b = layer(1);
             connect_with_formula(from, a->opacity, "1.0 * x");
             connect_with_formula(a->opacity, b->rotation, "1.0 * x");
             connect_with_formula(b->rotation, to, "x / 2");
             return std::vector<qel_widget*>{&from, &a->opacity, &b->rotation};
         },
         [](float x) { return x / 2.0f; }},
    };
    for (const loop_case& c : cases) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.how) + (reversed ? ", the chain's end updated first" : ""));
            remake(3);
            std::vector<qel_widget*> sources = c.build(track(0)->fader(), track(1)->fader());
            if (reversed)
                std::reverse(sources.begin(), sources.end());
            // A person moves track 1's fader; a route carries track 2, so
            // the crossfade does not hand it the rest (which the OSC mirror
            // would send before the route's value).
            track(0)->fader().set_value(0.3f);
            ASSERT_FLOAT_EQ(track(1)->get_value(), 0.0f);
            std::vector<std::vector<float>> frames;
            for (int f = 0; f < 8; ++f) {
                for (qel_widget* w : sources)
                    w->update();
                frames.push_back(values());
            }
            for (size_t f = 3; f < frames.size(); ++f)
                EXPECT_EQ(frames[f], frames[2]) << "frame " << f << ": " << ::testing::PrintToString(frames[f])
                                                << " after " << ::testing::PrintToString(frames[2]);
            EXPECT_FLOAT_EQ(track(0)->get_value(), 0.3f) << "the source keeps what the person set";
            EXPECT_FLOAT_EQ(track(0)->fader().get_value(), 0.3f);
            EXPECT_FLOAT_EQ(track(1)->get_value(), c.route(0.3f)) << "the partner follows the route";
            EXPECT_FLOAT_EQ(track(1)->fader().get_value(), c.route(0.3f));
        }
    }

    // Without a route back, the crossfade still moves the partner when
    // a route moves one of the pair: a layer's opacity drives track 2.
    remake(3);
    qel_layer* l = layer(0);
    connect_with_formula(l->opacity, track(1)->fader(), "1.0 * x");
    l->opacity.set_value(0.2f);
    l->opacity.update();
    EXPECT_FLOAT_EQ(track(1)->get_value(), 0.2f);
    EXPECT_FLOAT_EQ(track(0)->get_value(), 0.8f);
    EXPECT_FLOAT_EQ(track(0)->fader().get_value(), 0.8f);
}

// Chained layers copy a moved slider to each other; a route from one
// chained layer's slider into another's would get its write copied back to
// its source and swing. The source keeps its value; a copy to a layer that
// feeds no route still happens.
TEST_F(TrackManager, ARouteBetweenChainedLayersSettles)
{
    remake(3);
    qel_track* t = track(2);
    qel_layer* a = t->add_layer(nullptr, 0).raw();
    qel_layer* b = t->add_layer(nullptr, 1).raw();
    qel_layer* c = t->add_layer(nullptr, 2).raw();
    for (qel_layer* x : {a, b, c})
        t->set_layer_chained(x, true);
    connect_with_formula(a->opacity, b->opacity, "1 - x");
    a->opacity.set_value(0.25f);
    std::vector<float> seen;
    for (int f = 0; f < 6; ++f) {
        a->opacity.update();
        seen.push_back(a->opacity.qel_widget::get_value());
    }
    EXPECT_EQ(seen, std::vector<float>(6, 0.25f));
    EXPECT_FLOAT_EQ(b->opacity.qel_widget::get_value(), 0.75f);
    EXPECT_FLOAT_EQ(c->opacity.qel_widget::get_value(), 0.75f) << "the third layer takes the routed copy";
}

TEST_F(TrackManager, MoveTrackSwapsNeighboursWrappingAndKeepsTheActiveIndex)
{
    qel_trackmanager& m = remake(3);
    qel_track* t1 = track(0);
    qel_track* t2 = track(1);
    qel_track* t3 = track(2);
    auto order = [&] { return std::vector<qel_track*>{track(0), track(1), track(2)}; };
    m.move_track(t1, true);
    EXPECT_EQ(order(), (std::vector<qel_track*>{t2, t1, t3}));
    EXPECT_EQ(m.get_active_track().raw(), t2) << "the active index stays at 0";
    m.move_track(t3, true);
    EXPECT_EQ(order(), (std::vector<qel_track*>{t3, t1, t2}));
    m.move_track(t3, false);
    EXPECT_EQ(order(), (std::vector<qel_track*>{t2, t1, t3}));
    qel_track stranger;
    m.move_track(&stranger, true);
    EXPECT_EQ(order(), (std::vector<qel_track*>{t2, t1, t3}));
    EXPECT_EQ(t1->get_name(), "/qel/track/1") << "names stay";
    // The track's own move buttons report 0 (later) and 1 (earlier).
    t1->on_child_changed({qel_track::report_move_earlier, 0.0f, 0.0f, qel_mouse_release});
    EXPECT_EQ(order(), (std::vector<qel_track*>{t1, t2, t3}));
}

TEST_F(TrackManager, ATrackChangeMarksTheTrackAndRaisesThePatchFlag)
{
    int raised = 0;
    qel_mixer_room_hooks().patch_changed = [&] { ++raised; };
    qel_track* t = track(0);
    t->set_dirty(false);
    g_trackmanager->track_changed(t);
    EXPECT_TRUE(t->is_dirty());
    EXPECT_EQ(raised, 1);
    g_trackmanager->track_changed(nullptr);
    qel_shutting_down = true;
    t->set_dirty(false);
    g_trackmanager->track_changed(t);
    qel_shutting_down = false;
    EXPECT_FALSE(t->is_dirty());
    EXPECT_EQ(raised, 1);
    // Adding a layer is a change of the layer set.
    g_trackmanager->add_layer(nullptr, 0, 2);
    EXPECT_GE(raised, 2);
}

TEST_F(TrackManager, AddressOfALayerControlNamesTrackSlotAndLabel)
{
    qel_trackmanager& m = *g_trackmanager;
    qel_clip* clip = new_clip(new_media(64, 64));
    const qel_ptr<qel_layer> layer = m.add_layer(clip, 0, 1);
    ASSERT_TRUE(layer);
    const qel_ptr<qel_widget> parent(layer);
    EXPECT_EQ(m.address_of(parent, qel_ptr<qel_widget>(&layer->opacity)),
              "/qel/track/1/layer/2/" + layer->opacity.get_label());
    const qel_ptr<qel_layer> second = m.add_layer(nullptr, 1, 7);
    EXPECT_EQ(m.address_of(qel_ptr<qel_widget>(second), qel_ptr<qel_widget>(&second->rotation)),
              "/qel/track/2/layer/8/" + second->rotation.get_label());
    // A control of the layer's clip that is no effect parameter.
    const qel_ptr<qel_widget> clip_widget(static_cast<qel_widget*>(clip));
    ASSERT_GT(clip->child_count(), 0u);
    const qel_ptr<qel_widget> clip_control = clip->get_child(0);
    EXPECT_EQ(m.address_of(clip_widget, clip_control), "/qel/track/1/layer/2/clip/" + clip_control->get_label());
    // Anything else has no address here.
    EXPECT_EQ(m.address_of(qel_ptr<qel_widget>(track(0)), qel_ptr<qel_widget>(&track(0)->fader())), "");
}
