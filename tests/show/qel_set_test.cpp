// The set among real tracks: transport and value selection against a fake
// clock, creating and replacing patches, the undo history of the list, and
// set files (their structure, what a reader tolerates, failed loads that
// must leave everything as it was, the last set kept at quit, routes that
// end at tracks' faders).
#include "mixer/qel_patch_fixture.h"

#include "core/qel_window_settings.h"
#include "core/qel_xml.h"
#include "mixer/qel_render.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "show/qel_show_hooks.h"
#include "support/qel_test_disk.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_movies.h"
#include "widgets/qel_route.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_undo_history.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// An element tree as text: names and attributes in order, without the
// widget ids that every program run hands out anew.
void describe(const TiXmlElement* e, std::string& out, int depth)
{
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + e->Value();
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        if (std::string(a->Name()) != "id")
            out += std::string(" ") + a->Name() + "=" + a->Value();
    out += "\n";
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        describe(c, out, depth + 1);
}

std::string tree_of(const std::string& path)
{
    TiXmlDocument doc;
    if (qel_load_document(doc, path) != qel_load_status::loaded || !doc.RootElement())
        return "unreadable";
    std::string out;
    describe(doc.RootElement(), out, 0);
    return out;
}

// The first "Clip" of each patch of a set file, as tree_of gives it.
std::vector<std::string> patch_clips_of(const std::string& path)
{
    std::vector<std::string> out;
    TiXmlDocument doc;
    if (qel_load_document(doc, path) != qel_load_status::loaded || !doc.RootElement())
        return out;
    for (const TiXmlElement* p = doc.RootElement()->FirstChildElement("QelvarothPatch_V2_0"); p;
         p = p->NextSiblingElement("QelvarothPatch_V2_0")) {
        const TiXmlElement* track = p->FirstChildElement("Track");
        const TiXmlElement* clip = track ? track->FirstChildElement("Clip") : nullptr;
        out.emplace_back();
        if (clip)
            describe(clip, out.back(), 0);
    }
    return out;
}

// A test's set: the file dialog answers with a file the test names (empty:
// cancelled).
class test_set : public qel_set {
public:
    test_set() : qel_set(0) {}
    bool choose_file(bool, bool) override
    {
        if (answer.empty())
            return false;
        set_current_file(answer);
        return true;
    }
    std::string answer;
};
}  // namespace

class SetTest : public patch_gl_test {
protected:
    void SetUp() override
    {
        patch_gl_test::SetUp();
        if (IsSkipped() || !gl)
            return;
        settings().set_bool("/windows/misc/", "crossfadeonstart", false);
        tracks_and_render(3);
        qel_undo_history::clear();
        make_set();
        qel_mixer_hooks& hooks = qel_mixer_room_hooks();
        hooks.set_current_patch = [this](qel_patch* p, int track) {
            loads.push_back(p ? p->get_number() : -1);
            set->set_current_patch(p, track);
        };
        hooks.move_patch_before = [this](qel_patch* p, qel_patch* before) { set->move_patch_before(p, before); };
        hooks.delete_patch_later = [this](qel_patch* p) { set->delete_patch_later(p); };
        qel_show_room_hooks().update_title = [this](bool saved) { titles.push_back(saved); };
        qel_set::ask_replace = nullptr;
        qel_set::ask_name = nullptr;
    }
    void TearDown() override
    {
        qel_set::ask_replace = nullptr;
        qel_set::ask_name = nullptr;
        qel_show_room_hooks() = qel_show_hooks();
        set.reset();
        delete g_render;
        g_render = nullptr;
        qel_undo_history::clear();
        patch_gl_test::TearDown();
    }
    // n tracks and a render output made for them.
    void tracks_and_render(int n)
    {
        delete g_render;
        g_render = nullptr;
        make_tracks(n);
        g_render = new qel_render();
    }
    void make_set()
    {
        set.reset();
        set = std::make_unique<test_set>();
    }
    // n patches titled "p0", "p1", ...; keep running as given.
    void fill(int n, bool keep_running = false)
    {
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<qel_patch>();
            p->title.set_text("p" + std::to_string(i));
            p->keep_running_toggle.set_state(keep_running);
            set->add_patch(std::move(p));
        }
    }
    std::vector<std::string> titles_in_order() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < set->patch_count(); ++i)
            out.push_back(set->get_patch(i)->title.get_text());
        return out;
    }
    void frame_at(int ms)
    {
        set_clock(ms);
        set->draw();
    }
    // A snapshot of the tracks taken as the answer to the name question
    // says, and the set saved to file.
    void snapshot_and_save(const qel_replace_answer& answer, const char* file)
    {
        qel_set::ask_replace = [answer](int, int) { return answer; };
        set->create_patch(1);
        set->draw();
        ASSERT_TRUE(set->save(file));
    }

    std::unique_ptr<test_set> set;
    std::vector<int> loads;
    std::vector<bool> titles;
};

// --- Transport -------------------------------------------------------------------

TEST_F(SetTest, TransportStepsLoadAndMoveTheActiveTrack)
{
    struct transport_case {
        const char* what;
        const char* steps;  // F first, P play, N next, V previous
        std::vector<int> loads;
        int position;
        int current;  // -1: none
    };
    const transport_case cases[] = {
        {"next, then play: the patch after the current one", "NP", {1}, 1, 1},
        {"play from the start: patch 0", "P", {0}, 0, 0},
        {"first, then play: patch 0 again", "PFP", {0, 0}, 0, 0},
        {"play at the end plays the last patch again", "PPPP", {0, 1, 2, 2}, 2, 2},
        {"previous on patch 0 stays there", "NVV", {}, 0, 0},
        {"first loads nothing and goes before the first patch", "NNF", {}, -1, 0},
    };
    for (const transport_case& k : cases) {
        make_set();
        fill(3);
        loads.clear();
        for (const char* s = k.steps; *s; ++s) {
            switch (*s) {
            case 'F': set->go_first(); break;
            case 'P': set->play_next(); break;
            case 'N': set->step_next(); break;
            case 'V': set->step_prev(); break;
            }
        }
        EXPECT_EQ(loads, k.loads) << k.what;
        EXPECT_EQ(set->get_position(), k.position) << k.what;
        qel_patch* current = set->get_current_patch().raw();
        EXPECT_EQ(current ? current->get_number() : -1, k.current) << k.what;
    }
}

TEST_F(SetTest, PlayMovesTheActiveTrackOnUnlessThePatchKeepsRunning)
{
    fill(2);
    g_trackmanager->set_active_track(2);
    set->play_next();
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 0) << "wraps after the last track";
    set->play_next();
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 1);

    make_set();
    fill(2, true);
    set->play_next();
    EXPECT_EQ(g_trackmanager->get_active_track_index(), 1) << "a patch that keeps running plays into the same track";
}

TEST_F(SetTest, AnEmptySetOrNoTrackLoadsNothing)
{
    set->play_next();
    set->step_next();
    set->go_first();
    EXPECT_TRUE(loads.empty());
    EXPECT_FALSE(set->get_current_patch());

    fill(2);
    qel_trackmanager* tracks = g_trackmanager;
    g_trackmanager = nullptr;
    set->play_next();
    set->set_value(1.0f);
    frame_at(5000);
    g_trackmanager = tracks;
    EXPECT_TRUE(loads.empty()) << "no track to play onto";
}

TEST_F(SetTest, TheButtonsStepOnReleaseAndByValueAtMostOneHundredth)
{
    fill(3);
    set->play_button.set_value(1.0f);
    EXPECT_TRUE(loads.empty()) << "a value of 1 does nothing";
    set->play_button.set_value(0.0f);
    EXPECT_EQ(loads, std::vector<int>{0});
    set->on_child_changed({qel_set::report_next, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(set->get_position(), 1);
    set->on_child_changed({qel_set::report_prev, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(set->get_position(), 1) << "a press does not step";
    EXPECT_EQ(set->play_button.get_name(), "/qel/set/play");
    EXPECT_EQ(set->first_button.get_name(), "/qel/set/first");
}

// --- Value selection ---------------------------------------------------------------

TEST_F(SetTest, ValueSelectionPicksAPatchAfterItsDelay)
{
    struct selection_case {
        const char* what;
        std::vector<qel_osc_argument> args;  // empty: set_value(value)
        float value;
        int index;
        int waits;  // ms after which it loads (above, not at)
    };
    auto i = [](int n) { qel_osc_argument a; a.type = 'i'; a.i = n; return a; };
    auto f = [](float n) { qel_osc_argument a; a.type = 'f'; a.f = n; return a; };
    const selection_case cases[] = {
        {"0 picks patch 0 after the configured delay", {}, 0.0f, 0, 50},
        {"a small value still picks patch 0", {}, 0.01f, 0, 50},
        {"0.5 picks patch 63", {}, 0.5f, 63, 50},
        {"1 is an index: patch 1 at once", {}, 1.0f, 1, 0},
        {"3 is patch 3 at once", {}, 3.0f, 3, 0},
        {"OSC int 1 is the first patch", {i(1)}, 0, 0, 50},
        {"OSC int 4 is patch 3 at once", {i(4)}, 0, 3, 0},
        {"OSC float 1.5 reads as a normalised 0.5", {f(1.5f)}, 0, 63, 50},
    };
    for (const selection_case& k : cases) {
        make_set();
        fill(5);
        loads.clear();
        set_clock(10000);
        if (k.args.empty())
            set->set_value(k.value);
        else
            ASSERT_TRUE(set->handle_osc_message(k.args, "")) << k.what;
        EXPECT_EQ(set->selection_index(), k.index) << k.what;
        frame_at(10000 + k.waits);
        if (k.waits > 0) {
            EXPECT_TRUE(loads.empty()) << k.what << ": not before its delay";
        }
        frame_at(10000 + k.waits + 1);
        const std::vector<int> expected = k.index < 5 ? std::vector<int>{k.index} : std::vector<int>{};
        EXPECT_EQ(loads, expected) << k.what;
    }
}

TEST_F(SetTest, OscWithoutArgumentPicksTheFirstAndAStringIsNotHandled)
{
    fill(2);
    EXPECT_TRUE(set->handle_osc_message({}, ""));
    EXPECT_EQ(set->selection_index(), 0);
    qel_osc_argument s;
    s.type = 's';
    s.s = "2";
    EXPECT_FALSE(set->handle_osc_message({s}, ""));
    // With a text, the first argument is skipped.
    qel_osc_argument a, b;
    a.type = 'i';
    a.i = 9;
    b.type = 'i';
    b.i = 2;
    EXPECT_TRUE(set->handle_osc_message({a, b}, "x"));
    EXPECT_EQ(set->selection_index(), 1);
}

TEST_F(SetTest, ARepeatedSelectionLoadsOnceUnlessAnotherPatchBecameCurrentMeanwhile)
{
    fill(4);
    int t = 10000;
    auto select = [&](float v) {
        set_clock(t);
        set->set_value(v);
        t += 100;
        frame_at(t);
    };
    select(2.0f);
    select(2.0f);
    EXPECT_EQ(loads, std::vector<int>{2}) << "the same selection at once again is ignored";
    select(2.0f);
    EXPECT_EQ(loads, (std::vector<int>{2, 2})) << "a third one loads";

    loads.clear();
    set->step_next();  // patch 3 is current now
    select(2.0f);
    EXPECT_EQ(loads, std::vector<int>{2}) << "asking for patch 2 again after moving on loads it";
}

TEST_F(SetTest, TheOptimusKeysDriveTheSetOnlyWhenRoutedToIt)
{
    fill(3);
    set->handle_io_event(0, 2, 1.0f, 0, 0);
    EXPECT_TRUE(loads.empty()) << "routed to the playlist by default";
    settings().set_int(qel_set::optimus_path, qel_set::optimus_key, 1);
    set->handle_io_event(0, 3, 1.0f, 0, 0);
    EXPECT_EQ(set->get_position(), 0);
    set->handle_io_event(0, 2, 1.0f, 0, 0);
    EXPECT_EQ(loads, std::vector<int>{1});
    set->handle_io_event(0, 1, 1.0f, 0, 0);
    EXPECT_EQ(set->get_position(), -1);
}

// --- Creating patches ------------------------------------------------------------------

TEST_F(SetTest, CreatedPatchesAreNamedAndAReplacementTakesTheOldPlace)
{
    std::vector<std::string> offered;
    bool cancel = false;
    qel_set::ask_name = [&](const std::string& o) -> std::optional<std::string> {
        offered.push_back(o);
        if (cancel)
            return std::nullopt;
        return o == "1" ? std::string() : "named " + o;
    };
    set->create_patch(1);
    cancel = true;
    set->create_patch(2);
    EXPECT_EQ(set->patch_count(), 1) << "Cancel makes no patch";
    cancel = false;
    set->create_patch(0);  // an empty name: made all the same
    EXPECT_EQ(offered, (std::vector<std::string>{"0", "1", "1"}));
    EXPECT_EQ(titles_in_order(), (std::vector<std::string>{"named 0", "1"}));
    EXPECT_EQ(stored_tracks(*set->get_patch(0)).size(), 1u);
    EXPECT_EQ(stored_tracks(*set->get_patch(1)).size(), 0u) << "Ctrl alone: a patch of no track";

    // Five patches, one current: replace patch 2.
    make_set();
    fill(5);
    set->get_patch(2)->fade_in_time.set_int(1250);
    set->step_next();
    int asked_count = -1;
    qel_set::ask_replace = [&](int count, int) {
        asked_count = count;
        return qel_replace_answer{true, true, 2};
    };
    qel_patch* old = set->get_patch(2).raw();
    set->create_patch(2);
    EXPECT_EQ(asked_count, 5);
    set->draw();
    ASSERT_EQ(set->patch_count(), 5);
    EXPECT_NE(set->get_patch(2).raw(), old);
    EXPECT_EQ(titles_in_order(), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4"}));
    EXPECT_EQ(set->get_patch(2)->get_fade_in_time(), 1250);
    EXPECT_EQ(stored_tracks(*set->get_patch(2)).size(), 2u);
    EXPECT_EQ(set->get_current_patch().raw(), set->get_patch(2).raw());

    qel_set::ask_replace = [](int, int) { return qel_replace_answer{}; };
    set->create_patch(1);
    EXPECT_EQ(set->patch_count(), 5) << "cancelled: nothing changes";
}

TEST_F(SetTest, TheDraggedOverPatchIsHighlightedThroughTheMixerHook)
{
    fill(3);
    qel_mixer_room_hooks().highlight_patch = [this](qel_patch* p) { set->highlight_patch(p); };
    qel_patch& dragged = *set->get_patch(0);
    g_widgetreg->drop_target = qel_ptr<qel_widget>(static_cast<qel_widget*>(set->get_patch(2).raw()));
    qel_mouse_event e;
    e.kind = qel_mouse_drag;
    dragged.handle_mouse_event(e);
    EXPECT_EQ(set->highlighted_patch().raw(), set->get_patch(2).raw());
    g_widgetreg->drop_target = nullptr;
    e.kind = qel_mouse_release;
    dragged.handle_mouse_event(e);
    EXPECT_FALSE(set->highlighted_patch());
}

// --- Undo ----------------------------------------------------------------------------

TEST_F(SetTest, UndoBringsBackTheListBeforeTheLatestChangeAndRedoReappliesIt)
{
    fill(3);
    const std::vector<std::string> loaded = titles_in_order();
    set->move_patch_before(set->get_patch(0).raw(), set->get_patch(2).raw());
    const std::vector<std::string> dragged = titles_in_order();
    ASSERT_EQ(dragged, (std::vector<std::string>{"p1", "p2", "p0"}));
    EXPECT_EQ(qel_undo_history::undo_depth(), 1u) << "the first change is undoable";
    qel_undo_history::undo();
    EXPECT_EQ(titles_in_order(), loaded);
    qel_undo_history::redo();
    EXPECT_EQ(titles_in_order(), dragged);
    qel_undo_history::undo();
    EXPECT_EQ(titles_in_order(), loaded);

    // A deletion is a change too.
    set->delete_patch_later(set->get_patch(1).raw());
    set->draw();
    EXPECT_EQ(set->patch_count(), 2);
    qel_undo_history::undo();
    EXPECT_EQ(titles_in_order(), loaded);
}

// A replacement is one change: one Undo brings back the list as it was,
// the replaced patch's own content included, and Redo the replacement.
TEST_F(SetTest, OneUndoTakesBackAReplacementAndRedoBringsItAgain)
{
    fill(5);
    set->step_next();
    qel_set::ask_replace = [](int, int) { return qel_replace_answer{true, true, 2}; };
    set->create_patch(2);
    set->draw();
    const std::vector<std::string> loaded = {"p0", "p1", "p2", "p3", "p4"};
    ASSERT_EQ(titles_in_order(), loaded);
    ASSERT_EQ(stored_tracks(*set->get_patch(2)).size(), 2u) << "the replacement";
    EXPECT_EQ(set->undo_count(), 1u) << "one change, one state";

    qel_undo_history::undo();
    EXPECT_EQ(titles_in_order(), loaded);
    EXPECT_EQ(stored_tracks(*set->get_patch(2)).size(), 0u) << "the patch that was replaced";
    qel_undo_history::redo();
    EXPECT_EQ(titles_in_order(), loaded);
    EXPECT_EQ(stored_tracks(*set->get_patch(2)).size(), 2u) << "the replacement again";
}

TEST_F(SetTest, ElevenChangesKeepTenStates)
{
    fill(3);
    for (int i = 0; i < 11; ++i)
        set->move_patch_before(set->get_patch(0).raw(), set->get_patch(2).raw());
    EXPECT_EQ(set->undo_count(), 10u);
    for (int i = 0; i < 12; ++i)
        qel_undo_history::undo();
    EXPECT_EQ(set->undo_count(), 0u);
    EXPECT_EQ(set->redo_count(), 10u);
    // Ten undos from the eleventh state lead back to the state after the first move.
    EXPECT_EQ(titles_in_order(), (std::vector<std::string>{"p1", "p2", "p0"}));
}

// --- Set files ---------------------------------------------------------------------------

TEST_F(SetTest, ASavedSetHoldsTheEnvironmentThenThePatchesAndLoadsBackTheSame)
{
    tracks_and_render(2);
    make_set();
    fill(3);
    ASSERT_TRUE(set->save("a.qes"));
    const std::string text = read_text("a.qes");
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << "no declaration";

    TiXmlDocument doc;
    ASSERT_EQ(qel_load_document(doc, "a.qes"), qel_load_status::loaded);
    const TiXmlElement* root = doc.RootElement();
    ASSERT_STREQ(root->Value(), "QelvarothSet_V2_0");
    std::vector<std::string> children;
    for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->Value());
    EXPECT_EQ(children, (std::vector<std::string>{"Environment", "QelvarothPatch_V2_0", "QelvarothPatch_V2_0",
                                                   "QelvarothPatch_V2_0"}));
    const TiXmlElement* env = root->FirstChildElement("Environment");
    const TiXmlElement* tracks = env->FirstChildElement();
    ASSERT_STREQ(tracks->Value(), "Tracks");
    ASSERT_STREQ(tracks->NextSiblingElement()->Value(), "Render");
    int track_elements = 0;
    for (const TiXmlElement* t = tracks->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
        ++track_elements;
    EXPECT_EQ(track_elements, 2);
    ASSERT_TRUE(tracks->NextSiblingElement()->FirstChildElement("RenderOutput"));
    const TiXmlElement* patch = root->FirstChildElement("QelvarothPatch_V2_0");
    std::vector<std::string> attributes;
    for (const TiXmlAttribute* a = patch->FirstAttribute(); a; a = a->Next())
        attributes.push_back(a->Name());
    EXPECT_EQ(attributes, (std::vector<std::string>{"fade_in_mode", "fade_in_time", "keep_running", "title"}));

    // Into a fresh set and tracks, and saved again: the same tree.
    tracks_and_render(2);
    make_set();
    ASSERT_TRUE(set->load("a.qes"));
    EXPECT_EQ(titles_in_order(), (std::vector<std::string>{"p0", "p1", "p2"}));
    ASSERT_TRUE(set->save("b.qes"));
    EXPECT_EQ(tree_of("b.qes"), tree_of("a.qes"));
}

// Routes that end at a track's fader come back both ways a set returns:
// saved and loaded, and written at quit and read at the next start. One
// leads from track 1's fader to track 2's and is kept with the tracks; one
// leads from a layer's opacity to track 3's fader and is kept with the
// layer in a patch, which plays after the set has loaded. Each shows its
// label box as it did when saved, with no end selected (nothing selects
// the ends of a route read back).
TEST_F(SetTest, RoutesToTracksFadersComeBackWithTheSet)
{
    struct way {
        const char* what;
        std::function<void(qel_set&)> save;
        std::function<void(qel_set&)> load;
        bool track_box_shown;  // the layer's box the other way
    };
    const way ways[] = {
        {"save and load", [](qel_set& s) { ASSERT_TRUE(s.save("routes.qes")); },
         [](qel_set& s) { ASSERT_TRUE(s.load("routes.qes")); }, true},
        {"quit and start", [](qel_set& s) { s.save_last_set(); },
         [](qel_set& s) {
             qel_starting_up = true;
             s.load_default_set();
             qel_starting_up = false;
         },
         false},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.what);
        tracks_and_render(3);
        make_set();
        track(0).fader().connect_to(qel_ptr<qel_widget>(&track(1).fader()));
        track(0).fader().get_outgoing_route(0)->set_expression("1 - x");
        qel_layer* layer = track(0).add_layer(colour_clip({255, 0, 0}), 0).raw();
        ASSERT_NE(layer, nullptr);
        layer->opacity.connect_to(qel_ptr<qel_widget>(&track(2).fader()));
        layer->opacity.get_outgoing_route(0)->set_expression("x / 2");
        // A selected source shows its routes' boxes.
        track(0).fader().set_selected(w.track_box_shown);
        layer->opacity.set_selected(!w.track_box_shown);
        auto patch = std::make_unique<qel_patch>();
        g_trackmanager->set_active_track(0);
        g_trackmanager->store_tracks_in_patch(patch.get(), 1);
        set->add_patch(std::move(patch));
        w.save(*set);

        tracks_and_render(3);
        make_set();
        w.load(*set);
        qel_slider& first = track(0).fader();
        ASSERT_EQ(first.outgoing_route_count(), 1u);
        EXPECT_EQ(first.get_outgoing_route(0)->get_expression(), "1 - x");
        EXPECT_FALSE(first.is_selected());
        EXPECT_EQ(first.get_outgoing_route(0)->is_box_shown(), w.track_box_shown);
        first.set_value(0.25f);
        first.update();
        EXPECT_FLOAT_EQ(track(1).fader().get_value(), 0.75f);

        ASSERT_EQ(set->patch_count(), 1);
        g_trackmanager->load_patch(set->get_patch(0).raw(), &track(0));
        qel_layer* played = track(0).get_layer(0).raw();
        ASSERT_NE(played, nullptr);
        ASSERT_EQ(played->opacity.outgoing_route_count(), 1u);
        EXPECT_FALSE(played->opacity.is_selected());
        EXPECT_EQ(played->opacity.get_outgoing_route(0)->is_box_shown(), !w.track_box_shown);
        played->opacity.set_value(0.6f);
        played->opacity.update();
        EXPECT_FLOAT_EQ(track(2).fader().get_value(), 0.3f);
    }
}

// Every route end in a saved set is a name a later load finds or the id of
// a widget kept in the same patch: a route between a track's fader and a
// layer is kept with the layer, in the patches made of it, and comes back
// when such a patch plays; one on a layer that is in no patch is not
// written, and a load keeps it with its layer. A route to a named control
// that no file keeps comes back with the track.
TEST_F(SetTest, EveryRouteEndASavedSetNamesIsFoundByALaterLoad)
{
    const auto fader = [this](int n) -> qel_slider& { return track(n).fader(); };
    qel_slider knob;
    knob.set_name("/test/knob");
    // A layer in no patch, driven by track 1's fader and driving track 3's.
    qel_layer* live = track(0).add_layer(colour_clip({255, 0, 0}), 0).raw();
    ASSERT_NE(live, nullptr);
    connect_with_formula(fader(0), live->scale_xy, "x");
    connect_with_formula(live->opacity, fader(2), "x / 4");
    // A layer kept in a patch after track 2's fader drove its opacity.
    qel_layer* kept = track(1).add_layer(colour_clip({0, 255, 0}), 0).raw();
    ASSERT_NE(kept, nullptr);
    connect_with_formula(fader(1), kept->opacity, "x / 2");
    auto patch = std::make_unique<qel_patch>();
    g_trackmanager->set_active_track(1);
    g_trackmanager->store_tracks_in_patch(patch.get(), 1);
    set->add_patch(std::move(patch));
    connect_with_formula(fader(0), knob, "1 - x");
    ASSERT_TRUE(set->save("layers.qes"));

    // A fresh start: the file's names must find their widgets among the
    // tracks and the knob, its ids an "InnerWidget" of the same patch.
    tracks_and_render(3);
    make_set();
    TiXmlDocument doc;
    ASSERT_EQ(qel_load_document(doc, "layers.qes"), qel_load_status::loaded);
    std::vector<std::string> lost;
    const std::function<void(const TiXmlElement*, const TiXmlElement*)> walk = [&](const TiXmlElement* e,
                                                                                 const TiXmlElement* in_patch) {
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            const TiXmlElement* patch_element = std::string(c->Value()) == "QelvarothPatch_V2_0" ? c : in_patch;
            if (std::string(c->Value()) == "Route") {
                for (const char* end : {"from_id", "to_id"}) {
                    const std::string text = c->Attribute(end) ? c->Attribute(end) : "";
                    bool found = !text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])) &&
                                 qel_find_widget_by_address(text);
                    std::function<bool(const TiXmlElement*)> holds = [&](const TiXmlElement* p) {
                        for (const TiXmlElement* w = p->FirstChildElement(); w; w = w->NextSiblingElement())
                            if ((std::string(w->Value()) == "InnerWidget" && w->Attribute("id") &&
                                 text == w->Attribute("id")) ||
                                holds(w))
                                return true;
                        return false;
                    };
                    found = found || (patch_element && !text.empty() && holds(patch_element));
                    if (!found)
                        lost.push_back(std::string(end) + "=\"" + text + "\" (" + c->Attribute("Function") + ")" +
                                       (patch_element ? " in a patch" : " in the environment"));
                }
            }
            walk(c, patch_element);
        }
    };
    walk(doc.RootElement(), nullptr);
    EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost);

    ASSERT_TRUE(set->load("layers.qes"));
    ASSERT_EQ(fader(0).outgoing_route_count(), 1u) << "the knob's route alone";
    EXPECT_EQ(fader(0).get_outgoing_route(0)->get_target().raw(), &knob);
    EXPECT_EQ(fader(0).get_outgoing_route(0)->get_expression(), "1 - x");
    EXPECT_EQ(fader(1).outgoing_route_count() + fader(2).incoming_route_count(), 0u);
    ASSERT_EQ(set->patch_count(), 1);
    g_trackmanager->load_patch(set->get_patch(0).raw(), &track(1));
    qel_layer* played = track(1).get_layer(0).raw();
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(fader(1).outgoing_route_count(), 1u);
    fader(1).set_value(0.5f);
    fader(1).update();
    EXPECT_FLOAT_EQ(played->opacity.get_value(), 0.25f);

    // A layer's routes stay with it when a set loads over it.
    live = track(0).add_layer(colour_clip({255, 0, 0}), 0).raw();
    ASSERT_NE(live, nullptr);
    connect_with_formula(fader(0), live->scale_xy, "x");
    connect_with_formula(live->opacity, fader(2), "x / 4");
    ASSERT_TRUE(set->load("layers.qes"));
    EXPECT_EQ(live->scale_xy.incoming_route_count(), 1u);
    EXPECT_EQ(live->opacity.outgoing_route_count(), 1u);
    EXPECT_EQ(fader(0).outgoing_route_count(), 2u) << "the knob's and the layer's";
}

TEST_F(SetTest, TheReaderTakesWhatItNeedsAndSkipsTheRest)
{
    tracks_and_render(2);
    struct tolerance_case {
        const char* what;
        const char* text;
        int patches;
        float track0, track1;  // the tracks' values afterwards
    };
    // Track values come from a saved set so that the elements are the
    // tracks' own.
    track(0).set_fader_and_value(0.25f);
    track(1).set_fader_and_value(0.75f);
    ASSERT_TRUE(set->save("env.qes"));
    TiXmlDocument saved;
    ASSERT_EQ(qel_load_document(saved, "env.qes"), qel_load_status::loaded);
    TiXmlElement* env = saved.RootElement()->FirstChildElement("Environment");
    TiXmlElement* t0 = env->FirstChildElement("Tracks")->FirstChildElement("Track");
    const std::string track0 = qel_document_text([&] { TiXmlDocument d; d.InsertEndChild(*t0); return d; }());
    const std::string track1 =
        qel_document_text([&] { TiXmlDocument d; d.InsertEndChild(*t0->NextSiblingElement()); return d; }());
    std::string renamed1 = track1;
    renamed1.replace(renamed1.find("<Track"), 6, "<Other");
    renamed1.replace(renamed1.rfind("</Track>"), 8, "</Other>");
    const std::string patch = "<QelvarothPatch_V2_0 title=\"t\"/>";
    const tolerance_case cases[] = {
        {"content before the root and unknown children are skipped", nullptr, 1, 0.25f, 0.75f},
        {"a second tracks element after another name is still the next track", nullptr, 1, 0.25f, 0.75f},
        {"three track elements for two tracks: the first two", nullptr, 1, 0.25f, 0.75f},
        {"one track element: track 0 only", nullptr, 1, 0.25f, 0.0f},
        {"no patch: the environment still applies", nullptr, 0, 0.25f, 0.75f},
    };
    const std::string texts[] = {
        "<Other/><QelvarothSet_V2_0><Junk/><Environment><Tracks>" + track0 + track1 + "</Tracks></Environment>" +
            patch + "<Junk/></QelvarothSet_V2_0>",
        "<QelvarothSet_V2_0><Environment><Tracks><Lead/>" + track0 + renamed1 + "</Tracks></Environment>" + patch +
            "</QelvarothSet_V2_0>",
        "<QelvarothSet_V2_0><Environment><Tracks>" + track0 + track1 + track1 + "</Tracks></Environment>" + patch +
            "</QelvarothSet_V2_0>",
        "<QelvarothSet_V2_0><Environment><Tracks>" + track0 + "</Tracks></Environment>" + patch +
            "</QelvarothSet_V2_0>",
        "<QelvarothSet_V2_0><Environment><Tracks>" + track0 + track1 + "</Tracks></Environment></QelvarothSet_V2_0>",
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const tolerance_case& k = cases[c];
        make_set();
        track(0).set_fader_and_value(0.0f);
        track(1).set_fader_and_value(0.0f);
        write_text("t.qes", texts[c]);
        qel_report_capture reports;
        EXPECT_TRUE(set->load("t.qes")) << k.what;
        EXPECT_EQ(set->patch_count(), k.patches) << k.what;
        EXPECT_NEAR(track(0).get_value(), k.track0, 1e-4) << k.what;
        EXPECT_NEAR(track(1).get_value(), k.track1, 1e-4) << k.what;
    }
}

TEST_F(SetTest, AFileThatIsNoSetLeavesSetBindingAndTitleAsTheyWere)
{
    fill(3);
    set->answer = "bound.qes";
    ASSERT_TRUE(set->qel_filesaveable::save(false));
    ASSERT_FALSE(set->is_unbound());
    const std::string before = read_text("bound.qes");
    write_text("text.qes", "this is not XML <<<");
    write_text("root.qes", "<SomethingElse><QelvarothPatch_V2_0/></SomethingElse>");
    std::string deep = "<QelvarothSet_V2_0>";
    for (int i = 0; i < 300; ++i)
        deep += "<QelvarothPatch_V2_0>";
    write_text("deep.qes", deep);
    struct bad_case {
        const char* file;
        const char* report;
    };
    const bad_case cases[] = {
        {"text.qes", "Could not load set text.qes: it is no set file (not an XML document)"},
        {"deep.qes", "Could not load set deep.qes: its elements nest more than 256 levels deep"},
        {"root.qes", "Could not load set root.qes: no QelvarothSet_V2_0 element in it, maybe a wrong version?"},
    };
    for (const bad_case& k : cases) {
        for (int way = 0; way < 3; ++way) {
            titles.clear();
            qel_report_capture reports;
            set->answer = k.file;
            const bool loaded = way == 0 ? set->load_replacing(k.file) : way == 1 ? set->load_with_dialog()
                                                                                : set->load(k.file);
            EXPECT_FALSE(loaded) << k.file << " way " << way;
            ASSERT_FALSE(reports.lines().empty()) << k.file;
            EXPECT_EQ(reports.lines()[0].rfind(k.report, 0), 0u) << reports.lines()[0];
            EXPECT_EQ(titles_in_order(), (std::vector<std::string>{"p0", "p1", "p2"})) << k.file << " way " << way;
            EXPECT_TRUE(titles.empty()) << "the title stays";
            EXPECT_EQ(set->get_current_file(), "bound.qes");
            EXPECT_FALSE(set->is_unbound());
        }
    }
    set->answer.clear();
    ASSERT_TRUE(set->qel_filesaveable::save(false));
    EXPECT_EQ(read_text("bound.qes"), before) << "Save Set writes the old set again";
    set->answer.clear();
    EXPECT_FALSE(set->load_with_dialog()) << "cancelled";
    EXPECT_EQ(set->patch_count(), 3);
}

// Load Set and a dropped set file show the file they read, unchanged:
// the set is then the file's, whether the file brought patches or none.
TEST_F(SetTest, AReplacingLoadShowsItsFileUnchanged)
{
    fill(2);
    ASSERT_TRUE(set->save("two.qes"));
    write_text("none.qes", "<QelvarothSet_V2_0><Environment/></QelvarothSet_V2_0>");
    std::vector<std::string> shown;
    qel_show_room_hooks().set_current_file = [&](const std::string& f) { shown.push_back("file " + f); };
    qel_show_room_hooks().update_title = [&](bool saved) { shown.push_back(saved ? "saved" : "changed"); };
    const struct {
        const char* file;
        bool dialog;
        std::vector<std::string> ending;
    } rows[] = {
        {"two.qes", true, {"saved", "file two.qes"}},
        {"two.qes", false, {"saved", "file two.qes"}},
        {"none.qes", true, {"saved", "file none.qes"}},
        {"none.qes", false, {"saved", "file none.qes"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.file) + (r.dialog ? " through Load Set" : " dropped"));
        fill(1);  // a change before the load
        shown.clear();
        set->answer = r.file;
        ASSERT_TRUE(r.dialog ? set->load_with_dialog() : set->load_replacing(r.file));
        ASSERT_GE(shown.size(), r.ending.size());
        EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<long>(r.ending.size()), shown.end()), r.ending)
            << ::testing::PrintToString(shown);
    }
}

TEST_F(SetTest, ImportAppendsAndKeepsTheSetsOwnFile)
{
    fill(3);
    ASSERT_TRUE(set->save("three.qes"));
    make_set();
    fill(4);
    set->answer = "own.qes";
    ASSERT_TRUE(set->qel_filesaveable::save(false));
    set->answer = "three.qes";
    set->import();
    ASSERT_EQ(set->patch_count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(set->get_patch(i)->get_number(), i);
    EXPECT_EQ(set->get_current_file(), "own.qes");
    set->answer.clear();
    ASSERT_TRUE(set->qel_filesaveable::save(false));
    EXPECT_EQ(tree_of("three.qes").find("p3"), std::string::npos) << "the imported file is not written";
    EXPECT_NE(tree_of("own.qes").find("title=p3"), std::string::npos);
}

TEST_F(SetTest, AWriteThatFailsIsReportedWithPathAndReason)
{
    fill(1);
    qel_report_capture reports;
    EXPECT_FALSE(set->save("missing/set.qes"));
    ASSERT_FALSE(reports.lines().empty());
    EXPECT_EQ(reports.lines()[0].rfind("Cannot save set missing/set.qes: ", 0), 0u) << reports.lines()[0];
    EXPECT_GT(reports.lines()[0].size(), std::string("Cannot save set missing/set.qes: ").size()) << "with a reason";
}

// A damaged last set in a folder that cannot be written stays where it is,
// and the report says why it could not be kept aside.
TEST_F(SetTest, ADamagedLastSetThatCannotBeKeptAsideSaysWhy)
{
    qel_test_small_disk disk("readonly", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    write_text("readonly/.lastset.qes", "<QelvarothSet_V2_0><broken");
    ASSERT_TRUE(disk.make_read_only());
    qel_chdir_scope cwd("readonly");
    make_set();
    qel_report_capture reports;
    set->load_default_set();
    ASSERT_EQ(reports.lines().size(), 2u) << ::testing::PrintToString(reports.lines());
    EXPECT_EQ(reports.lines()[1], "The last set could not be kept aside: cannot create .lastset.qes.damaged-1 (" +
                                      std::string(std::strerror(EROFS)) + ")");
    EXPECT_EQ(read_text(".lastset.qes"), "<QelvarothSet_V2_0><broken");
}

TEST_F(SetTest, TheLastSetIsWrittenAtQuitAndADamagedOneIsKeptAside)
{
    fill(2);
    set->save_last_set();
    ASSERT_TRUE(std::filesystem::exists(".lastset.qes"));
    make_set();
    {
        qel_report_capture reports;
        set->load_default_set();
        EXPECT_TRUE(reports.lines().empty());
    }
    EXPECT_EQ(titles_in_order(), (std::vector<std::string>{"p0", "p1"}));
    EXPECT_TRUE(set->is_unbound()) << "the last set binds nothing";
    EXPECT_EQ(set->undo_count(), 0u) << "start-up is no change to undo";

    write_text(".lastset.qes", "<QelvarothSet_V2_0><broken");
    make_set();
    qel_report_capture reports;
    set->load_default_set();
    EXPECT_EQ(set->patch_count(), 0);
    ASSERT_FALSE(reports.lines().empty());
    EXPECT_EQ(reports.lines()[0].rfind("Could not load set .lastset.qes: ", 0), 0u) << reports.lines()[0];
    EXPECT_FALSE(std::filesystem::exists(".lastset.qes"));
    EXPECT_EQ(read_text(".lastset.qes.damaged-1"), "<QelvarothSet_V2_0><broken");

    std::filesystem::remove(".lastset.qes");
    make_set();
    qel_report_capture silent;
    set->load_default_set();
    EXPECT_TRUE(silent.lines().empty()) << "a missing last set is silent";
}

// A restart brings back what the quit left: the faders and wipe modes the
// last set holds and, on the tracks, the patch that was loaded there last,
// on the track it went onto however it came there (played by the set, chosen
// by "/qel/set", dropped on either track's picture, a patch of two tracks
// as it lay; on the track it was taken on when the next start has fewer
// tracks), or nothing when none was. A patch only stepped to (next,
// previous, first), one whose set another load replaced, or one played
// while the last set was not being kept is not on the tracks. No fade runs
// over the saved faders or the layers, which show at their stored opacity,
// and a start and a quit with nothing done between them write the same last
// set again, start after start.
TEST_F(SetTest, ARestartBringsBackWhatTheQuitLeftOnTheTracks)
{
    struct restart_case {
        const char* what;
        std::function<void()> before_quit;
        std::vector<int> track_slots[2];  // the occupied slots of tracks 1 and 2 after a start
        int on_tracks;                    // the patch the set knows there, -1 none
        int tracks_at_quit = 2;           // each start has two
    };
    const auto play_on = [this](int patch, int track_index) {
        g_trackmanager->set_active_track(static_cast<unsigned>(track_index));
        g_trackmanager->load_patch(set->get_patch(patch).raw(), &track(track_index));
    };
    // Let go over a track's picture, whichever track is active.
    const auto drop_on = [this](int patch, int track_index, int active) {
        g_trackmanager->set_active_track(static_cast<unsigned>(active));
        g_widgetreg->drop_target = qel_ptr<qel_widget>(&track(track_index));
        qel_mouse_event release;
        release.kind = qel_mouse_release;
        set->get_patch(patch)->handle_mouse_event(release);
    };
    const auto keep_last_set = [this](bool keep) {
        settings().set_int(qel_startup_settings::set_path, qel_startup_settings::set_type_key, keep ? 1 : 0);
    };
    // The quit: the tracks' faders and wipe modes as the start must find
    // them, then the last set (when it is kept).
    int saved_wipe = -1;
    const auto quit = [&] {
        const std::vector<std::string>& wipes = g_trackmanager->wipe_mode_names();
        ASSERT_GE(wipes.size(), 2u);
        const std::string patch_wipe = set->get_patch(0)->get_fade_in_mode();
        const std::string other_wipe = wipes[0] == patch_wipe ? wipes[1] : wipes[0];
        track(0).set_value(0.25f);
        track(1).set_value(0.75f);
        track(1).set_wipe_mode_by_text(other_wipe);
        saved_wipe = track(1).get_wipe_mode();
        set->save_last_set();
    };
    const restart_case cases[] = {
        {"no patch played", [] {}, {{}, {}}, -1},
        {"a patch stepped to, not played", [this] { set->step_next(); }, {{}, {}}, -1},
        {"patch 0 played on track 2, then patch 1 stepped to",
         [&] {
             play_on(0, 1);
             set->step_next();
         },
         {{}, {0}},
         0},
        {"patch 1 played on track 1", [&] { play_on(1, 0); }, {{1}, {}}, 1},
        {"patch 1 played on track 2, then first", [&] {
             play_on(1, 1);
             set->go_first();
         },
         {{}, {1}}, 1},
        {"patch 1 played on track 1, then previous", [&] {
             play_on(1, 0);
             set->step_prev();
         },
         {{1}, {}}, 1},
        {"patch 1 played, then the set loaded again over it",
         [&] {
             play_on(1, 0);
             ASSERT_TRUE(set->save("mine.qes"));
             ASSERT_TRUE(set->load_replacing("mine.qes"));
         },
         {{}, {}},
         -1},
        {"patch 0 dropped on track 2 while track 1 is active", [&] { drop_on(0, 1, 0); }, {{}, {0}}, 0},
        {"patch 0 dropped on track 1 while track 2 is active", [&] { drop_on(0, 0, 1); }, {{0}, {}}, 0},
        {"patch 2 of two tracks dropped on track 1 while track 2 is active", [&] { drop_on(2, 0, 1); },
         {{2}, {3}}, 2},
        {"patch 2 of two tracks played by the set's play button onto track 2",
         [&] {
             g_trackmanager->set_active_track(0);
             set->step_next();
             set->step_next();
             set->play_next();
         },
         {{3}, {2}}, 2},
        {"patch 1 chosen by \"/qel/set\" with track 2 active",
         [&] {
             g_trackmanager->set_active_track(1);
             qel_osc_argument number;
             number.type = 'i';
             number.i = 2;
             frame_at(1000);
             ASSERT_TRUE(set->handle_osc_message({number}, ""));
             frame_at(1100);
         },
         {{}, {1}}, 1},
        {"patch 0 on track 2 at a quit, then patch 1 played while the last set is not kept",
         [&] {
             play_on(0, 1);
             quit();
             keep_last_set(false);
             play_on(1, 0);
         },
         {{}, {0}}, 0},
        // The track it was played onto is gone: it comes back on the track
        // it was taken on, as a patch of unknown track does.
        {"patch 0 played on track 3, and the next start has two tracks", [&] { play_on(0, 2); }, {{0}, {}}, 0, 3},
    };
    // The opacity each stored layer has, by its slot (one slot per layer
    // over all patches).
    const std::map<int, float> stored_opacity = {{0, 0.9f}, {1, 0.6f}, {2, 0.5f}, {3, 0.7f}};
    for (const restart_case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(".lastset.qes");
        keep_last_set(true);
        tracks_and_render(k.tracks_at_quit);
        make_set();
        // Two patches of one track each, with the default 2 s fade-in: a
        // layer in slot 0, then one in slot 1; then one of two tracks, taken
        // with track 2 active: its slot 2 layer, then track 1's in slot 3.
        for (int slot : {0, 1}) {
            qel_layer* layer = track(0).add_layer(colour_clip({255, 0, 0}), slot).raw();
            ASSERT_NE(layer, nullptr);
            layer->opacity.set_value(stored_opacity.at(slot));
            auto patch = std::make_unique<qel_patch>();
            ASSERT_GT(patch->get_fade_in_time(), 10);
            g_trackmanager->set_active_track(0);
            g_trackmanager->store_tracks_in_patch(patch.get(), 1);
            set->add_patch(std::move(patch));
            track(0).release_all_layers();
        }
        for (const auto& [t, slot] : {std::pair{1, 2}, std::pair{0, 3}})
            track(t).add_layer(colour_clip({0, 0, 255}), slot)->opacity.set_value(stored_opacity.at(slot));
        auto two = std::make_unique<qel_patch>();
        g_trackmanager->set_active_track(1);
        g_trackmanager->store_tracks_in_patch(two.get(), 2);
        set->add_patch(std::move(two));
        track(0).release_all_layers();
        track(1).release_all_layers();
        g_trackmanager->set_active_track(0);

        k.before_quit();
        quit();
        const int wipe_at_quit = saved_wipe;
        std::string saved = tree_of(".lastset.qes");
        // The next start reads the last set.
        keep_last_set(true);

        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            tracks_and_render(2);
            make_set();
            qel_starting_up = true;
            set->load_default_set();
            qel_starting_up = false;
            frame_at(10000 * start);
            frame_at(10000 * start + 20);
            for (int t = 0; t < 2; ++t) {
                EXPECT_EQ(occupied(track(t)), k.track_slots[t]) << "track " << t + 1;
                EXPECT_FALSE(track(t).get_tween().is_running()) << "no fade on track " << t + 1;
                for (int slot : occupied(track(t))) {
                    qel_layer* layer = track(t).get_layer(slot).raw();
                    EXPECT_FALSE(layer->opacity.has_tween() && layer->opacity.get_tween().is_running())
                        << "no fade-in of the layer in slot " << slot;
                    EXPECT_FLOAT_EQ(layer->opacity.qel_widget::get_value(), stored_opacity.at(slot))
                        << "slot " << slot;
                }
            }
            EXPECT_FLOAT_EQ(track(0).get_value(), 0.25f);
            EXPECT_FLOAT_EQ(track(1).get_value(), 0.75f);
            EXPECT_EQ(track(1).get_wipe_mode(), wipe_at_quit);
            const qel_patch* there = set->on_tracks().raw();
            EXPECT_EQ(there ? there->get_number() : -1, k.on_tracks);
            set->save_last_set();
            // Fewer tracks than at the quit write fewer: from then on, too,
            // a start and a quit change nothing.
            if (start == 1 && k.tracks_at_quit != 2)
                saved = tree_of(".lastset.qes");
            EXPECT_EQ(tree_of(".lastset.qes"), saved) << "a start and a quit change nothing";
        }
    }
}

// Undo, Redo, a replacement and an import rebuild or swap the set's patch
// widgets; the patch current and the patch on the tracks (with its track)
// go over to the patch that stands for each now, so the quit names it and
// the next start plays it. Only a patch that left the set (deleted, or made
// by the step undone) leaves nothing on the tracks, until an Undo brings it
// back. Four patches of one track, "p0" to "p3", each a layer in the slot
// of its number; a snapshot over the playing patch also holds a layer put
// in slot 5 after it played; an imported patch "i0" holds slot 6.
TEST_F(SetTest, WhatStandsForThePatchOnTheTracksComesBackAfterUndoRedoReplaceAndImport)
{
    struct record_case {
        const char* what;
        std::function<void()> steps;
        const char* current;    // title, "" none
        const char* on_tracks;  // title, "" none
        int start_patch;        // what the quit writes (-1 none)
        int start_track;
        std::vector<int> track_slots[2];  // the occupied slots of tracks 1 and 2 after a start
    };
    const auto keep_last_set = [this] {
        settings().set_int(qel_startup_settings::set_path, qel_startup_settings::set_type_key, 1);
    };
    keep_last_set();
    {
        tracks_and_render(2);
        make_set();
        track(0).add_layer(colour_clip({0, 255, 0}), 6);
        auto imported = std::make_unique<qel_patch>();
        imported->title.set_text("i0");
        g_trackmanager->store_tracks_in_patch(imported.get(), 1);
        set->add_patch(std::move(imported));
        track(0).release_all_layers();
        ASSERT_TRUE(set->save("more.qes"));
    }
    const auto play = [this](int patch, int track_index) {
        g_trackmanager->set_active_track(static_cast<unsigned>(track_index));
        g_trackmanager->load_patch(set->get_patch(patch).raw(), &track(track_index));
    };
    // "Make Snapshot:" of the active track, over patch n.
    const auto replace = [this](int n) {
        qel_set::ask_replace = [n](int, int) { return qel_replace_answer{true, true, n}; };
        set->create_patch(1);
        set->draw();
    };
    // Patch 1 played, a layer put on the track the snapshot is then taken
    // of (beside it, or on the other track), and a snapshot over patch 1.
    const auto replace_playing = [&, this](int track_index, int taken_on) {
        play(1, track_index);
        g_trackmanager->set_active_track(static_cast<unsigned>(taken_on));
        track(taken_on).add_layer(colour_clip({0, 0, 255}), 5);
        replace(1);
    };
    const auto remove = [this](int n) {
        set->delete_patch_later(set->get_patch(n).raw());
        set->draw();
    };
    const auto import = [this] {
        set->answer = "more.qes";
        set->import();
    };
    const record_case cases[] = {
        {"p1 played on track 2, p0 moved onto p3, undone",
         [&] {
             play(1, 1);
             set->move_patch_before(set->get_patch(0).raw(), set->get_patch(3).raw());
             set->undo();
         },
         "p1", "p1", 1, 1, {{}, {1}}},
        {"the same move undone and redone",
         [&] {
             play(1, 1);
             set->move_patch_before(set->get_patch(0).raw(), set->get_patch(3).raw());
             set->undo();
             set->redo();
         },
         "p1", "p1", 0, 1, {{}, {1}}},
        {"p1 played on track 1, a set imported, undone",
         [&] {
             play(1, 0);
             import();
             set->undo();
         },
         "p1", "p1", 1, 0, {{1}, {}}},
        {"p1 played on track 1, a set imported, its patch played, the import undone",
         [&] {
             play(1, 0);
             import();
             play(4, 0);
             set->undo();
         },
         "", "", -1, -1, {{}, {}}},
        {"p1 played on track 2, a snapshot over p3", [&] {
             play(1, 1);
             replace(3);
         },
         "p3", "p1", 1, 1, {{}, {1}}},
        {"p1 played on track 2, a snapshot over p3, undone",
         [&] {
             play(1, 1);
             replace(3);
             set->undo();
         },
         "p3", "p1", 1, 1, {{}, {1}}},
        {"p1 played on track 1, a snapshot over p1", [&] { replace_playing(0, 0); }, "p1", "p1", 1, 0, {{1, 5}, {}}},
        {"p1 played on track 2, a snapshot over p1", [&] { replace_playing(1, 1); }, "p1", "p1", 1, 1, {{}, {1, 5}}},
        {"p1 played on track 1, a snapshot over p1, undone",
         [&] {
             replace_playing(0, 0);
             set->undo();
         },
         "p1", "p1", 1, 0, {{1}, {}}},
        {"p1 played on track 1, a snapshot over p1, undone and redone",
         [&] {
             replace_playing(0, 0);
             set->undo();
             set->redo();
         },
         "p1", "p1", 1, 0, {{1, 5}, {}}},
        // The snapshot holds track 1, so it comes back there, not on the
        // track p1 was played onto; Undo puts p1 back on its own.
        {"p1 played on track 2, a snapshot of track 1 over p1", [&] { replace_playing(1, 0); }, "p1", "p1", 1, 0,
         {{5}, {}}},
        {"p1 played on track 2, a snapshot of track 1 over p1, undone",
         [&] {
             replace_playing(1, 0);
             set->undo();
         },
         "p1", "p1", 1, 1, {{}, {1}}},
        {"p1 played on track 2, a snapshot of track 1 over p1, undone and redone",
         [&] {
             replace_playing(1, 0);
             set->undo();
             set->redo();
         },
         "p1", "p1", 1, 0, {{5}, {}}},
        {"p1 played on track 1, p0 deleted", [&] {
             play(1, 0);
             remove(0);
         },
         "p1", "p1", 0, 0, {{1}, {}}},
        {"p1 played on track 1, p0 deleted, undone",
         [&] {
             play(1, 0);
             remove(0);
             set->undo();
         },
         "p1", "p1", 1, 0, {{1}, {}}},
        {"p1 played on track 2 and deleted", [&] {
             play(1, 1);
             remove(1);
         },
         "", "", -1, -1, {{}, {}}},
        {"p1 played on track 2, deleted, undone",
         [&] {
             play(1, 1);
             remove(1);
             set->undo();
         },
         "p1", "p1", 1, 1, {{}, {1}}},
    };
    const auto title = [](const qel_ptr<qel_patch>& p) { return p ? p->title.get_text() : std::string(); };
    for (const record_case& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(".lastset.qes");
        tracks_and_render(2);
        make_set();
        for (int slot = 0; slot < 4; ++slot) {
            track(0).add_layer(colour_clip({255, 0, 0}), slot);
            auto patch = std::make_unique<qel_patch>();
            patch->title.set_text("p" + std::to_string(slot));
            g_trackmanager->set_active_track(0);
            g_trackmanager->store_tracks_in_patch(patch.get(), 1);
            set->add_patch(std::move(patch));
            track(0).release_all_layers();
        }
        k.steps();
        set->draw();
        EXPECT_EQ(title(set->get_current_patch()), k.current);
        EXPECT_EQ(title(set->on_tracks()), k.on_tracks);
        set->save_last_set();
        EXPECT_EQ(settings().get_int(qel_startup_settings::set_path, "startpatch", -2), k.start_patch);
        EXPECT_EQ(settings().get_int(qel_startup_settings::set_path, "startpatchtrack", -2), k.start_track);

        tracks_and_render(2);
        make_set();
        qel_starting_up = true;
        set->load_default_set();
        qel_starting_up = false;
        frame_at(10000);
        frame_at(10020);
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(occupied(track(t)), k.track_slots[t]) << "track " << t + 1 << " at the next start";
        EXPECT_EQ(title(set->on_tracks()), k.on_tracks) << "at the next start";
    }
}

namespace {
// A snapshot of a patch's layers, as a new patch or over the patch itself.
struct snapshot_case {
    const char* what;
    qel_replace_answer answer;
    size_t patches;  // in the saved set
};
const snapshot_case snapshot_cases[] = {
    {"a new patch", {true, false, 0}, 2},
    {"put over the patch it came from", {true, true, 0}, 1},
};
}  // namespace

// A layer whose movie was away when its patch played stands without media.
// A snapshot of it, new or put over the patch it came from, names the movie
// with the clip's settings as that patch did; once the movie is back, the
// snapshot read from the saved set plays it again as it was.
TEST_F(SetTest, ASnapshotOfALayerWhoseMovieIsAwayKeepsTheMovieForWhenItIsBack)
{
    const std::filesystem::path made = qel_test_movie("mpeg4.avi");
    ASSERT_FALSE(made.empty());
    const std::filesystem::path movie = std::filesystem::absolute("grey.avi");
    const std::filesystem::path away = std::filesystem::absolute("grey-away.avi");
    std::filesystem::copy_file(made, movie);

    // The patch as the program takes it: the movie between keys, in
    // oneshot, standing still; two effects, half volume on channel 2, the
    // cascading fade off.
    tracks_and_render(2);
    make_set();
    test_clip* clip = new_clip(manager->open_media(movie.string()));
    ASSERT_NE(clip->get_media(), nullptr);
    clip->keyin().set_value(0.25f);
    clip->keyout().set_value(0.75f);
    clip->mode().set_value(2.0f / 6.0f);
    clip->speed().set_value(0.5f);
    clip->position().set_value(0.5f);
    clip->set_effect_list({qel_clip::no_effect, "x"});
    clip->set_audio_volume_setting(0.5);
    clip->set_audio_channel(1);
    clip->cascading_fade().set_value(0.0f);
    ASSERT_NE(track(0).add_layer(clip, 0).raw(), nullptr);
    auto taken = std::make_unique<qel_patch>();
    g_trackmanager->set_active_track(0);
    g_trackmanager->store_tracks_in_patch(taken.get(), 1);
    set->add_patch(std::move(taken));
    ASSERT_TRUE(set->save("show.qes"));
    const std::vector<std::string> stored = patch_clips_of("show.qes");
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_NE(stored[0].find("movie=" + movie.string()), std::string::npos) << stored[0];
    ASSERT_NE(stored[0].find("standingPosition="), std::string::npos) << stored[0];

    for (const snapshot_case& k : snapshot_cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::rename(movie, away);
        tracks_and_render(2);
        make_set();
        {
            qel_report_capture reports;
            ASSERT_TRUE(set->load("show.qes"));
            g_trackmanager->load_patch(set->get_patch(0).raw(), &track(0));
            EXPECT_TRUE(std::any_of(reports.lines().begin(), reports.lines().end(), [&](const std::string& l) {
                return l.find("not opening " + movie.string()) != std::string::npos;
            }));
        }
        qel_layer* standing = track(0).get_layer(0).raw();
        ASSERT_NE(standing, nullptr);
        ASSERT_NE(standing->get_clip().raw(), nullptr);
        EXPECT_EQ(standing->get_clip()->get_media(), nullptr) << "the movie is away";
        ASSERT_NO_FATAL_FAILURE(snapshot_and_save(k.answer, "snap.qes"));
        EXPECT_EQ(patch_clips_of("snap.qes"), std::vector<std::string>(k.patches, stored[0]));

        // The movie back: the snapshot, last in the set, plays it again.
        std::filesystem::rename(away, movie);
        tracks_and_render(2);
        make_set();
        ASSERT_TRUE(set->load("snap.qes"));
        g_trackmanager->load_patch(set->get_patch(set->patch_count() - 1).raw(), &track(0));
        qel_layer* back = track(0).get_layer(0).raw();
        ASSERT_NE(back, nullptr);
        qel_clip* again = back->get_clip().raw();
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again->get_media(), nullptr);
        EXPECT_EQ(again->get_media()->media_file, movie.string());
        EXPECT_FLOAT_EQ(again->keyin().get_value(), 0.25f);
        EXPECT_FLOAT_EQ(again->keyout().get_value(), 0.75f);
        EXPECT_EQ(again->get_mode_name(), "oneshot");
        EXPECT_EQ(again->get_speed(), 0.0f);
        EXPECT_FLOAT_EQ(again->position().get_value(), 0.5f) << "standing where it stood";
        EXPECT_EQ(again->get_effect_list(), (std::vector<std::string>{qel_clip::no_effect, "x"}));
        EXPECT_DOUBLE_EQ(again->get_audio_volume_setting(), 0.5);
        EXPECT_EQ(again->get_audio_channel_setting(), 1);
        EXPECT_FLOAT_EQ(again->cascading_fade().qel_widget::get_value(), 0.0f);
        tracks_and_render(2);
    }
}

// A layer's effect whose pack was missing when its patch played has no
// controls to hold its values. A snapshot of the layer, new or put over the
// patch it came from, writes the effect with its values where the patch had
// it in the chain, as the patch did, so the pack put back finds them.
TEST_F(SetTest, ASnapshotOfALayerWhoseEffectPackIsMissingKeepsTheEffectsValues)
{
    tracks_and_render(2);
    make_set();
    test_clip* clip = new_clip(nullptr);
    clip->set_effect_list({qel_clip::no_effect, "gone", "away"});
    ASSERT_NE(track(0).add_layer(clip, 0).raw(), nullptr);
    auto taken = std::make_unique<qel_patch>();
    g_trackmanager->set_active_track(0);
    g_trackmanager->store_tracks_in_patch(taken.get(), 1);
    set->add_patch(std::move(taken));
    ASSERT_TRUE(set->save("show.qes"));
    // The values the effects' packs wrote when they were there.
    {
        TiXmlDocument doc;
        ASSERT_EQ(qel_load_document(doc, "show.qes"), qel_load_status::loaded);
        TiXmlElement* patch = doc.RootElement()->FirstChildElement("QelvarothPatch_V2_0");
        TiXmlElement* track_element = patch ? patch->FirstChildElement("Track") : nullptr;
        TiXmlElement* c = track_element ? track_element->FirstChildElement("Clip") : nullptr;
        TiXmlElement* batch = c ? c->FirstChildElement("fxbatch") : nullptr;
        ASSERT_NE(batch, nullptr);
        int written = 0;
        for (TiXmlElement* fx = batch->FirstChildElement("fx"); fx; fx = fx->NextSiblingElement("fx")) {
            const std::string name = fx->Attribute("name");
            if (name == qel_clip::no_effect)
                continue;
            TiXmlElement slider("slider");
            slider.SetAttribute("value", name == "gone" ? "0.7" : "0.2");
            fx->InsertEndChild(slider);
            fx->InsertEndChild(slider);
            ++written;
        }
        ASSERT_EQ(written, 2);
        ASSERT_TRUE(doc.SaveFile("show.qes"));
    }
    const std::vector<std::string> stored = patch_clips_of("show.qes");
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_NE(stored[0].find("fx name=gone\n      slider value=0.7\n      slider value=0.7\n"), std::string::npos)
        << stored[0];

    for (const snapshot_case& k : snapshot_cases) {
        SCOPED_TRACE(k.what);
        tracks_and_render(2);
        make_set();
        ASSERT_TRUE(set->load("show.qes"));
        g_trackmanager->load_patch(set->get_patch(0).raw(), &track(0));
        qel_layer* standing = track(0).get_layer(0).raw();
        ASSERT_NE(standing, nullptr);
        ASSERT_NE(standing->get_clip().raw(), nullptr);
        EXPECT_EQ(standing->get_clip()->get_effect_list(),
                  (std::vector<std::string>{qel_clip::no_effect, "gone", "away"}));
        ASSERT_NO_FATAL_FAILURE(snapshot_and_save(k.answer, "snap.qes"));
        EXPECT_EQ(patch_clips_of("snap.qes"), std::vector<std::string>(k.patches, stored[0]));
        tracks_and_render(2);
    }
}
