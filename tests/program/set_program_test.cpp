// The set in the real program: a last set of three patches, each holding a
// movie of one flat colour, loads at start; "/qel/set" over OSC and the
// play button's address put a patch on the output at once; quitting writes
// the set back as the last set. The set's play button, "Make Snapshot:" and
// drops from the layer manager work under the pointer (Cancel at the name
// prompt makes no patch); one Undo takes back a snapshot that replaced a
// patch. The patch playing at the quit comes back at the next start after a
// snapshot over it or an Undo of the set. A packed show that cannot be used leaves
// the set, and the last set written at quit, as they were. A dragged
// patch's image and the output's fold-out panels are seen where they lie
// and take the mouse there. A route between two tracks' faders is back at
// the next start, and a set loaded over OSC replaces it; a route that comes
// back with the set shows its box and is edited and removed there without
// moving a fader. A snapshot of a oneshot clip that ran out shows its last
// picture again when played, the clip still standing at its end. Faders
// routed between crossfaded tracks come back at their saved values, at start
// and over OSC, and are mirrored so. A layer whose movie is gone at start
// leaves the layers below it on the output, and a snapshot of it names the
// movie, so that the snapshot plays it once it is back; a snapshot of a
// layer whose effect pack is gone keeps the effect's values for the pack's
// return.
#include "support/qel_test_canvas.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const std::string local = "127.0.0.1";
const char* const output_title = "Qelvaroth Output Window";

struct flat_patch {
    const char* name;
    const char* ffmpeg_colour;
    std::array<int, 3> rgb;
};
const flat_patch patches[] = {
    {"red", "red", {255, 0, 0}},
    {"green", "lime", {0, 255, 0}},
    {"blue", "blue", {0, 0, 255}},
};

bool make_flat_movie(const std::filesystem::path& out, const char* colour)
{
    const std::string cmd = std::string("timeout 60 ffmpeg -v error -y -f lavfi -i color=c=") + colour +
                            ":s=64x64:r=25:d=4 -c:v mpeg4 -q:v 2 '" + out.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

// 100 frames at 25 per second: three seconds of lime, then one of blue.
bool make_lime_then_blue_movie(const std::filesystem::path& out)
{
    const std::string cmd = "timeout 60 ffmpeg -v error -y -f lavfi -i "
                            "'color=c=lime:s=64x64:r=25:d=3[a];color=c=blue:s=64x64:r=25:d=1[b];"
                            "[a][b]concat=n=2:v=1:a=0' -c:v mpeg4 -q:v 2 '" +
                            out.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

// Three patches that keep their clips running (so each plays into the
// active track, track 1, whose fader is up), each one layer of a movie.
std::string last_set(const std::filesystem::path& folder)
{
    std::string xml = "<QelvarothSet_V2_0>";
    int id = 10;
    for (const flat_patch& p : patches) {
        const std::string clip = std::to_string(++id), layer = std::to_string(++id);
        xml += std::string("<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" "
                           "title=\"") +
               p.name + "\"><Track><Clip movie=\"" + (folder / (std::string(p.name) + ".avi")).string() +
               "\"><InnerWidget id=\"0000" + clip + "\"/></Clip><Layer clipid=\"" + clip +
               "\" positioninstack=\"0\"><InnerWidget id=\"0000" + layer + "\"/></Layer></Track></QelvarothPatch_V2_0>";
    }
    return xml + "</QelvarothSet_V2_0>";
}

// What centre_is saw last, for the failure message.
std::string seen;

// The output window's centre within a few steps of the colour.
bool centre_is(qel_test_program& p, const std::array<int, 3>& rgb)
{
    return window_centre_is(p, output_title, rgb, 40, &seen);
}

// How many tracks each patch of a saved set holds, in the set's order.
std::vector<int> patch_tracks(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    std::vector<int> tracks;
    for (const TiXmlElement* e = root ? root->FirstChildElement("QelvarothPatch_V2_0") : nullptr; e;
         e = e->NextSiblingElement("QelvarothPatch_V2_0")) {
        int n = 0;
        for (const TiXmlElement* t = e->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
            ++n;
        tracks.push_back(n);
    }
    return tracks;
}

int patch_count(const std::string& xml)
{
    return static_cast<int>(patch_tracks(xml).size());
}

const char* const replace_title = "Replace Or Create New Patch?";
const char* const name_title = "Enter Patch Name";

// After a snapshot or a drop: a new patch, not a replaced one, when the
// program asks (it asks only while a patch is current), then the offered
// name. True once the name prompt has come and gone.
// With `name_key` "Escape" the name prompt is cancelled instead.
bool answer_new_patch(qel_test_program& p, const std::string& name_key = "Return")
{
    if (!p.wait_for([&] { return p.window_viewable(replace_title) || p.window_viewable(name_title); }, ms(30000)))
        return false;
    // "New" is chosen and has the focus: over to OK and press it.
    if (p.window_viewable(replace_title) &&
        !p.send_keys(replace_title, {"Tab", "Return"}, [&] { return !p.window_viewable(replace_title); }, ms(20000)))
        return false;
    if (!p.wait_for([&] { return p.window_viewable(name_title); }, ms(30000)))
        return false;
    return p.send_keys(name_title, {name_key}, [&] { return !p.window_viewable(name_title); }, ms(20000));
}

// After a snapshot while a patch is current: "Replace" (Down from "New",
// which frees the number field), the patch number typed over the offered
// one, then OK. True once the question has gone.
bool answer_replace(qel_test_program& p, int number)
{
    if (!p.wait_for([&] { return p.window_viewable(replace_title); }, ms(30000)))
        return false;
    return p.send_keys(replace_title, {"Down", "Tab", "ctrl+a", std::to_string(number), "Tab", "Return"},
                       [&] { return !p.window_viewable(replace_title); }, ms(20000));
}

// The main window's title as it stands (it changes with the set's state).
std::string main_window(qel_test_program& p)
{
    for (const std::string& t : p.window_titles())
        if (t.rfind("Qelvaroth Beta", 0) == 0)
            return t;
    return {};
}

// The program of these tests: the three flat movies, the last set of three
// patches, the output window beside the main window, OSC on `ports`.
void start_with_last_set(qel_test_program& p, const qel_test_osc_ports& ports,
                         std::vector<qel_test_program::setting> extra = {})
{
    // The default preload loads with the set and is written back at quit:
    // into a copy, never into the build's run folder.
    ASSERT_TRUE(p.use_run_folder_copy());
    for (const flat_patch& f : patches)
        ASSERT_TRUE(make_flat_movie(p.dir() / (std::string(f.name) + ".avi"), f.ffmpeg_colour));
    std::ofstream(p.dir() / ".lastset.qes") << last_set(p.dir());
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    // As a quit with patch 3 on the tracks leaves it: the start puts it back.
    settings.push_back({"/windows/defaultset/", "startpatch", "2"});
    settings.insert(settings.end(), extra.begin(), extra.end());
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    // The output window shows black for its first hundred frames, which a
    // busy machine takes tens of seconds to draw: a patch asked for before
    // then is playing but cannot show yet. The patch put back showing tells
    // that the output is up.
    ASSERT_TRUE(p.wait_for(
        [&] {
            return std::any_of(std::begin(patches), std::end(patches),
                               [&](const flat_patch& f) { return centre_is(p, f.rgb); });
        },
        ms(120000)))
        << "no patch on the output: " << seen << "\n"
        << p.output();
}

// The same, with the main window's canvas found, for tests that click in it.
void start_with_last_set_and_canvas(qel_test_program& p, const qel_test_osc_ports& ports, qel_test_canvas& c)
{
    ASSERT_NO_FATAL_FAILURE(start_with_last_set(p, ports));
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000)));
    ASSERT_TRUE(qel_test_canvas::find(p, c, main_window(p)));
}

// The movie each patch of a saved set plays, by file name, in order.
std::vector<std::string> patch_movies(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    std::vector<std::string> movies;
    for (const TiXmlElement* e = root ? root->FirstChildElement("QelvarothPatch_V2_0") : nullptr; e;
         e = e->NextSiblingElement("QelvarothPatch_V2_0")) {
        const TiXmlElement* track = e->FirstChildElement("Track");
        const TiXmlElement* clip = track ? track->FirstChildElement("Clip") : nullptr;
        const char* movie = clip ? clip->Attribute("movie") : nullptr;
        movies.push_back(movie ? std::filesystem::path(movie).filename().string() : "");
    }
    return movies;
}

// The movies of every clip of each patch of a saved set, by file name ("" for
// a clip that names none), in order.
std::vector<std::vector<std::string>> patch_clip_movies(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    std::vector<std::vector<std::string>> out;
    for (const TiXmlElement* e = root ? root->FirstChildElement("QelvarothPatch_V2_0") : nullptr; e;
         e = e->NextSiblingElement("QelvarothPatch_V2_0")) {
        out.emplace_back();
        for (const TiXmlElement* t = e->FirstChildElement("Track"); t; t = t->NextSiblingElement("Track"))
            for (const TiXmlElement* c = t->FirstChildElement("Clip"); c; c = c->NextSiblingElement("Clip")) {
                const char* movie = c->Attribute("movie");
                out.back().push_back(movie ? std::filesystem::path(movie).filename().string() : "");
            }
    }
    return out;
}

// "Make Snapshot:" as a new patch, then the set's second patch, a red one,
// played and the program quit: saved is the last set that quit wrote.
void snapshot_play_red_and_quit(qel_test_program& p, const qel_test_osc_ports& ports, std::string& saved)
{
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c, main_window(p)));
    c.click(p, 12.0, c.units_high() / 2.0 - 0.22);
    ASSERT_TRUE(answer_new_patch(p)) << "no patch made by the snapshot button\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"2"}));
    const std::array<int, 3> red = {255, 0, 0};
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    saved = p.read(".lastset.qes");
}
}  // namespace

TEST(SetProgram, OscSelectsAndPlaysPatchesAndQuittingKeepsTheSet)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_NO_FATAL_FAILURE(start_with_last_set(p, ports));

    // Patch 3 by its 1-based number: at once.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"3"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, patches[2].rgb); }, ms(20000))) << seen << "\n" << p.output();
    // Patch 1, then play: the patch after it.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, patches[0].rgb); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set/play", "f", {"1"}));
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set/play", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, patches[1].rgb); }, ms(20000))) << seen << "\n" << p.output();

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(patch_count(p.read(".lastset.qes")), 3) << "written at quit";
}

// A patch whose movie is gone at start: its layers, one small and turned
// above a blue movie and one whole above that, show nothing and leave the
// blue on the output; the start's box names the missing movie once.
TEST(SetProgram, ALayerWhoseMovieIsGoneLeavesTheLayersBelowOnTheOutput)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    ASSERT_TRUE(make_flat_movie(p.dir() / "blue.avi", "blue"));
    const std::filesystem::path gone = p.dir() / "gone.avi";
    // Blue with the gone movie above it, at half size and turned by 45
    // degrees, and again at its full size above that.
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0>"
           "<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" title=\"gone\">"
           "<Track><Clip movie=\""
        << (p.dir() / "blue.avi").string()
        << "\"><InnerWidget id=\"000011\"/></Clip><Layer clipid=\"11\" positioninstack=\"0\">"
           "<InnerWidget id=\"000012\"/></Layer><Clip movie=\""
        << gone.string()
        << "\"><InnerWidget id=\"000013\"/></Clip><Layer clipid=\"13\" positioninstack=\"1\">"
           "<slider_scale><Slider value=\"0.1\"><InnerWidget id=\"000015\"/></Slider></slider_scale>"
           "<slider_rotation><Slider value=\"0.625\"><InnerWidget id=\"000016\"/></Slider></slider_rotation>"
           "<InnerWidget id=\"000014\"/></Layer><Clip movie=\""
        << gone.string()
        << "\"><InnerWidget id=\"000017\"/></Clip><Layer clipid=\"17\" positioninstack=\"2\">"
           "<InnerWidget id=\"000018\"/></Layer></Track></QelvarothPatch_V2_0>"
           "</QelvarothSet_V2_0>";
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    // The quit that wrote this set left its patch on the tracks.
    settings.push_back({"/windows/defaultset/", "startpatch", "0"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("not opening " + gone.string(), ms(60000))) << p.output();
    const std::array<int, 3> blue = {0, 0, 255};
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, blue); }, ms(120000)))
        << "the blue below the gone movie is not on the output: " << seen << "\n"
        << p.output();
    // Once, though each of its layers asked for it.
    EXPECT_EQ(qel_occurrences(p.output(), "not opening " + gone.string() + " / file does not exist"), 1u)
        << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}

// A patch of green over blue whose green movie is gone at start comes back
// showing blue. "Make Snapshot:" as a new patch, then a red patch played and
// the program quit: the saved snapshot names the green movie as its patch
// does. With the movie put back, the next start plays the snapshot green.
TEST(SetProgram, ASnapshotOfALayerWhoseMovieIsGoneNamesItAndPlaysItOnceItIsBack)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    ASSERT_TRUE(make_flat_movie(p.dir() / "blue.avi", "blue"));
    ASSERT_TRUE(make_flat_movie(p.dir() / "red.avi", "red"));
    const std::filesystem::path green = p.dir() / "green.avi";
    const auto clip = [](const std::filesystem::path& movie, int id, int slot) {
        const std::string clip_id = std::to_string(id), layer_id = std::to_string(id + 1);
        return "<Clip movie=\"" + movie.string() + "\"><InnerWidget id=\"0000" + clip_id + "\"/></Clip><Layer clipid=\"" +
               clip_id + "\" positioninstack=\"" + std::to_string(slot) + "\"><InnerWidget id=\"0000" + layer_id +
               "\"/></Layer>";
    };
    const std::string patch_head =
        "<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" title=\"";
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0>" << patch_head << "green over blue\"><Track>" << clip(p.dir() / "blue.avi", 11, 0)
        << clip(green, 13, 1) << "</Track></QelvarothPatch_V2_0>" << patch_head << "red\"><Track>"
        << clip(p.dir() / "red.avi", 15, 0) << "</Track></QelvarothPatch_V2_0></QelvarothSet_V2_0>";
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    // The quit that wrote this set left the green over blue on the tracks.
    settings.push_back({"/windows/defaultset/", "startpatch", "0"});
    p.write_config(settings);
    const std::array<int, 3> blue = {0, 0, 255}, red = {255, 0, 0}, lime = {0, 255, 0};

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("not opening " + green.string(), ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, blue); }, ms(120000)))
        << "the blue below the gone movie: " << seen << "\n"
        << p.output();
    // The missing movie is said in a box too.
    const char* const error_box = "Qelvaroth: Error";
    ASSERT_TRUE(p.wait_for_viewable(error_box, ms(30000))) << p.output();
    ASSERT_TRUE(
        p.send_keys(error_box, {"Return"}, [&] { return !p.window_viewable(error_box); }, ms(15000)));
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(snapshot_play_red_and_quit(p, ports, saved));
    const std::vector<std::string> two = {"blue.avi", "green.avi"};
    EXPECT_EQ(patch_clip_movies(saved), (std::vector<std::vector<std::string>>{two, {"red.avi"}, two})) << saved;

    // The movie back: the red comes back at the start, the snapshot plays
    // the green over the blue.
    ASSERT_TRUE(make_flat_movie(green, "lime"));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(120000))) << seen << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"3"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, lime); }, ms(30000)))
        << "the snapshot shows " << seen << "\n"
        << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}

// A patch of a white movie through Brightness at half, its pack moved away
// at start. "Make Snapshot:" as a new patch, then a red patch played and the
// program quit: the saved snapshot holds Brightness with the value its patch
// gave it. With the pack put back, the next start plays the snapshot at half
// brightness: grey, not white.
TEST(SetProgram, ASnapshotOfALayerWhoseEffectPackIsGoneKeepsTheEffectsValue)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    ASSERT_TRUE(make_flat_movie(p.dir() / "white.avi", "white"));
    ASSERT_TRUE(make_flat_movie(p.dir() / "red.avi", "red"));
    const std::filesystem::path pack = p.dir() / "effects" / "Brightness.fxpack";
    const std::filesystem::path away = p.dir() / "Brightness.fxpack.away";
    ASSERT_TRUE(std::filesystem::exists(pack));
    std::filesystem::rename(pack, away);
    // Brightness runs 0..2: a quarter of the bar is half brightness.
    const std::string half = "<fx name=\"Brightness\"><Slider value=\"0.25\" hival=\"2\"/></fx>";
    const auto clip = [](const std::string& movie, const std::string& effects) {
        return "<Clip movie=\"" + movie + "\"><fxbatch><fx name=\"0-No-Effect\"/>" + effects +
               "</fxbatch><InnerWidget id=\"000011\"/></Clip><Layer clipid=\"11\" positioninstack=\"0\"><InnerWidget "
               "id=\"000012\"/></Layer>";
    };
    const std::string patch_head =
        "<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" title=\"";
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0>" << patch_head << "white at half\"><Track>"
        << clip((p.dir() / "white.avi").string(), half) << "</Track></QelvarothPatch_V2_0>" << patch_head
        << "red\"><Track>" << clip((p.dir() / "red.avi").string(), "")
        << "</Track></QelvarothPatch_V2_0></QelvarothSet_V2_0>";
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/defaultset/", "startpatch", "0"});
    p.write_config(settings);
    const std::array<int, 3> red = {255, 0, 0}, grey = {128, 128, 128};

    // The Brightness values of each patch's clips of a saved set, in order
    // ("" for a clip without Brightness).
    const auto brightness_of = [](const std::string& xml) {
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
        std::vector<std::string> out;
        for (const TiXmlElement* e = root ? root->FirstChildElement("QelvarothPatch_V2_0") : nullptr; e;
             e = e->NextSiblingElement("QelvarothPatch_V2_0")) {
            const TiXmlElement* t = e->FirstChildElement("Track");
            const TiXmlElement* c = t ? t->FirstChildElement("Clip") : nullptr;
            const TiXmlElement* b = c ? c->FirstChildElement("fxbatch") : nullptr;
            std::string value;
            for (const TiXmlElement* fx = b ? b->FirstChildElement("fx") : nullptr; fx; fx = fx->NextSiblingElement("fx"))
                if (std::string(fx->Attribute("name")) == "Brightness") {
                    const TiXmlElement* s = fx->FirstChildElement("Slider");
                    value = s && s->Attribute("value") ? s->Attribute("value") : "none";
                }
            out.push_back(value);
        }
        return out;
    };

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    EXPECT_TRUE(p.wait_for_output("effect Brightness does not exist", ms(60000))) << p.output();
    // A box that says the effect is missing is closed.
    const char* const error_box = "Qelvaroth: Error";
    if (p.wait_for_viewable(error_box, ms(10000))) {
        ASSERT_TRUE(p.send_keys(error_box, {"Return"}, [&] { return !p.window_viewable(error_box); }, ms(15000)));
    }
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(snapshot_play_red_and_quit(p, ports, saved));
    EXPECT_EQ(brightness_of(saved), (std::vector<std::string>{"0.25", "", "0.25"})) << saved;

    // The pack back: the snapshot plays the white at half brightness.
    std::filesystem::rename(away, pack);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(120000))) << seen << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"3"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, grey); }, ms(30000)))
        << "the snapshot shows " << seen << "\n"
        << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}

TEST(SetProgram, ADamagedLastSetIsReportedAndKeptAndNothingLoads)
{
    // 200,000 nested elements would overflow the stack of a parse by
    // recursion at every start.
    std::string deep = "<QelvarothSet_V2_0>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    deep += "</QelvarothSet_V2_0>";
    struct damaged_case {
        const char* what;
        std::string text;
        std::string report;
    };
    const damaged_case cases[] = {
        {"cut off", "<QelvarothSet_V2_0><broken", "Could not load set .lastset.qes: "},
        {"nested 200,000 deep", deep, "Could not load set .lastset.qes: its elements nest more than 256 levels deep"},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.what);
        qel_test_program p;
        // The default preload loads with the set and is written back at quit:
        // into a copy, never into the build's run folder.
        ASSERT_TRUE(p.use_run_folder_copy());
        std::ofstream(p.dir() / ".lastset.qes") << c.text;
        auto settings = qel_test_program::quiet_settings();
        settings.push_back({"/windows/defaultset/", "type", "1"});
        p.write_config(settings);
        ASSERT_TRUE(p.start());
        EXPECT_TRUE(p.wait_for_output(c.report, ms(60000))) << p.output();
        EXPECT_TRUE(p.wait_for_output("The last set was kept as .lastset.qes.damaged-1", ms(30000))) << p.output();
        EXPECT_TRUE(p.running()) << p.output();
        ASSERT_EQ(p.stop(), 0) << p.output();
        EXPECT_TRUE(p.read(".lastset.qes.damaged-1") == c.text) << "kept aside unchanged";
        EXPECT_EQ(patch_count(p.read(".lastset.qes")), 0) << "the empty set written at quit";
    }
}

TEST(SetProgram, TheButtonDropsAndSnapshotMakePatchesAndTheNextStartKeepsThem)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    // The default preload loads with the set and is written back at quit:
    // into a copy, never into the build's run folder.
    ASSERT_TRUE(p.use_run_folder_copy());
    for (const flat_patch& f : patches)
        ASSERT_TRUE(make_flat_movie(p.dir() / (std::string(f.name) + ".avi"), f.ffmpeg_colour));
    std::ofstream(p.dir() / ".lastset.qes") << last_set(p.dir());
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    // The loaded set marks the main window's title: find it by its start.
    std::string main_title;
    ASSERT_TRUE(p.wait_for(
        [&] {
            for (const std::string& t : p.window_titles())
                if (t.rfind("Qelvaroth Beta", 0) == 0)
                    main_title = t;
            return !main_title.empty();
        },
        ms(60000)));
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c, main_title)) << main_title;
    const double high = c.units_high();
    // Patch 1 on the output. Sent again until seen: on a busy machine the
    // program may not listen yet, and its first picture comes well after
    // its windows show.
    const auto first_patch_shown = [&] {
        return p.wait_for(
            [&] {
                return qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}) && centre_is(p, patches[0].rgb);
            },
            ms(60000));
    };

    // Patch 1, then the play button (the second of the four at the set's
    // foot) plays the one after it.
    EXPECT_TRUE(first_patch_shown()) << seen << "\n" << p.output();
    c.click(p, 15.5625 + 0.125, 0.25 + 0.125);
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, patches[1].rgb); }, ms(20000)))
        << "the play button " << seen << "\n" << p.output();

    // With a layer playing, the layer manager's top row holds "Make
    // Snapshot:" (its choice stands at one track).
    c.click(p, 12.0, high / 2.0 - 0.22);
    EXPECT_TRUE(answer_new_patch(p)) << "no patch made by the snapshot button\n" << p.output();
    // A drag from the layer manager (between the layer's picture and the
    // slots) dropped on the set, with each choice of keys.
    for (const char* keys : {"", "shift", "ctrl+shift", "ctrl"}) {
        c.drag(p, 12.9, 2.86, 16.0, high - 1.5, 8, keys);
        EXPECT_TRUE(answer_new_patch(p)) << "no patch made by a drop with \"" << keys << "\"\n" << p.output();
    }
    // "Make Snapshot:" once more, its name prompt cancelled: no patch.
    c.click(p, 12.0, high / 2.0 - 0.22);
    EXPECT_TRUE(answer_new_patch(p, "Escape")) << "no name prompt to cancel\n" << p.output();

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::vector<int> made = {1, 1, 1, 1, 1, 2, 3, 0};
    EXPECT_EQ(patch_tracks(p.read(".lastset.qes")), made)
        << "three loaded, a snapshot, four drops, and none for the cancelled snapshot";

    // The next start: the same patches on the same mix (track 1 full, so a
    // patch shows its colour whole). Patch 1 is still red, and the snapshot,
    // fourth, holds the green layer that played when it was taken.
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    EXPECT_TRUE(first_patch_shown()) << seen << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"4"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, patches[1].rgb); }, ms(20000))) << seen << "\n" << p.output();
    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(patch_tracks(p.read(".lastset.qes")), made);
}

TEST(SetProgram, OneUndoTakesBackASnapshotThatReplacedAPatch)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    qel_test_canvas c;
    ASSERT_NO_FATAL_FAILURE(start_with_last_set_and_canvas(p, ports, c));
    const double high = c.units_high();
    // Patch 3 by its number, with another patch between, so that asking
    // for it again loads it.
    auto third_shows = [&](const std::array<int, 3>& rgb) {
        return qel_oscsend(local, ports.receive, "/qel/set", "i", {"2"}) &&
               p.wait_for([&] { return centre_is(p, patches[1].rgb); }, ms(20000)) &&
               qel_oscsend(local, ports.receive, "/qel/set", "i", {"3"}) &&
               p.wait_for([&] { return centre_is(p, rgb); }, ms(20000));
    };

    // Red plays; a snapshot of it replaces patch 3 (number 2), then one
    // Undo at once (playing a patch is a change of its own for Undo).
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}));
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, patches[0].rgb); }, ms(20000))) << seen << "\n" << p.output();
    c.click(p, 12.0, high / 2.0 - 0.22);
    ASSERT_TRUE(answer_replace(p, 2)) << p.output();
    p.wait_for([] { return false; }, ms(1000));
    ASSERT_TRUE(p.send_keys(main_window(p), {"ctrl+z"}, [] { return true; }, ms(20000)));
    p.wait_for([] { return false; }, ms(1000));
    // Patch 3 is blue again, and the set holds three patches.
    EXPECT_TRUE(third_shows(patches[2].rgb)) << "after one Undo: " << seen << "\n" << p.output();

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(patch_movies(p.read(".lastset.qes")), (std::vector<std::string>{"red.avi", "green.avi", "blue.avi"}));
}

// A packed show whose set entry is no XML is refused with one report that
// names the entry; the set keeps its patches and goes on playing, and an
// archive without a set entry loads and leaves the set too. Quitting keeps
// the three patches as the last set.
TEST(SetProgram, APackedShowThatCannotBeUsedLeavesTheSetAndTheLastSet)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_NO_FATAL_FAILURE(start_with_last_set(p, ports, {{"/osc/", "allow_remote_file_load", "1"}}));
    if (HasFatalFailure())
        return;
    const std::filesystem::path damaged = p.dir() / "damaged.qel", no_set = p.dir() / "no_set.qel";
    ASSERT_TRUE(qel_write_zip(damaged, {{"qel_saved.qes", "x"}}));
    ASSERT_TRUE(qel_write_zip(no_set, {{"qel_saved.qelplaylist",
                                        "<qelvaroth_playlist_file QelvarothPlaylistVersion2=\"1918\"/>"}}));

    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/master/load_showfile", "s", {damaged.string()}));
    EXPECT_TRUE(p.wait_for_output(damaged.string() + ": its entry qel_saved.qes cannot be used", ms(30000)))
        << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"3"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, patches[2].rgb); }, ms(20000)))
        << "patch 3 still plays: " << seen << "\n" << p.output();

    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/master/load_showfile", "s", {no_set.string()}));
    EXPECT_TRUE(p.wait_for([&] { return main_window(p).find("no_set.qel") != std::string::npos; }, ms(30000)))
        << main_window(p) << "\n" << p.output();

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(patch_movies(p.read(".lastset.qes")), (std::vector<std::string>{"red.avi", "green.avi", "blue.avi"}));
    EXPECT_EQ(p.output().find("Could not load file"), std::string::npos) << p.output();
}

// What lies over the panels in the main window is seen there and takes the
// mouse there: the small image a dragged patch shows at the pointer, over
// track 1's picture, drops the patch on that track; the output's fold-out
// panels hang over the track row and the layer panel, and the Opacity fader
// of Final Transforms, pulled where it is seen, darkens the output.
TEST(SetProgram, WhatIsDrawnOverThePanelsIsSeenAndTakesTheMouseWhereItIsSeen)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    qel_test_canvas c;
    ASSERT_NO_FATAL_FAILURE(start_with_last_set_and_canvas(p, ports, c));
    const double high = c.units_high();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}));
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, patches[0].rgb); }, ms(20000))) << seen << "\n" << p.output();

    // Patch 3 (blue), third from the set's foot; the pointer over track 1's
    // picture; the output panel's foot, whose left end holds the fold-out
    // switches (Final Transforms below Final Effects).
    const double e = (high - 1.0) / 52.0;
    const double patch_x = 15.83, patch_y = 0.75 + e + (2 * 4.4 + 2.0) * e;
    const double over_x = 10.1, over_y = high / 2.0 + 1.35;
    const double foot = high / 2.0 + 2.5, opacity_y = foot - 0.85;
    auto share = [](const rgb_shot& s, const std::function<bool(int, int, int)>& is) {
        int n = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                n += is(s.channel(x, y, 0), s.channel(x, y, 1), s.channel(x, y, 2)) ? 1 : 0;
        return s.w * s.h > 0 ? static_cast<double>(n) / (s.w * s.h) : 0.0;
    };
    auto grey = [](int r, int g, int b, int level, int step) {
        return std::abs(r - level) <= step && std::abs(g - level) <= step && std::abs(b - level) <= step;
    };
    struct row {
        const char* what;
        std::function<void()> act;
        double x1, y1, x2, y2;                       // where it is seen
        std::function<bool(const rgb_shot&)> seen;  // in that region
        std::function<void()> use;                   // where it is seen
        std::array<int, 3> output;                   // after the use
    };
    const row rows[] = {
        {"a patch dragged over track 1's picture",
         [&] {
             std::ostringstream hold;
             hold << "timeout 30 xdotool mousemove " << c.sx(patch_x) << " " << c.sy(patch_y)
                  << " sleep 0.3 mousemove " << c.sx(patch_x) + 1 << " " << c.sy(patch_y)
                  << " sleep 0.3 mousedown 1 sleep 0.3";
             for (int i = 1; i <= 8; ++i)
                 hold << " mousemove " << c.sx(patch_x + (over_x - patch_x) * i / 8) << " "
                      << c.sy(patch_y + (over_y - patch_y) * i / 8) << " sleep 0.2";
             p.x_command(hold.str());
         },
         over_x - 0.2, over_y - 0.15, over_x + 0.2, over_y + 0.15,
         // Its dark face and light edge over the red picture.
         [&](const rgb_shot& s) {
             return share(s, [&](int r, int g, int b) { return grey(r, g, b, 64, 12); }) > 0.25 &&
                    share(s, [&](int r, int g, int b) { return grey(r, g, b, 191, 25); }) > 0.04;
         },
         [&] { p.x_command("timeout 30 xdotool mouseup 1 sleep 0.3"); }, patches[2].rgb},
        {"the Final Effects panel over the layer panel", [&] { c.click(p, 8.625, foot + 0.375); }, 9.0, 2.5,
         12.0, 4.5,
         // The layer's picture below it is covered: no pure colour left.
         [&](const rgb_shot& s) {
             return share(s, [](int r, int g, int b) {
                        return std::max({r, g, b}) > 200 && std::min({r, g, b}) < 50;
                    }) < 0.05;
         },
         [&] { c.click(p, 8.625, foot + 0.375); }, patches[2].rgb},
        {"the Final Transforms panel over the track row", [&] { c.click(p, 8.625, foot + 0.125); }, 12.1,
         opacity_y - 0.05, 12.9, opacity_y + 0.05,
         // The full Opacity fader over track 2's black picture.
         [&](const rgb_shot& s) {
             return share(s, [](int r, int g, int b) { return r > 200 && g > 100 && g < 200 && b < 80; }) > 0.8;
         },
         [&] { c.drag(p, 12.5, opacity_y, 8.7, opacity_y); }, {0, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.act();
        EXPECT_TRUE(p.wait_for([&] { return r.seen(c.shot(p, r.x1, r.y1, r.x2, r.y2)); }, ms(20000)))
            << "not seen";
        r.use();
        EXPECT_TRUE(p.wait_for([&] { return centre_is(p, r.output); }, ms(20000))) << seen << "\n" << p.output();
    }
}

namespace {
// A last set of one patch that does not keep its clips running, with a 1 s
// fade-in: a red movie in slot 0 and a lime one over it in slot 1, which
// covers it once fully up.
std::string red_under_lime_set(const std::filesystem::path& folder)
{
    std::string track;
    int id = 20;
    for (const char* name : {"red", "green"}) {
        const std::string clip = std::to_string(++id), slot = std::to_string(id - 21);
        track += "<Clip movie=\"" + (folder / (std::string(name) + ".avi")).string() + "\"><InnerWidget id=\"0000" +
                 clip + "\"/></Clip><Layer clipid=\"" + clip + "\" positioninstack=\"" + slot + "\"/>";
    }
    return "<QelvarothSet_V2_0><QelvarothPatch_V2_0 fade_in_mode=\"fade\" fade_in_time=\"1000\" keep_running=\"0\" "
           "title=\"mix\"><Track>" +
           track + "</Track></QelvarothPatch_V2_0></QelvarothSet_V2_0>";
}

// The output window's centre, when it shows more than black.
bool centre_is_lit(qel_test_program& p)
{
    return !window_centre_is(p, output_title, {0, 0, 0}, 60, &seen) && seen != "no window";
}
}  // namespace

// With track 1 active, the patch dragged from the set onto track 2's
// picture plays on track 2, its upper layer fading in over the layers'
// 12 s, and the patch's 1 s fade takes the crossfade over to track 2. File >
// Exit, Yes, and the next start puts the patch back on track 2, whose fader
// is up: the output shows it from its first picture, the upper layer at its
// full opacity with no fade-in (before: the patch came back on track 1,
// whose fader is down, and the output stayed black), and the next quit
// keeps it on track 2.
TEST(SetProgram, APatchDroppedOnTheOtherTrackComesBackThereWithoutAFadeIn)
{
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    for (const flat_patch& f : {patches[0], patches[1]})
        ASSERT_TRUE(make_flat_movie(p.dir() / (std::string(f.name) + ".avi"), f.ffmpeg_colour));
    std::ofstream(p.dir() / ".lastset.qes") << red_under_lime_set(p.dir());
    auto settings = qel_test_program::output_window_settings();
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/misc/", "layer_default_fadein", "12000"});
    // As a quit with the patch on track 1 leaves it: the lime on the output
    // tells that the output is up.
    settings.push_back({"/windows/defaultset/", "startpatch", "0"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, patches[1].rgb); }, ms(120000))) << seen << "\n" << p.output();
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000)));
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c, main_window(p)));

    // The only patch, lowest in the set, onto track 2's picture.
    const double high = c.units_high(), e = (high - 1.0) / 52.0;
    c.drag(p, 15.83, 0.75 + e + 2.0 * e, 11.75 + 1.6, high / 2.0 + 1.35);
    // Red shows first, the lime coming up over it: played, the upper layer
    // fades in.
    EXPECT_TRUE(p.wait_for([&] { return window_centre_is(p, output_title, {255, 0, 0}, 100, &seen); }, ms(60000)))
        << "not red under a fading lime: " << seen << "\n"
        << p.output();
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, patches[1].rgb); }, ms(90000))) << seen << "\n" << p.output();

    ASSERT_NO_FATAL_FAILURE(qel_test_exit_with_yes(p));
    const std::string config = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(config, "/windows/defaultset/", "startpatch"), "0");
    EXPECT_EQ(qel_config_value(config, "/windows/defaultset/", "startpatchtrack"), "1") << "track 2";

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    // The output window is black for its first hundred frames; its first
    // picture after them is the lime at full opacity.
    ASSERT_TRUE(p.wait_for([&] { return centre_is_lit(p); }, ms(120000)))
        << "the output stays black: " << seen << "\n"
        << p.output();
    EXPECT_TRUE(centre_is(p, patches[1].rgb)) << "the first picture: " << seen;
    // Quit again with nothing done: the patch is still known on track 2.
    ASSERT_NO_FATAL_FAILURE(qel_test_exit_with_yes(p));
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/windows/defaultset/", "startpatchtrack"), "1");
}

// Red played, then a set change that rebuilds or swaps its patch widgets:
// a snapshot put over red, or a snapshot over patch 3 taken back by Ctrl+Z.
// File > Exit, Yes: the quit names patch 1 as on the tracks, and the next
// start shows red again from its first picture (before: the quit named no
// patch and the output stayed black).
TEST(SetProgram, ThePlayingPatchComesBackAfterASnapshotOverItOrAnUndoOfTheSet)
{
    const struct {
        const char* what;
        int replaced;  // the patch number the snapshot goes over
        bool undo;
    } rows[] = {
        {"a snapshot over red", 0, false},
        {"a snapshot over patch 3, undone", 2, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        qel_test_osc_ports ports;
        ASSERT_TRUE(ports.ok());
        qel_test_program p;
        qel_test_canvas c;
        ASSERT_NO_FATAL_FAILURE(start_with_last_set_and_canvas(p, ports, c));
        ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}));
        ASSERT_TRUE(p.wait_for([&] { return centre_is(p, patches[0].rgb); }, ms(20000))) << seen << "\n" << p.output();
        c.click(p, 12.0, c.units_high() / 2.0 - 0.22);
        ASSERT_TRUE(answer_replace(p, r.replaced)) << p.output();
        p.wait_for([] { return false; }, ms(1000));
        if (r.undo) {
            ASSERT_TRUE(p.send_keys(main_window(p), {"ctrl+z"}, [] { return true; }, ms(20000)));
            p.wait_for([] { return false; }, ms(1000));
        }
        ASSERT_NO_FATAL_FAILURE(qel_test_exit_with_yes(p));
        const std::string config = p.read("config/config.xml");
        EXPECT_EQ(qel_config_value(config, "/windows/defaultset/", "startpatch"), "0");
        EXPECT_EQ(qel_config_value(config, "/windows/defaultset/", "startpatchtrack"), "0");

        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
        const bool lit = p.wait_for([&] { return centre_is_lit(p); }, ms(120000));
        EXPECT_TRUE(lit) << "the output stays black: " << seen << "\n" << p.output();
        if (lit) {
            EXPECT_TRUE(centre_is(p, patches[0].rgb)) << "the first picture: " << seen;
        }
        ASSERT_EQ(p.stop(), 0) << p.output();
    }
}

namespace {
// The fader bar's orange, also as a routed fader draws it (less green).
bool fader_orange(const rgb_shot& s, int x, int y)
{
    return s.channel(x, y, 0) > 200 && s.channel(x, y, 1) > 60 && s.channel(x, y, 1) < 200 && s.channel(x, y, 2) < 70;
}

// The rows of the longest orange run in column x of the shot, top down;
// {0, -1} when none.
std::pair<int, int> orange_rows(const rgb_shot& s, int x)
{
    std::pair<int, int> best{0, -1}, run{0, -1};
    for (int y = 0; y < s.h; ++y) {
        if (!fader_orange(s, x, y)) {
            run = {0, -1};
            continue;
        }
        if (run.second < run.first)
            run.first = y;
        run.second = y;
        if (run.second - run.first > best.second - best.first)
            best = run;
    }
    return best;
}

// A track fader's full bar near a screen column, looked for until one
// over 100 rows long shows: its rows on the canvas, top and foot, and the
// screen column (within 4 pixels of the one given) where it is longest.
// Nothing if none shows within a minute.
struct full_bar {
    std::pair<int, int> rows;
    int column;
};
std::optional<full_bar> find_full_bar(qel_test_program& p, const qel_test_canvas& c, int column)
{
    std::pair<int, int> full{0, -1};
    int x = column;
    const bool seen = p.wait_for(
        [&] {
            const rgb_shot s = screenshot(p, c.x, c.y, c.w, c.h);
            if (s.w == 0)
                return false;
            for (int dx = -4; dx <= 4; ++dx) {
                const std::pair<int, int> r = orange_rows(s, column - c.x + dx);
                if (r.second - r.first > full.second - full.first) {
                    full = r;
                    x = column + dx;
                }
            }
            return full.second - full.first > 100;
        },
        ms(60000));
    if (!seen)
        return std::nullopt;
    return full_bar{full, x};
}

// The saved set's "Route" elements in the fader element of track n (from
// 0), as "from_id > to_id: Function".
std::vector<std::string> fader_routes(const std::string& xml, int n)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    const TiXmlElement* env = root ? root->FirstChildElement("Environment") : nullptr;
    const TiXmlElement* tracks = env ? env->FirstChildElement("Tracks") : nullptr;
    const TiXmlElement* track = tracks ? tracks->FirstChildElement("Track") : nullptr;
    for (int i = 0; i < n && track; ++i)
        track = track->NextSiblingElement("Track");
    const TiXmlElement* fader = track ? track->FirstChildElement("Fader") : nullptr;
    const TiXmlElement* inner = fader ? fader->FirstChildElement("InnerWidget") : nullptr;
    std::vector<std::string> out;
    for (const TiXmlElement* r = inner ? inner->FirstChildElement("Route") : nullptr; r;
         r = r->NextSiblingElement("Route")) {
        const char* from = r->Attribute("from_id");
        const char* to = r->Attribute("to_id");
        const char* function = r->Attribute("Function");
        out.push_back(std::string(from ? from : "") + " > " + (to ? to : "") + ": " + (function ? function : ""));
    }
    return out;
}

// A set of two tracks with the route text in both faders' elements, as the
// program writes a route.
std::string routed_tracks_set(const std::string& route)
{
    return "<QelvarothSet_V2_0><Environment><Tracks><Track><Fader><InnerWidget>" + route +
           "</InnerWidget></Fader></Track><Track><Fader><InnerWidget>" + route +
           "</InnerWidget></Fader></Track></Tracks></Environment></QelvarothSet_V2_0>";
}

// The editor, the last set loaded at start, and the tracks apart at the
// start (no crossfade fights a route), with `extra` settings after these.
std::vector<qel_test_program::setting> route_settings(const qel_test_osc_ports& ports,
                                                      std::vector<qel_test_program::setting> extra = {})
{
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::editor_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/misc/", "crossfadeonstart", "0"});
    settings.insert(settings.end(), extra.begin(), extra.end());
    return settings;
}

// Tracks 1 and 2 side by side from 8.5 units, 3.25 wide, each fader at its
// right edge: the screen columns of both faders, and track 1's full bar,
// which gives both bars' rows.
struct track_faders {
    qel_test_canvas c;
    int column1 = 0, column2 = 0;
    full_bar bar1{};
    int length() const { return bar1.rows.second - bar1.rows.first + 1; }
    // How much of the fader near that column is orange, as a share of the
    // full bar: from the highest orange row there down to the full bar's
    // foot; -1 with none.
    double share(qel_test_program& p, int column) const
    {
        const rgb_shot s = screenshot(p, c.x, c.y, c.w, c.h);
        double best = -1.0;
        for (int dx = -4; dx <= 4 && s.w > 0; ++dx)
            for (int y = bar1.rows.first; y <= bar1.rows.second; ++y)
                if (fader_orange(s, column - c.x + dx, y)) {
                    best = std::max(best, static_cast<double>(bar1.rows.second - y + 1) / length());
                    break;
                }
        return best;
    }
};

// Starts the program with the settings and waits for its main window,
// where track 1's fader shows full. Fails the test (fatally) otherwise.
void start_on_the_track_faders(qel_test_program& p, const std::vector<qel_test_program::setting>& settings,
                               track_faders& f)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000))) << p.output();
    ASSERT_TRUE(qel_test_canvas::find(p, f.c, main_window(p)));
    f.column1 = f.c.sx(8.5 + 3.25 * 0.95);
    f.column2 = f.c.sx(11.75 + 3.25 * 0.95);
    const std::optional<full_bar> bar = find_full_bar(p, f.c, f.column1);
    ASSERT_TRUE(bar.has_value()) << "no fader bar near column " << f.column1 << "\n" << p.output();
    f.bar1 = *bar;
}
}  // namespace

// A route Shift-dragged from track 1's fader onto track 2's is written into
// the last set at quit and is there again at the next start: track 2's
// fader follows track 1's, moved over OSC, up and down, and the next quit
// keeps the route again.
TEST(SetProgram, ARouteBetweenTwoTracksFadersIsBackAtTheNextStart)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    // The default preload is written back at quit: into a copy.
    ASSERT_TRUE(p.use_run_folder_copy());
    std::ofstream(p.dir() / ".lastset.qes") << "<QelvarothSet_V2_0/>";
    // Both tracks start full and apart: only the route moves track 2.
    track_faders f;
    ASSERT_NO_FATAL_FAILURE(start_on_the_track_faders(p, route_settings(ports), f));
    const qel_test_canvas& c = f.c;
    const std::pair<int, int> full = f.bar1.rows;
    const int x1 = f.bar1.column, column1 = f.column1, column2 = f.column2, length = f.length();
    // The route's label box covers the lowest unit of track 2's bar: the
    // values read there leave its top above the box.
    auto bar_share = [&](int column) { return f.share(p, column); };
    auto track2_share = [&] { return bar_share(column2); };

    // From the middle of track 1's bar onto track 2's fader at three tenths
    // of its height, with Shift held: track 1's fader holds still, and
    // track 2's follows it through the new route, down to seven tenths with
    // track 1's moved over OSC.
    const double y_mid = c.uy(c.y + (full.first + full.second) / 2);
    const double y_low = c.uy(c.y + full.second - static_cast<int>(0.3 * length));
    c.drag(p, c.ux(x1), y_mid, c.ux(column2), y_low, 8, "shift");
    double share = -1.0;
    EXPECT_TRUE(p.wait_for(
        [&] {
            if (!qel_oscsend(local, ports.receive, "/qel/track/1/fader", "f", {"0.7"}))
                return false;
            share = track2_share();
            return share > 0.55 && share < 0.85;
        },
        ms(20000)))
        << "track 2's fader at " << share << " of its height\n"
        << p.output();

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::vector<std::string> route = {"/qel/track/1/Fader > /qel/track/2/Fader: 1.0 * x"};
    ASSERT_EQ(fader_routes(p.read(".lastset.qes"), 0), route) << p.read(".lastset.qes");
    EXPECT_EQ(fader_routes(p.read(".lastset.qes"), 1), route) << "the target keeps a named source's route too";

    // The next start: track 2's fader follows track 1's both ways. On a busy
    // machine the canvas is first drawn well after its window shows: track
    // 1's bar, back at the seven tenths it was left at, says it is.
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return bar_share(column1) > 0.15; }, ms(60000)))
        << "track 1's fader not drawn again\n"
        << p.output();
    for (const auto& [value, low, high] : {std::tuple{"0.9", 0.8, 1.01}, std::tuple{"0.6", 0.5, 0.7}}) {
        // Sent again until seen: the program may not listen yet.
        EXPECT_TRUE(p.wait_for(
            [&] {
                if (!qel_oscsend(local, ports.receive, "/qel/track/1/fader", "f", {value}))
                    return false;
                share = track2_share();
                return share > low && share < high;
            },
            ms(20000)))
            << "track 1's fader at " << value << ", track 2's at " << share << " of its height\n"
            << p.output();
    }
    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(fader_routes(p.read(".lastset.qes"), 0), route) << p.read(".lastset.qes");
}

// A set loaded over OSC "load_showfile" brings its own fader routes: the
// last set's route between tracks 1 and 2 is gone after a set without
// routes has loaded, and the next quit does not write it again.
TEST(SetProgram, ASetLoadedOverOscReplacesTheFadersRoutes)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    std::ofstream(p.dir() / ".lastset.qes") << routed_tracks_set(
        "<Route Function=\"1 - x\" from_id=\"/qel/track/1/Fader\" to_id=\"/qel/track/2/Fader\"/>");
    const std::filesystem::path plain = p.dir() / "plain.qes";
    std::ofstream(plain) << "<QelvarothSet_V2_0><Environment><Tracks><Track/><Track/></Tracks></Environment>"
                            "</QelvarothSet_V2_0>";
    p.write_config(route_settings(ports, {{"/osc/", "allow_remote_file_load", "1"}}));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000))) << p.output();
    // Sent again until the title names the file: the program may not listen
    // yet.
    EXPECT_TRUE(p.wait_for(
        [&] {
            qel_oscsend(local, ports.receive, "/qel/master/load_showfile", "s", {plain.string()});
            return p.wait_for([&] { return main_window(p).find("plain.qes") != std::string::npos; }, ms(2000));
        },
        ms(60000)))
        << main_window(p) << "\n"
        << p.output();
    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::string last = p.read(".lastset.qes");
    EXPECT_EQ(fader_routes(last, 0), std::vector<std::string>()) << last;
    EXPECT_EQ(fader_routes(last, 1), std::vector<std::string>()) << last;
}

namespace {
// A set of one empty patch whose first two tracks stand at the values
// given, both crossfade switches on, with the route text (may be empty) in
// both faders' elements.
std::string two_track_set(const char* value1, const char* value2, const std::string& route)
{
    std::string tracks;
    for (const char* v : {value1, value2})
        tracks += std::string("<Track Value=\"") + v +
                  "\"><Crossfade><Choice value=\"1\"/></Crossfade><Fader><InnerWidget>" + route +
                  "</InnerWidget></Fader></Track>";
    return "<QelvarothSet_V2_0><Environment><Tracks>" + tracks +
           "</Tracks></Environment><QelvarothPatch_V2_0 title=\"empty\"/></QelvarothSet_V2_0>";
}

// Every value the mirror sent to the address, from the message `from` on.
std::vector<double> mirrored(const qel_oscdump& dump, const std::string& address, size_t from = 0)
{
    const std::vector<qel_osc_dumped> all = dump.messages();
    std::vector<double> out;
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].address == address)
            out.push_back(all[i].number(0));
    return out;
}
}  // namespace

// Track 1's fader routed into track 2's, both crossfaded as at a default
// start and both at 0.7 in the last set: the next start, and a load of the
// same file over OSC after another set, bring both back at 0.7, and the
// mirror sends 0.7 for each (before: 0.3 and 0.3, track 2's value applied
// after track 1's and the crossfade giving track 1 the rest).
TEST(SetProgram, FadersRoutedBetweenCrossfadedTracksComeBackAtTheirSavedValues)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump dump(ports.send);
    ASSERT_TRUE(dump.ready()) << dump.text();
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    const std::string route = "<Route Function=\"1.0 * x\" from_id=\"/qel/track/1/Fader\" to_id=\"/qel/track/2/Fader\"/>";
    const std::string stored = two_track_set("0.7", "0.7", route);
    std::ofstream(p.dir() / ".lastset.qes") << stored;
    std::ofstream(p.dir() / "stored.qes") << stored;
    std::ofstream(p.dir() / "other.qes") << two_track_set("0.2", "0.8", "");
    auto settings = qel_test_osc_settings(ports, true, false, qel_test_program::editor_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000))) << p.output();

    const auto last = [&](const std::string& address) {
        const std::vector<double> v = mirrored(dump, address);
        return v.empty() ? -1.0 : v.back();
    };
    const auto both_at = [&](double v1, double v2) {
        return std::abs(last("/qel/track/1/") - v1) < 1e-4 && std::abs(last("/qel/track/2/") - v2) < 1e-4;
    };
    // At start the mirror may first send the tracks as the track manager
    // made them (1 and 0), then the last set's values, and nothing else.
    EXPECT_TRUE(dump.wait_for([&](const std::vector<qel_osc_dumped>&) { return both_at(0.7, 0.7); }, ms(60000)))
        << "track 1 mirrored " << ::testing::PrintToString(mirrored(dump, "/qel/track/1/")) << ", track 2 "
        << ::testing::PrintToString(mirrored(dump, "/qel/track/2/")) << "\n"
        << p.output();
    std::this_thread::sleep_for(ms(1000));
    for (const auto& [address, at_start] : {std::pair{"/qel/track/1/", 1.0}, std::pair{"/qel/track/2/", 0.0}})
        for (const double v : mirrored(dump, address))
            EXPECT_TRUE(std::abs(v - 0.7) < 1e-4 || std::abs(v - at_start) < 1e-4)
                << address << " mirrored " << ::testing::PrintToString(mirrored(dump, address));

    // Another set, then this one again, over OSC (sent again until seen:
    // the program may not listen yet).
    const auto load = [&](const std::string& file, double v1, double v2) {
        return p.wait_for(
            [&] {
                qel_oscsend(local, ports.receive, "/qel/master/load_showfile", "s", {(p.dir() / file).string()});
                return dump.wait_for([&](const std::vector<qel_osc_dumped>&) { return both_at(v1, v2); }, ms(2000));
            },
            ms(60000));
    };
    ASSERT_TRUE(load("other.qes", 0.2, 0.8)) << p.output();
    std::this_thread::sleep_for(ms(500));
    const size_t from = dump.messages().size();
    EXPECT_TRUE(load("stored.qes", 0.7, 0.7))
        << "track 1 mirrored " << ::testing::PrintToString(mirrored(dump, "/qel/track/1/", from)) << ", track 2 "
        << ::testing::PrintToString(mirrored(dump, "/qel/track/2/", from)) << "\n"
        << p.output();
    std::this_thread::sleep_for(ms(1000));
    EXPECT_EQ(mirrored(dump, "/qel/track/1/", from).size(), 1u)
        << ::testing::PrintToString(mirrored(dump, "/qel/track/1/", from));
    EXPECT_EQ(mirrored(dump, "/qel/track/2/", from).size(), 1u)
        << ::testing::PrintToString(mirrored(dump, "/qel/track/2/", from));
    ASSERT_EQ(p.stop(), 0) << p.output();
}

namespace {
// The program on the track faders, both tracks full and apart (only the
// mouse moves track 1), and track 1's fader put at 0.5 over OSC, sent again
// until mirrored: the program may not listen yet.
void start_with_track_1_at_half(qel_test_program& p, const qel_test_osc_ports& ports, const qel_oscdump& dump,
                                track_faders& f)
{
    ASSERT_TRUE(p.use_run_folder_copy());
    std::ofstream(p.dir() / ".lastset.qes") << "<QelvarothSet_V2_0/>";
    auto settings = qel_test_osc_settings(ports, true, false, qel_test_program::editor_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    settings.push_back({"/windows/misc/", "crossfadeonstart", "0"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_track_faders(p, settings, f));
    ASSERT_TRUE(p.wait_for(
        [&] {
            qel_oscsend(local, ports.receive, "/qel/track/1/fader", "f", {"0.5"});
            return dump.wait_for(
                [&](const std::vector<qel_osc_dumped>&) {
                    const std::vector<double> v = mirrored(dump, "/qel/track/1/");
                    return !v.empty() && std::abs(v.back() - 0.5) < 1e-4;
                },
                ms(2000));
        },
        ms(60000)))
        << ::testing::PrintToString(mirrored(dump, "/qel/track/1/")) << "\n"
        << p.output();
}

// The screen row of a track fader's bar at a share of its length from the top.
int fader_row(const track_faders& f, double from_top)
{
    return f.c.y + f.bar1.rows.first + static_cast<int>(from_top * f.length());
}
}  // namespace

// A plain click on track 1's fader, standing at 0.5, at two tenths of its
// height from the top sets it to about 0.8 when pressed, as a drag does at
// its first step: the mirror sends the new value before the program has
// answered three OSC messages sent one after the other once the mouse is
// done, each in a frame after the one before (before: the click waited
// for the double-click time, 400 ms, many frames more).
TEST(SetProgram, APlainClickOnATracksFaderActsWhenPressedAsADragDoes)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump dump(ports.send);
    ASSERT_TRUE(dump.ready()) << dump.text();
    qel_test_program p;
    track_faders f;
    ASSERT_NO_FATAL_FAILURE(start_with_track_1_at_half(p, ports, dump, f));
    const int x = f.bar1.column;
    const std::string track1 = "/qel/track/1/", track2 = "/qel/track/2/";

    const struct {
        const char* gesture;
        std::string mouse;  // xdotool commands, from the pointer resting on the fader
        double lands;
        std::vector<std::string> frame_clock;  // track 2's values, one per answer
    } rows[] = {
        {"a click", "click 1", 0.8, {"0.9", "0.8", "0.7"}},
        {"a drag", "mousedown 1 mousemove " + std::to_string(x) + " " + std::to_string(fader_row(f, 0.4)) + " mouseup 1",
         0.6, {"0.6", "0.5", "0.4"}},
    };
    double start = 0.5;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.gesture);
        const int y = fader_row(f, 0.2);
        ASSERT_EQ(p.x_command("timeout 30 xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                              " sleep 0.5 && echo ok"),
                  "ok\n");
        const size_t from = dump.messages().size();
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(p.x_command("timeout 30 xdotool " + r.mouse + " && echo ok"), "ok\n");
        for (const std::string& v : r.frame_clock) {
            qel_oscsend(local, ports.receive, "/qel/track/2/fader", "f", {v});
            ASSERT_TRUE(dump.wait_for(
                [&](const std::vector<qel_osc_dumped>&) {
                    const std::vector<double> sent = mirrored(dump, track2, from);
                    return !sent.empty() && std::abs(sent.back() - std::stod(v)) < 1e-4;
                },
                ms(20000)))
                << ::testing::PrintToString(mirrored(dump, track2, from)) << "\n"
                << p.output();
        }
        const auto answered = std::chrono::steady_clock::now();
        // The messages up to track 2's last answer, and no further.
        const std::vector<qel_osc_dumped> all = dump.messages();
        size_t clock_end = all.size();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].address == track2 && std::abs(all[i].number(0) - std::stod(r.frame_clock.back())) < 1e-4) {
                clock_end = i + 1;
                break;
            }
        std::vector<double> landed;
        for (size_t i = from; i < clock_end; ++i)
            if (all[i].address == track1)
                landed.push_back(all[i].number(0));
        ASSERT_FALSE(landed.empty()) << "nothing mirrored within three frames; later: "
                                     << ::testing::PrintToString(mirrored(dump, track1, from));
        EXPECT_NEAR(landed.back(), r.lands, 0.05) << ::testing::PrintToString(landed) << " from " << start;
        std::cout << r.gesture << ": three frames answered "
                  << std::chrono::duration_cast<ms>(answered - began).count() << " ms after the mouse\n";
        start = landed.back();
    }
    ASSERT_EQ(p.stop(), 0) << p.output();
}

// A double click on track 1's fader, standing at 0.5, at two tenths of its
// height from the top is one gesture: its first click may set about 0.8
// (and be mirrored) until the double click, which sets 0, and one Ctrl+Z
// brings back 0.5 (before: the first click's 0.8).
TEST(SetProgram, ADoubleClickOnATracksFaderCutsItToZeroAsOneUndoStep)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump dump(ports.send);
    ASSERT_TRUE(dump.ready()) << dump.text();
    qel_test_program p;
    track_faders f;
    ASSERT_NO_FATAL_FAILURE(start_with_track_1_at_half(p, ports, dump, f));
    const std::string address = "/qel/track/1/";
    const auto last = [&] {
        const std::vector<double> v = mirrored(dump, address);
        return v.empty() ? -1.0 : v.back();
    };
    std::this_thread::sleep_for(ms(500));
    const size_t from = dump.messages().size();

    const int x = f.bar1.column, y = fader_row(f, 0.2);
    std::ostringstream dbl;
    dbl << "timeout 30 xdotool mousemove " << x << " " << y << " sleep 0.3 click --repeat 2 --delay 80 1 && echo ok";
    ASSERT_EQ(p.x_command(dbl.str()), "ok\n");
    EXPECT_TRUE(dump.wait_for([&](const std::vector<qel_osc_dumped>&) { return std::abs(last()) < 1e-4; }, ms(20000)))
        << ::testing::PrintToString(mirrored(dump, address, from)) << "\n"
        << p.output();
    // Nothing more comes of the two clicks: the first click's value
    // does not come back after the 0.
    std::this_thread::sleep_for(ms(1000));
    std::vector<double> sent = mirrored(dump, address, from);
    ASSERT_FALSE(sent.empty());
    if (sent.size() > 1) {
        EXPECT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
        EXPECT_NEAR(sent.front(), 0.8, 0.05) << "the first click's value, before the 0";
        sent.erase(sent.begin());
    }
    EXPECT_EQ(sent, std::vector<double>{0.0}) << "the double click's 0, last";

    const size_t before_undo = dump.messages().size();
    EXPECT_TRUE(p.send_keys(
        main_window(p), {"ctrl+z"},
        [&] { return dump.wait_for([&](const std::vector<qel_osc_dumped>&) { return last() >= 0.0 && last() > 1e-4; }, ms(2000)); },
        ms(20000)));
    std::this_thread::sleep_for(ms(1000));
    EXPECT_EQ(mirrored(dump, address, before_undo), std::vector<double>{0.5}) << "one Ctrl+Z brings back 0.5";
    ASSERT_EQ(p.stop(), 0) << p.output();
}

namespace {
// The route's label box in a screen rectangle, found by its white outline
// (its grey is the panel's own): two rows, about a unit apart, each with a
// white run at least 1.8 units long. Its lower-left corner in screen pixels.
struct box_outline {
    bool seen = false;
    int left = 0, bottom = 0;
};
box_outline find_box_outline(qel_test_program& p, int x, int y, int w, int h, int unit)
{
    const rgb_shot s = screenshot(p, x, y, w, h);
    std::vector<std::pair<int, int>> edges;  // row, run start
    for (int sy = 0; sy < s.h; ++sy) {
        int run = 0;
        for (int sx = 0; sx < s.w; ++sx) {
            const bool white = s.channel(sx, sy, 0) > 200 && s.channel(sx, sy, 1) > 200 && s.channel(sx, sy, 2) > 200;
            run = white ? run + 1 : 0;
            if (run == unit * 18 / 10) {
                edges.push_back({y + sy, x + sx + 1 - run});
                break;
            }
        }
    }
    box_outline b;
    for (const auto& [row, start] : edges)
        for (const auto& [top, unused] : edges)
            if (row - top >= unit * 8 / 10 && row - top <= unit * 12 / 10) {
                b.seen = true;
                b.left = start;
                b.bottom = row;
            }
    return b;
}
}  // namespace

// A set that comes back with a route (the last set at start, in the form
// every older file has) shows the route's label box by itself, between the
// two tracks' faders, with neither fader selected. A double click on the
// box opens the "Expression Editor", whose new formula the route then
// follows; the box's last button removes the route. Neither fader moves on
// the way (a double click on a track's fader, the only other way to bring
// the box, would cut it to 0), and the next quit keeps no route.
TEST(SetProgram, ARouteThatComesBackWithTheSetIsShownEditedAndRemovedWithoutMovingAFader)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    // From track 2's fader into track 1's.
    std::ofstream(p.dir() / ".lastset.qes") << routed_tracks_set(
        "<Route Function=\"1.0 * x\" from_id=\"/qel/track/2/Fader\" to_id=\"/qel/track/1/Fader\"/>");
    // Both tracks start full. Track 1's bar, which the box does not cover,
    // gives the bars' rows; the box covers the foot of track 2's.
    track_faders f;
    ASSERT_NO_FATAL_FAILURE(start_on_the_track_faders(p, route_settings(ports), f));
    const qel_test_canvas& c = f.c;
    const int x1 = f.bar1.column, column2 = f.column2;
    const int top = c.y + f.bar1.rows.first, bottom = c.y + f.bar1.rows.second, length = f.length();
    const int unit = static_cast<int>(c.ppu);
    auto share = [&](int column) { return f.share(p, column); };
    // Each fader's left edge, a few rows below the top of the full bars.
    auto left_edge = [&](int column) {
        const rgb_shot s = screenshot(p, column - unit, top + 3, unit + 5, 1);
        int left = -1;
        for (int x = s.w - 1; x >= 0; --x) {
            if (fader_orange(s, x, 0))
                left = column - unit + x;
            else if (left >= 0)
                break;
        }
        return left;
    };
    int left1 = -1, left2 = -1;
    ASSERT_TRUE(p.wait_for(
        [&] {
            left1 = left_edge(x1);
            left2 = left_edge(column2);
            return left1 >= 0 && left2 > left1;
        },
        ms(20000)))
        << "fader edges " << left1 << ", " << left2;

    // The box (2 x 1 units) stands from halfway between the faders' left
    // edges, on their foot, with no fader selected.
    const int box_x = (left1 + left2) / 2;
    box_outline box;
    auto box_seen = [&] {
        box = find_box_outline(p, box_x - unit / 3, bottom - unit - unit / 3, 2 * unit + 2 * unit / 3,
                               unit + 2 * unit / 3, unit);
        return box.seen;
    };
    ASSERT_TRUE(p.wait_for(box_seen, ms(20000)))
        << "no box outline near " << box_x << "," << bottom << ", where the route's box stands\n"
        << p.output();

    // The route drives: track 2 moved over OSC, track 1 follows.
    double s1 = -1.0, s2 = -1.0;
    ASSERT_TRUE(p.wait_for(
        [&] {
            if (!qel_oscsend(local, ports.receive, "/qel/track/2/fader", "f", {"0.8"}))
                return false;
            s1 = share(x1);
            s2 = share(column2);
            return s1 > 0.7 && s1 < 0.9 && s2 > 0.7 && s2 < 0.9;
        },
        ms(20000)))
        << "track 1 at " << s1 << ", track 2 at " << s2 << "\n"
        << p.output();
    ASSERT_GT(0.8 * length, unit + 4) << "track 2's bar shows above the box";

    // A double click on the box (left of its buttons) opens the editor; its
    // base slider (the first control) to 0 gives "0.000 + 0.500*x", and OK.
    const double ux = c.ux(box.left), uy = c.uy(box.bottom);
    std::ostringstream dbl;
    dbl << "xdotool mousemove " << c.sx(ux + 0.4) << " " << c.sy(uy + 0.4) << " sleep 0.3 click --repeat 2 --delay 80 1";
    p.x_command(dbl.str());
    ASSERT_TRUE(p.wait_for_window("Expression Editor", ms(30000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable("Expression Editor", ms(30000)));
    EXPECT_TRUE(p.send_keys("Expression Editor", {"Home", "Return"},
                            [&] { return !p.window_viewable("Expression Editor"); }, ms(20000)));
    EXPECT_TRUE(p.wait_for(
        [&] {
            s1 = share(x1);
            return s1 > 0.3 && s1 < 0.5;
        },
        ms(20000)))
        << "track 1 at " << s1 << " after the new formula\n"
        << p.output();
    EXPECT_NEAR(share(column2), 0.8, 0.1) << "the source stays";

    // The box's last button: 0.2 units square, 0.1 from its right and top
    // edges.
    c.click(p, ux + 1.8, uy + 0.8);
    EXPECT_TRUE(p.wait_for([&] { return !box_seen(); }, ms(20000))) << "the box is gone";
    EXPECT_NEAR(share(x1), 0.4, 0.1) << "no fader moved";
    EXPECT_NEAR(share(column2), 0.8, 0.1) << "no fader moved";
    // Track 1 no longer follows track 2 (through the route it would go to
    // 0.1).
    EXPECT_TRUE(p.wait_for(
        [&] {
            qel_oscsend(local, ports.receive, "/qel/track/2/fader", "f", {"0.2"});
            return share(column2) < 0.3;
        },
        ms(20000)));
    std::this_thread::sleep_for(ms(500));
    EXPECT_NEAR(share(x1), 0.4, 0.05) << "the route is gone";

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::string last = p.read(".lastset.qes");
    EXPECT_EQ(fader_routes(last, 0), std::vector<std::string>()) << last;
    EXPECT_EQ(fader_routes(last, 1), std::vector<std::string>()) << last;
}

namespace {
// The first clip of each patch of a saved set (nullptr where none).
std::vector<const TiXmlElement*> patch_clips(const TiXmlDocument& doc)
{
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    std::vector<const TiXmlElement*> clips;
    for (const TiXmlElement* e = root ? root->FirstChildElement("QelvarothPatch_V2_0") : nullptr; e;
         e = e->NextSiblingElement("QelvarothPatch_V2_0")) {
        const TiXmlElement* track = e->FirstChildElement("Track");
        clips.push_back(track ? track->FirstChildElement("Clip") : nullptr);
    }
    return clips;
}

// A clip's slider value (its wrapper's Slider), or -1 when it has none.
double clip_slider(const TiXmlElement* clip, const char* wrapper)
{
    const TiXmlElement* w = clip ? clip->FirstChildElement(wrapper) : nullptr;
    const TiXmlElement* s = w ? w->FirstChildElement("Slider") : nullptr;
    double v = -1.0;
    return s && s->QueryDoubleAttribute("value", &v) == TIXML_SUCCESS ? v : -1.0;
}

// A clip's number attribute, or -1 when it has none.
double clip_number(const TiXmlElement* clip, const char* name)
{
    double v = -1.0;
    return clip && clip->QueryDoubleAttribute(name, &v) == TIXML_SUCCESS ? v : -1.0;
}
}  // namespace

// A oneshot clip that has run out stands on its last picture. A snapshot
// taken then, played after another patch, shows that picture again with
// the clip still run out (at its end, speed 0), so a snapshot of the
// recalled patch saves the clip just as the first one did.
TEST(SetProgram, ASnapshotOfARunOutOneshotClipComesBackOnItsLastPicture)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    // The default preload loads with the set and is written back at quit:
    // into a copy, never into the build's run folder.
    ASSERT_TRUE(p.use_run_folder_copy());
    const std::filesystem::path once = p.dir() / "once.avi";
    ASSERT_TRUE(make_lime_then_blue_movie(once));
    ASSERT_TRUE(make_flat_movie(p.dir() / "red.avi", "red"));
    // Patch 1 loops red; patch 2 plays the movie once (Mode 2 of 0..6).
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0>"
           "<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" title=\"red\">"
           "<Track><Clip movie=\""
        << (p.dir() / "red.avi").string()
        << "\"><InnerWidget id=\"000011\"/></Clip><Layer clipid=\"11\" positioninstack=\"0\">"
           "<InnerWidget id=\"000012\"/></Layer></Track></QelvarothPatch_V2_0>"
           "<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" title=\"once\">"
           "<Track><Clip movie=\""
        << once.string()
        << "\"><slider_mode><Slider value=\"0.333333\"><InnerWidget id=\"000015\"/></Slider></slider_mode>"
           "<InnerWidget id=\"000013\"/></Clip><Layer clipid=\"13\" positioninstack=\"0\">"
           "<InnerWidget id=\"000014\"/></Layer></Track></QelvarothPatch_V2_0>"
           "</QelvarothSet_V2_0>";
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for([&] { return !main_window(p).empty(); }, ms(60000))) << p.output();
    qel_test_canvas c;
    ASSERT_TRUE(qel_test_canvas::find(p, c, main_window(p)));
    const double high = c.units_high();
    const std::array<int, 3> red = {255, 0, 0}, blue = {0, 0, 255};

    // Red first: the output is up (it shows black for its first frames).
    ASSERT_TRUE(p.wait_for(
        [&] { return qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}) && centre_is(p, red); },
        ms(120000)))
        << seen << "\n"
        << p.output();
    // The movie once: blue comes in its last second, and stays once the
    // clip has run out (a further three seconds).
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"2"}));
    ASSERT_TRUE(p.wait_for([&] { return centre_is(p, blue); }, ms(30000))) << seen << "\n" << p.output();
    std::this_thread::sleep_for(ms(3000));
    ASSERT_TRUE(centre_is(p, blue)) << "the run-out clip keeps its last picture: " << seen;

    // "Make Snapshot:" as a new patch, 3.
    c.click(p, 12.0, high / 2.0 - 0.22);
    ASSERT_TRUE(answer_new_patch(p)) << "no patch made by the snapshot button\n" << p.output();

    // Red, then the snapshot: blue again at once, and it stays (a clip that
    // started over would show green, a lost picture black).
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/set", "i", {"3"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, blue); }, ms(20000)))
        << "the recalled snapshot shows " << seen << "\n"
        << p.output();
    int off = 0;
    std::string off_seen;
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(ms(250));
        if (!centre_is(p, blue) && ++off == 1)
            off_seen = seen;
    }
    EXPECT_EQ(off, 0) << "of 8 looks over 2 seconds the recalled snapshot left blue, first for " << off_seen;

    // A snapshot of the recalled patch, 4.
    c.click(p, 12.0, high / 2.0 - 0.22);
    ASSERT_TRUE(answer_new_patch(p)) << "no patch made by the second snapshot\n" << p.output();

    std::filesystem::remove(p.dir() / ".lastset.qes");
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::string saved = p.read(".lastset.qes");
    TiXmlDocument doc;
    doc.Parse(saved.c_str());
    const std::vector<const TiXmlElement*> clips = patch_clips(doc);
    ASSERT_EQ(clips.size(), 4u) << saved;
    // Both snapshots: the clip in oneshot, at speed 0 (Speed 0.5 of 0..1),
    // standing at its end, keeping the speed 1 it ran with.
    for (size_t patch : {2u, 3u}) {
        SCOPED_TRACE("patch " + std::to_string(patch + 1));
        const TiXmlElement* clip = clips[patch];
        ASSERT_NE(clip, nullptr) << saved;
        EXPECT_NEAR(clip_slider(clip, "slider_mode"), 2.0 / 6.0, 0.01);
        EXPECT_NEAR(clip_slider(clip, "slider_speed"), 0.5, 1e-4);
        EXPECT_GT(clip_number(clip, "standingPosition"), 0.98);
        EXPECT_NEAR(clip_number(clip, "stoppedSpeed"), 1.0, 1e-4);
    }
    EXPECT_EQ(clip_number(clips[3], "standingPosition"), clip_number(clips[2], "standingPosition"))
        << "the recalled clip stands where the first snapshot left it";
    if (::testing::Test::HasFailure())
        std::cerr << "The saved set:\n" << saved << "\n";
}

// A oneshot clip that has run out stands on its last picture, its run's
// speed kept aside. Its play button ("Reset", here pressed and let go by
// OSC as a mapped control would) plays it again from its start; a position
// given while it stands shows that position's picture and it stays there.
TEST(SetProgram, ARunOutOneshotClipPlaysAgainByItsButtonAndShowsAPositionGivenWhileItStands)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    const std::filesystem::path once = p.dir() / "once.avi";
    ASSERT_TRUE(make_lime_then_blue_movie(once));
    std::ofstream(p.dir() / ".lastset.qes")
        << "<QelvarothSet_V2_0>"
           "<QelvarothPatch_V2_0 fade_in_mode=\"Crossfade\" fade_in_time=\"0\" keep_running=\"1\" title=\"once\">"
           "<Track><Clip movie=\""
        << once.string()
        << "\"><slider_mode><Slider value=\"0.333333\"><InnerWidget id=\"000015\"/></Slider></slider_mode>"
           "<InnerWidget id=\"000013\"/></Clip><Layer clipid=\"13\" positioninstack=\"0\">"
           "<InnerWidget id=\"000014\"/></Layer></Track></QelvarothPatch_V2_0>"
           "</QelvarothSet_V2_0>";
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    const std::array<int, 3> lime = {0, 255, 0}, blue = {0, 0, 255};
    const std::string clip = "/qel/track/1/layer/1/clip/";
    const auto press_play = [&] {
        return qel_oscsend(local, ports.receive, clip + "reset", "f", {"1"}) &&
               qel_oscsend(local, ports.receive, clip + "reset", "f", {"0"});
    };

    // Played once, it runs out on blue.
    ASSERT_TRUE(p.wait_for(
        [&] { return qel_oscsend(local, ports.receive, "/qel/set", "i", {"1"}) && centre_is(p, blue); },
        ms(120000)))
        << seen << "\n"
        << p.output();
    std::this_thread::sleep_for(ms(1500));
    ASSERT_TRUE(centre_is(p, blue)) << "run out: " << seen;

    // Its button: lime from the start, then blue once more.
    ASSERT_TRUE(press_play());
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, lime); }, ms(10000))) << "played again: " << seen;
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, blue); }, ms(15000))) << "ran out again: " << seen;
    std::this_thread::sleep_for(ms(1500));

    // A position while it stands: lime (picture 20), and it stays there.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, clip + "position", "f", {"0.2"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, lime); }, ms(10000))) << "moved while standing: " << seen;
    int off = 0;
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(ms(250));
        off += centre_is(p, lime) ? 0 : 1;
    }
    EXPECT_EQ(off, 0) << "of 12 looks over 3 seconds the standing clip left lime: " << seen;
    EXPECT_EQ(p.stop(), 0) << p.output();
}
