// Every way the main window loads a set over a running show leaves the
// tracks' faders with exactly the routes of the loaded file: the menu's
// Load Set, a showfile, a packed show (File > Load), the set a remote
// "load_showfile" names, and New Set, which leaves none. A loaded route
// shows its label box as it was saved.
#include "mixer/qel_patch_fixture.h"

#include "app/qelFrame.h"
#include "app/qel_menu_frame_fixture.h"
#include "app/qel_showfile.h"
#include "core/qel_filesaveable.h"
#include "core/qel_xml.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_zip.h"
#include "widgets/qel_route.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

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
