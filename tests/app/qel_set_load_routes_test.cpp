// Every way the main window loads a set over a running show leaves the
// tracks' faders with exactly the routes of the loaded file: the menu's
// Load Set, a showfile, a packed show (File > Load), the set a remote
// "load_showfile" names, and New Set, which leaves none; a loaded route
// shows its label box as it was saved. Every way, the last set at start
// included, brings each fader and each layer's slider back at the value its
// file holds, whatever routes, crossfade and chains link them, and the OSC
// mirror sends that value once; while a fader or slider that a route carries
// on is dragged, the mirror sends the routed control only the values the
// route gives it.
#include "mixer/qel_patch_fixture.h"

#include "app/qelFrame.h"
#include "app/qel_menu_frame_fixture.h"
#include "app/qel_showfile.h"
#include "control/qel_control_globals.h"
#include "control/qel_osc.h"
#include "core/qel_filesaveable.h"
#include "core/qel_xml.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_hooks.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc_wire.h"
#include "support/qel_test_zip.h"
#include "widgets/qel_route.h"

#include <gtest/gtest.h>
#include <osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {
using route_list = std::set<std::string>;

// "from -> to: formula" for one route.
std::string describe(const qel_route& r)
{
    const std::string from = r.get_source() ? r.get_source()->get_address() : "?";
    const std::string to = r.get_target() ? r.get_target()->get_address() : "?";
    return from + " -> " + to + ": " + r.get_expression();
}

// The "Route" elements below the environment's tracks of a set file.
route_list routes_in_file(const std::string& path)
{
    route_list out;
    TiXmlDocument doc;
    if (qel_load_document(doc, path) != qel_load_status::loaded)
        return {"unreadable"};
    const TiXmlElement* root = doc.RootElement();
    const TiXmlElement* env = root ? root->FirstChildElement("Environment") : nullptr;
    const TiXmlElement* tracks = env ? env->FirstChildElement("Tracks") : nullptr;
    const std::function<void(const TiXmlElement*)> walk = [&](const TiXmlElement* e) {
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            if (std::string(c->Value()) == "Route")
                out.insert(std::string(c->Attribute("from_id") ? c->Attribute("from_id") : "?") + " -> " +
                           (c->Attribute("to_id") ? c->Attribute("to_id") : "?") + ": " +
                           (c->Attribute("Function") ? c->Attribute("Function") : ""));
            walk(c);
        }
    };
    if (tracks)
        walk(tracks);
    return out;
}
}  // namespace

class SetLoadRoutes : public patch_gl_test, protected main_window_parts {
protected:
    void SetUp() override
    {
        // The whole toolkit before the base's console half, which then
        // starts nothing: started twice, the toolkit loses its first set-up.
        const bool toolkit = qel_test_toolkit_ready();
        patch_gl_test::SetUp();
        if (IsSkipped() || !gl)
            return;
        if (!toolkit)
            GTEST_SKIP() << "no display for the toolkit";
        settings().set_bool("/windows/misc/", "crossfadeonstart", false);
        make_tracks(3);
        open_main_window();
    }
    void TearDown() override
    {
        close_main_window();
        qel_filesaveable::set_file_chooser(nullptr);
        patch_gl_test::TearDown();
    }

    qel_slider& fader(int n) { return track(n).fader(); }
    void route(int from, int to, const std::string& formula)
    {
        connect_with_formula(fader(from), fader(to), formula);
    }
    // Every route that starts or ends at a track's fader.
    route_list fader_routes()
    {
        route_list out;
        for (int n = 0; n < g_trackmanager->get_track_count(); ++n) {
            for (size_t i = 0; i < fader(n).outgoing_route_count(); ++i)
                out.insert(describe(*fader(n).get_outgoing_route(static_cast<unsigned>(i))));
            for (size_t i = 0; i < fader(n).incoming_route_count(); ++i)
                out.insert(describe(*fader(n).get_incoming_route(static_cast<unsigned>(i))));
        }
        return out;
    }
    // How many of the faders' routes show their label box by themselves,
    // with no fader selected (-1 when one is).
    int boxes_shown()
    {
        int shown = 0;
        for (int n = 0; n < g_trackmanager->get_track_count(); ++n) {
            if (fader(n).is_selected())
                return -1;
            for (size_t i = 0; i < fader(n).outgoing_route_count(); ++i)
                shown += fader(n).get_outgoing_route(static_cast<unsigned>(i))->is_box_shown() ? 1 : 0;
        }
        return shown;
    }
    // A set of one empty patch with the faders' routes as the test made them.
    void save_set(const std::string& path)
    {
        if (set->patch_count() == 0)
            set->add_patch(std::make_unique<qel_patch>());
        ASSERT_TRUE(set->save(path));
    }
};

TEST_F(SetLoadRoutes, EveryWayOfLoadingASetLeavesTheFadersExactlyTheFilesRoutes)
{
    // The file's routes, and a show before the load whose routes differ:
    // one between the same faders with another formula, one the file has
    // not at all.
    // Saved with its box shown (its source selected, as a route made by
    // hand is), it comes back shown.
    route(0, 1, "1 - x");
    fader(0).set_selected(true);
    save_set("with.qes");
    fader(0).set_selected(false);
    const route_list with_routes = {"/qel/track/1/Fader -> /qel/track/2/Fader: 1 - x"};
    ASSERT_EQ(fader_routes(), with_routes);
    g_trackmanager->drop_fader_routes();
    ASSERT_EQ(fader_routes(), route_list());
    save_set("without.qes");
    ASSERT_EQ(routes_in_file("without.qes"), route_list());
    for (const char* name : {"with", "without"}) {
        qel_showfile_members members;
        members.setfile = std::string(name) + ".qes";
        ASSERT_TRUE(qel_write_showfile(std::string(name) + ".qelshowfile", members));
        ASSERT_TRUE(qel_write_zip(std::string(name) + ".qel", {{"qel_saved.qes", qel_read_text_file(members.setfile)}}));
    }
    std::string chosen;
    qel_filesaveable::set_file_chooser(
        [&](const qel_filesaveable::file_request&) { return std::optional<std::string>(chosen); });
    const auto menu = [this](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    };

    struct way {
        const char* what;
        std::function<void(const std::string& name)> load;  // name without its extension
    };
    const way ways[] = {
        {"Set > Load Set",
         [&](const std::string& n) {
             chosen = (dir.path() / (n + ".qes")).string();
             menu(qelFrame::id_load_set);
         }},
        {"File > Showfile > Load", [&](const std::string& n) { frame->open_showfile(n + ".qelshowfile", true); }},
        {"File > Load of a packed show",
         [&](const std::string& n) {
             chosen = (dir.path() / (n + ".qel")).string();
             menu(qelFrame::id_load);
         }},
        // What a remote "load_showfile" hands the main window.
        {"remote load_showfile of a set", [&](const std::string& n) { frame->open_showfile(n + ".qes"); }},
        {"remote load_showfile of a showfile",
         [&](const std::string& n) { frame->open_showfile(n + ".qelshowfile"); }},
        {"Set > New Set", [&](const std::string&) { menu(qelFrame::id_new_set); }},
    };
    for (const way& w : ways) {
        const bool new_set = std::string(w.what) == "Set > New Set";
        for (const bool file_has_routes : {true, false}) {
            if (new_set && !file_has_routes)
                continue;
            SCOPED_TRACE(std::string(w.what) + (file_has_routes ? ", a set with routes" : ", a set without"));
            g_trackmanager->drop_fader_routes();
            route(0, 1, "x");
            route(1, 2, "x / 2");
            w.load(file_has_routes ? "with" : "without");
            const route_list expected = file_has_routes && !new_set ? with_routes : route_list();
            EXPECT_EQ(fader_routes(), expected);
            EXPECT_EQ(boxes_shown(), static_cast<int>(expected.size())) << "the loaded route's box shows";
            // Save Set as writes what the tracks have now.
            ASSERT_TRUE(set->save("again.qes"));
            EXPECT_EQ(routes_in_file("again.qes"), expected);
        }
    }
}

namespace {
// The mirror's values as read back: four decimals.
constexpr float read_back = 0.00006f;

// The mirror's addresses of the tracks and of their layers' sliders (the
// clips' own are left out).
bool mixed_address(const std::string& address)
{
    return address.rfind("/qel/track/", 0) == 0 && address.find("/clip/") == std::string::npos;
}
}  // namespace

// The tracks paired for crossfading as at a default start, the OSC
// controller mirroring to a follower on this machine, and the frames of
// the running program: the poll (remote messages, then the mirror), then
// the widget pass (deferred deletions, the routes' updates, drawing) and
// the set's draw.
class SetLoadValues : public SetLoadRoutes {
protected:
    using values = std::map<std::string, float>;

    void SetUp() override
    {
        SetLoadRoutes::SetUp();
        if (IsSkipped() || !frame)
            return;
        // A layer comes in at its value at once: no fade runs after a load.
        settings().set_int("/windows/misc/", "layer_default_fadein", 0);
        own = qel_test_loopback_address();
        follower = std::make_unique<qel_udp_peer>(own);
        ASSERT_TRUE(follower->bound());
        settings().set_string("/osc/sending/", "address", own);
        settings().set_int("/osc/sending/", "port", follower->port());
        settings().set_bool("/osc/", "send", true);
        settings().set_bool("/osc/", "allow_remote_file_load", true);
        qel_osc_room_hooks() = qel_osc_hooks();
        qel_osc_room_hooks().open_showfile = [this](const std::string& path) { frame->open_showfile(path); };
        osc = std::make_unique<qel_osc>();
        g_osc = osc.get();
        // Messages are dispatched from here on; no receive thread was
        // started (the test hands them over itself).
        settings().set_bool("/osc/", "receive", true);
        // As a default start pairs them: track 2, then track 1, switched on.
        for (const int n : {1, 0}) {
            track(n).set_value(1.0f);
            g_trackmanager->toggle_crossfade(&track(n));
            track(n).set_crossfade_switch(true);
        }
        track(0).set_value(1.0f);
    }
    void TearDown() override
    {
        osc.reset();
        g_osc = nullptr;
        qel_osc_room_hooks() = qel_osc_hooks();
        follower.reset();
        SetLoadRoutes::TearDown();
    }

    // One frame; what the mirror sent in it is added to `mirrored`.
    void run_frame(bool draw_set = false)
    {
        osc->poll();
        while (const std::optional<std::string> packet = follower->receive(std::chrono::milliseconds(30)))
            for (const std::string& m : qel_osc_flatten(*packet)) {
                const size_t at = m.rfind(" f");
                if (at != std::string::npos)
                    mirrored.emplace_back(m.substr(0, at), std::strtof(m.c_str() + at + 2, nullptr));
            }
        g_widgetreg->update_and_draw();
        if (draw_set)
            set->draw();
    }
    void run_frames(int n, bool draw_set = false)
    {
        for (int i = 0; i < n; ++i)
            run_frame(draw_set);
    }
    // The values the mirror reads, of the tracks and their layers.
    static values mixed()
    {
        std::map<std::string, float> all;
        g_trackmanager->export_parameters("/qel/", all);
        values out;
        for (const auto& [address, v] : all)
            if (mixed_address(address))
                out[address] = v;
        return out;
    }
    // Every value the mirror sent to the address since `from`.
    std::vector<float> sent_to(const std::string& address, size_t from = 0) const
    {
        std::vector<float> out;
        for (size_t i = from; i < mirrored.size(); ++i)
            if (mirrored[i].first == address)
                out.push_back(mirrored[i].second);
        return out;
    }
    // A remote "load_showfile" as the poll dispatches it.
    void remote_load(const std::string& path)
    {
        const std::string bytes = qel_osc_message("/qel/master/load_showfile", {qel_osc_string(path)});
        const osc::ReceivedPacket packet(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        osc->dispatch(osc::ReceivedMessage(packet), ntohl(inet_addr(own.c_str())), 9000);
    }
    // A new set over the paired tracks, track 1 up and without layers.
    void fresh_show()
    {
        wxCommandEvent event(wxEVT_MENU, qelFrame::id_new_set);
        frame->ProcessWindowEvent(event);
        for (int s = 0; s < qel_track::slot_count; ++s)
            track(0).delete_layer_in_slot(s);
        g_trackmanager->set_active_track(0);
        fader(0).set_value(1.0f);
    }
    // Two layers of track 1, chained, with the slider values given.
    std::pair<qel_layer*, qel_layer*> chained_layers(float a_opacity, float b_opacity)
    {
        qel_layer* a = track(0).add_layer(colour_clip({255, 0, 0}), 0).raw();
        qel_layer* b = track(0).add_layer(colour_clip({0, 0, 255}), 1).raw();
        a->opacity.set_value(a_opacity);
        b->opacity.set_value(b_opacity);
        for (qel_layer* l : {a, b}) {
            l->chain_toggle.set_value(1.0f);
            track(0).set_layer_chained(l, true);
        }
        return {a, b};
    }

    std::string own;
    std::unique_ptr<qel_udp_peer> follower;
    std::unique_ptr<qel_osc> osc;
    std::vector<std::pair<std::string, float>> mirrored;
};

// Shift-drag one crossfaded track's fader onto the other's, move it, Save
// Set as; load another set, then this one: every fader stands where the
// file has it, and so do two chained layers' sliders with a route between
// them once the set's patch plays, and the mirror sends each changed value
// once and no other. Read the other way (the value of track 2 first
// applied, the crossfade then giving track 1 the rest, the route copying
// that), both tracks came back at 0 from 1 and at 0.3 from 0.7.
TEST_F(SetLoadValues, EveryWayOfLoadingASetLeavesEveryValueAsTheFileHasIt)
{
    std::string chosen;
    qel_filesaveable::set_file_chooser(
        [&](const qel_filesaveable::file_request&) { return std::optional<std::string>(chosen); });
    const auto menu = [this](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    };
    const auto load_set_by_menu = [&](const std::string& file) {
        chosen = (dir.path() / file).string();
        menu(qelFrame::id_load_set);
    };

    struct stored_show {
        const char* what;
        std::function<void()> make;  // from the tracks paired, track 1 up
        bool layers;                 // kept in the set's patch, played after the load
    };
    const stored_show shows[] = {
        {"track 1's fader routed into track 2's, track 1 at 1",
         [&] {
             route(0, 1, "1.0 * x");
             fader(0).set_value(1.0f);
         },
         false},
        {"track 1's fader routed into track 2's, track 1 at 0.7",
         [&] {
             route(0, 1, "1.0 * x");
             fader(0).set_value(0.7f);
         },
         false},
        {"track 2's fader routed into track 1's, track 2 at 0.7",
         [&] {
             route(1, 0, "1.0 * x");
             fader(1).set_value(0.7f);
         },
         false},
        {"track 1's fader routed into track 2's halved, track 1 at 0.8",
         [&] {
             route(0, 1, "x / 2");
             fader(0).set_value(0.8f);
         },
         false},
        {"two chained layers left at different opacities",
         [&] { chained_layers(0.2f, 0.8f); },
         true},
        {"two chained layers, the first one's opacity routed halved into the second's",
         [&] {
             const auto [a, b] = chained_layers(0.6f, 0.6f);
             connect_with_formula(a->opacity, b->opacity, "x / 2");
         },
         true},
        {"two chained layers, the second one's opacity routed halved into the first's",
         [&] {
             const auto [a, b] = chained_layers(0.6f, 0.6f);
             connect_with_formula(b->opacity, a->opacity, "x / 2");
         },
         true},
    };
    struct way {
        const char* what;
        std::function<void()> load;  // stored.qes and what goes with it
        bool at_start;
    };
    const way ways[] = {
        {"Set > Load Set", [&] { load_set_by_menu("stored.qes"); }, false},
        {"OSC load_showfile of the set", [&] { remote_load((dir.path() / "stored.qes").string()); }, false},
        {"OSC load_showfile of a packed show", [&] { remote_load((dir.path() / "stored.qel").string()); }, false},
        {"File > Load of a packed show",
         [&] {
             chosen = (dir.path() / "stored.qel").string();
             menu(qelFrame::id_load);
         },
         false},
        {"the last set at start",
         [&] {
             std::filesystem::copy_file("stored.qes", ".lastset.qes",
                                        std::filesystem::copy_options::overwrite_existing);
             // As a quit with the file's patch on track 1 leaves it: the
             // start puts it back there (behind the patch the set holds).
             settings().set_int("/windows/defaultset/", "startpatch", set->patch_count());
             settings().set_int("/windows/defaultset/", "startpatchtrack", 0);
             qel_starting_up = true;
             set->load_default_set();
             qel_starting_up = false;
         },
         true},
    };

    for (const stored_show& show : shows) {
        for (const way& w : ways) {
            SCOPED_TRACE(std::string(show.what) + ", loaded by " + w.what);
            // The other set: no routes, track 1 at 0.2 and track 2 at the rest.
            fresh_show();
            fader(0).set_value(0.2f);
            ASSERT_FLOAT_EQ(track(1).get_value(), 0.8f);
            save_set("other.qes");
            set->clear();

            // The show that is saved, its values as they stand a few frames on.
            show.make();
            run_frames(3);
            const values stored = mixed();
            if (show.layers) {
                auto patch = std::make_unique<qel_patch>();
                // Played, it leaves the track's fader as it is.
                patch->fade_in_time.set_int(0);
                g_trackmanager->store_tracks_in_patch(patch.get(), 1);
                set->add_patch(std::move(patch));
            }
            save_set("stored.qes");
            ASSERT_TRUE(qel_write_zip("stored.qel", {{"qel_saved.qes", qel_read_text_file("stored.qes")}}));
            if (!show.layers) {
                TiXmlDocument doc;
                ASSERT_EQ(qel_load_document(doc, "stored.qes"), qel_load_status::loaded);
                const TiXmlElement* t = doc.RootElement()->FirstChildElement("Environment")->FirstChildElement(
                    "Tracks")->FirstChildElement("Track");
                for (int n = 1; t; t = t->NextSiblingElement(), ++n) {
                    double v = -1.0;
                    t->QueryDoubleAttribute("Value", &v);
                    EXPECT_FLOAT_EQ(static_cast<float>(v), stored.at("/qel/track/" + std::to_string(n) + "/"))
                        << "the file holds track " << n << " as it stood";
                }
            }

            // The other set, its patch over the layers, and the mirror sent
            // all of it.
            load_set_by_menu("other.qes");
            for (int s = 0; s < qel_track::slot_count; ++s)
                track(0).delete_layer_in_slot(s);
            run_frames(3);
            const size_t first = mirrored.size();

            w.load();
            if (show.layers && !w.at_start)
                g_trackmanager->load_patch(set->get_patch(0).raw(), &track(0));
            run_frames(4, w.at_start);
            const values after = mixed();
            for (const auto& [address, v] : stored) {
                SCOPED_TRACE(address);
                if (after.count(address) == 0) {
                    ADD_FAILURE() << "gone after the load";
                    continue;
                }
                EXPECT_NEAR(after.at(address), v, 1e-5);
                const std::vector<float> sent = sent_to(address, first);
                // The mirror sends what differs from what it sent last.
                const std::vector<float> earlier = sent_to(address);
                const size_t sent_before = earlier.size() - sent.size();
                if (sent_before == 0 || std::abs(earlier[sent_before - 1] - v) > read_back) {
                    EXPECT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
                    if (!sent.empty()) {
                        EXPECT_NEAR(sent.back(), v, read_back);
                    }
                } else {
                    EXPECT_EQ(sent, std::vector<float>()) << "unchanged, so not sent again";
                }
            }
        }
    }
}

// Every way of loading a set leaves the window title without the changed
// mark: the set is then the file's. It comes with the first change (a new
// patch), and with Import Set, whose patches join the set's own. The title
// is kept as the program composes it: the change mark follows the last
// update, a file named anew is shown without one.
TEST_F(SetLoadValues, EveryWayOfLoadingASetLeavesTheTitleWithoutTheChangedMark)
{
    struct shown_title {
        std::string file;
        bool changed = false;
    } title;
    auto& hooks = qel_show_room_hooks();
    const auto kept = hooks;
    hooks.update_title = [&title](bool saved) { title.changed = !saved; };
    hooks.set_current_file = [&title](const std::string& file) {
        title.file = file;
        title.changed = false;
    };
    std::string chosen;
    qel_filesaveable::set_file_chooser(
        [&](const qel_filesaveable::file_request&) { return std::optional<std::string>(chosen); });
    const auto menu = [this](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    };
    set->add_patch(std::make_unique<qel_patch>());
    set->add_patch(std::make_unique<qel_patch>());
    ASSERT_TRUE(set->save("stored.qes"));
    ASSERT_TRUE(qel_write_zip("stored.qel", {{"qel_saved.qes", qel_read_text_file("stored.qes")}}));
    qel_showfile_members members;
    members.setfile = "stored.qes";
    ASSERT_TRUE(qel_write_showfile("stored.qelshowfile", members));
    const std::string stored = (dir.path() / "stored.qes").string();
    const auto at_start = [&](int type) {
        settings().set_int("/windows/defaultset/", "type", type);
        settings().set_string("/windows/defaultset/", "defaultsetpath", stored);
        std::filesystem::copy_file("stored.qes", ".lastset.qes", std::filesystem::copy_options::overwrite_existing);
        // A start begins with an empty set.
        set->clear();
        qel_starting_up = true;
        set->load_default_set();
        qel_starting_up = false;
    };

    struct way {
        const char* what;
        std::function<void()> load;
    };
    const way ways[] = {
        {"Set > Load Set",
         [&] {
             chosen = stored;
             menu(qelFrame::id_load_set);
         }},
        {"File > Showfile > Load", [&] { frame->open_showfile("stored.qelshowfile", true); }},
        {"File > Load of a packed show",
         [&] {
             chosen = (dir.path() / "stored.qel").string();
             menu(qelFrame::id_load);
         }},
        {"OSC load_showfile of the set", [&] { remote_load(stored); }},
        {"OSC load_showfile of a showfile", [&] { remote_load((dir.path() / "stored.qelshowfile").string()); }},
        {"OSC load_showfile of a packed show", [&] { remote_load((dir.path() / "stored.qel").string()); }},
        {"the last set at start", [&] { at_start(1); }},
        {"the specific set at start", [&] { at_start(2); }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.what);
        set->add_patch(std::make_unique<qel_patch>());  // a change before the load
        ASSERT_TRUE(title.changed);
        w.load();
        run_frames(2, true);  // a start's patch plays at the first frame
        EXPECT_EQ(set->patch_count(), 2);
        EXPECT_FALSE(title.changed) << "the title shows " << title.file << "*";
        set->add_patch(std::make_unique<qel_patch>());
        EXPECT_TRUE(title.changed) << "a new patch changes the loaded set";
    }
    // Import Set joins the file's patches to the set's own.
    chosen = stored;
    menu(qelFrame::id_load_set);
    ASSERT_FALSE(title.changed);
    menu(qelFrame::id_import_set);
    EXPECT_EQ(set->patch_count(), 4);
    EXPECT_TRUE(title.changed);
    settings().set_int("/windows/defaultset/", "type", 1);
    hooks = kept;
}

// While a control whose value a route carries on is dragged, the routed
// control is not handed the crossfade's rest or a chained copy first: the
// mirror sends it, once each, only values its route gave it. Before, each
// step here sent the rest (or the copy) first: 61 values for 60 steps, not
// one of them the route's.
TEST_F(SetLoadValues, ADragThroughARouteMirrorsTheRoutedControlOnlyAtTheRoutesValues)
{
    struct drag_case {
        const char* what;
        std::function<std::pair<qel_widget*, std::string>()> make;  // dragged, routed control's address
        float (*route)(float);
    };
    const drag_case cases[] = {
        {"track 1's fader routed into track 2's",
         [&] {
             route(0, 1, "1.0 * x");
             return std::pair<qel_widget*, std::string>{&fader(0), "/qel/track/2/"};
         },
         [](float x) { return x; }},
        {"track 2's fader routed halved into track 1's",
         [&] {
             route(1, 0, "x / 2");
             return std::pair<qel_widget*, std::string>{&fader(1), "/qel/track/1/"};
         },
         [](float x) { return x / 2.0f; }},
        {"a chained layer's opacity routed halved into the other's",
         [&] {
             const auto [a, b] = chained_layers(0.5f, 0.5f);
             connect_with_formula(a->opacity, b->opacity, "x / 2");
             return std::pair<qel_widget*, std::string>{&a->opacity, "/qel/track/1/layer/2/opacity"};
         },
         [](float x) { return x / 2.0f; }},
    };
    for (const drag_case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_show();
        const auto [dragged, routed] = c.make();
        run_frames(3);
        const size_t first = mirrored.size();
        std::vector<float> routed_values;
        constexpr int steps = 60;
        for (int i = 0; i < steps; ++i) {
            const float v = 0.15f + 0.5f * static_cast<float>(i) / (steps - 1);
            dragged->set_value(v);
            routed_values.push_back(c.route(v));
            run_frame();
        }
        run_frames(2);
        // Step by step, the value the route gave, each once.
        const std::vector<float> sent = sent_to(routed, first);
        EXPECT_EQ(sent.size(), routed_values.size()) << ::testing::PrintToString(sent);
        size_t wrong = 0;
        for (size_t i = 0; i < std::min(sent.size(), routed_values.size()); ++i)
            if (std::abs(sent[i] - routed_values[i]) > read_back)
                ++wrong;
        EXPECT_EQ(wrong, 0u) << ::testing::PrintToString(sent);
    }
}

// A file that holds only track 1 (an older or hand-written set) still
// gives track 2, which it does not hold, the crossfade's rest.
TEST_F(SetLoadValues, ATrackTheFileDoesNotHoldStillTakesTheCrossfadesRest)
{
    std::ofstream("one.qes") << "<QelvarothSet_V2_0><Environment><Tracks><Track Value=\"0.3\"/></Tracks>"
                                "</Environment><QelvarothPatch_V2_0/></QelvarothSet_V2_0>";
    qel_filesaveable::set_file_chooser([&](const qel_filesaveable::file_request&) {
        return std::optional<std::string>((dir.path() / "one.qes").string());
    });
    wxCommandEvent event(wxEVT_MENU, qelFrame::id_load_set);
    frame->ProcessWindowEvent(event);
    run_frames(2);
    EXPECT_FLOAT_EQ(track(0).get_value(), 0.3f);
    EXPECT_FLOAT_EQ(track(1).get_value(), 0.7f);
    const std::vector<float> sent = sent_to("/qel/track/2/");
    ASSERT_FALSE(sent.empty());
    EXPECT_NEAR(sent.back(), 0.7f, read_back);
}
