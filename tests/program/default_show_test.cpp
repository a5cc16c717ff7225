// A new user's first start: a copy of the whole run folder, no settings but
// the splash switched off, and the output window mixes the shipped show
// (the figure and the colour drift) at once; quitting keeps the show as the
// last set and the next start brings the same mix back. Once with a window
// manager, as on a desktop, and once without. After a set loaded over the
// shipped show no patch is on the tracks, and no later start plays one.
// Also the shipped colour drift clip itself.
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;

namespace {
const char* const output_title = "Qelvaroth Output Window";

// The output window's picture as the user sees it, brought in front of the
// main window that may cover its default place; empty when unreadable.
rgb_shot output_shot(qel_test_program& p)
{
    qel_test_program::geometry g;
    const std::string id = p.window_id(output_title);
    if (id.empty() || !p.window_geometry(output_title, g) || g.width <= 0 || g.height <= 0)
        return {};
    p.x_command("timeout 10 xdotool windowraise " + id + " >/dev/null 2>&1");
    return screenshot(p, g.x, g.y, g.width, g.height);
}

// Neither black nor one colour: several distinct (coarse) colours, and more
// than a twentieth of the picture brighter than black.
bool shows_a_mix(const rgb_shot& s)
{
    if (s.w == 0)
        return false;
    std::set<int> colours;
    long lit = 0, all = 0;
    for (int y = 0; y < s.h; y += 2)
        for (int x = 0; x < s.w; x += 2) {
            const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
            colours.insert((r / 32) * 64 + (g / 32) * 8 + b / 32);
            lit += r + g + b > 60 ? 1 : 0;
            ++all;
        }
    return colours.size() >= 4 && lit * 20 >= all;
}

// The share of pixels whose colour differs by more than a little.
double changed_share(const rgb_shot& a, const rgb_shot& b)
{
    if (a.w != b.w || a.h != b.h || a.w == 0)
        return 0.0;
    long changed = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(a.channel(x, y, c) - b.channel(x, y, c)));
            changed += d > 12 ? 1 : 0;
        }
    return static_cast<double>(changed) / (static_cast<double>(a.w) * a.h);
}

int patch_count(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    int n = 0;
    for (const TiXmlElement* e = root ? root->FirstChildElement("QelvarothPatch_V2_0") : nullptr; e;
         e = e->NextSiblingElement("QelvarothPatch_V2_0"))
        ++n;
    return n;
}

// The fader of each track in a set file's environment, in track order.
std::vector<double> track_values(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    std::vector<double> out;
    const TiXmlElement* root = doc.FirstChildElement("QelvarothSet_V2_0");
    const TiXmlElement* env = root ? root->FirstChildElement("Environment") : nullptr;
    const TiXmlElement* tracks = env ? env->FirstChildElement("Tracks") : nullptr;
    for (const TiXmlElement* t = tracks ? tracks->FirstChildElement("Track") : nullptr; t;
         t = t->NextSiblingElement("Track")) {
        double v = -1.0;
        t->QueryDoubleAttribute("Value", &v);
        out.push_back(v);
    }
    return out;
}

// Waits (at most the timeout) for the output window to show a mix, then
// checks that it moves: a later picture differs from it in more than 1 %.
// A loaded machine can hold the program's frames back for a second or more,
// so the later picture is waited for (bounded), not taken at a fixed time.
void expect_a_moving_mix(qel_test_program& p, ms timeout, const char* when)
{
    rgb_shot first;
    const bool mixed = p.wait_for(
        [&] {
            first = output_shot(p);
            return shows_a_mix(first);
        },
        timeout);
    ASSERT_TRUE(mixed) << when << ": the output window shows no mix\n" << p.output();
    double changed = 0.0;
    p.wait_for(
        [&] {
            changed = changed_share(first, output_shot(p));
            return changed > 0.01;
        },
        std::min(timeout, ms(30000)));
    EXPECT_GT(changed, 0.01) << when << ": the picture stands still";
}

class DefaultShow : public ::testing::TestWithParam<bool> {};

// The shipped show with a snapshot of track 1 behind its patches, as
// "Make Snapshot: 1 Track" makes it at the first start: the figure, and the
// 2 s fade-in a new patch gets.
std::string with_snapshot(std::string shipped)
{
    const size_t figure = shipped.find("<QelvarothPatch_V2_0 ");
    const size_t figure_end = shipped.find("</QelvarothPatch_V2_0>", figure);
    std::string snap = shipped.substr(figure, figure_end - figure) + "</QelvarothPatch_V2_0>\n";
    snap.replace(snap.find("fade_in_time=\"0\""), 16, "fade_in_time=\"2000\"");
    snap.replace(snap.find("title=\"figure\""), 14, "title=\"snap\"");
    return shipped.insert(shipped.rfind("</QelvarothSet_V2_0>"), snap);
}

// Every address the mirror sent a layer's value to.
std::set<std::string> mirrored_layers(const std::vector<qel_osc_dumped>& messages)
{
    std::set<std::string> out;
    for (const qel_osc_dumped& m : messages)
        if (m.address.find("/layer/") != std::string::npos)
            out.insert(m.address.substr(0, m.address.find("/layer/")));
    return out;
}

// Every value the mirror sent for a track.
std::vector<double> mirrored_track(const std::vector<qel_osc_dumped>& messages, int track)
{
    std::vector<double> out;
    for (const qel_osc_dumped& m : messages)
        if (m.address == "/qel/track/" + std::to_string(track) + "/")
            out.push_back(m.number(0));
    return out;
}

}  // namespace

TEST_P(DefaultShow, AFirstStartMixesTheShippedShowAndTheNextStartContinuesIt)
{
    qel_test_program p;
    p.use_window_manager(GetParam());
    ASSERT_TRUE(p.use_run_folder_copy());
    p.write_config({{"/windows/misc/", "showsplash", "0"}});
    ASSERT_TRUE(p.start());
    // As long as the other start-up waits: a loaded machine or a sanitizer
    // build takes far longer than 20 seconds to show the windows.
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    expect_a_moving_mix(p, ms(120000), "first start");
    // Nothing changed yet: the title carries no file and no mark.
    EXPECT_TRUE(p.has_window(qel_main_window_title));
    EXPECT_EQ(p.output().find("Cannot load"), std::string::npos) << p.output();
    EXPECT_EQ(p.output().find("could not"), std::string::npos) << p.output();

    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(patch_count(p.read(".lastset.qes")), 3) << p.read(".lastset.qes");
    // The shipped crossfade (track 1 at half) was taken although the set
    // loaded while the program started, and is kept for the next start.
    const std::vector<double> shipped = track_values(p.read("shows/default.qes"));
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(track_values(p.read(".lastset.qes")), shipped) << p.read(".lastset.qes");
    // The shipped show stays as it came.
    EXPECT_EQ(patch_count(p.read("shows/default.qes")), 3);
    const std::string first_quit = p.read(".lastset.qes");

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(20000))) << p.output();
    expect_a_moving_mix(p, ms(120000), "second start");
    EXPECT_EQ(p.output().find("Cannot load"), std::string::npos) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(p.read(".lastset.qes"), first_quit) << "a start and a quit with nothing done";
}

// A set loaded over the shipped show (here its own patches and a snapshot,
// loaded as Set > Load Set loads it) leaves no patch of the set on the
// tracks, so the quit remembers none. Every later start then brings back
// the last set's faders and plays no patch: no layer is mirrored, neither
// track's fader moves from its 0.5 (a patch's fade-in would take it to 0
// and up), and a quit after a start with nothing done writes the same last
// set. The first start still plays the shipped show, both its clips.
TEST(DefaultShowRestart, AfterALoadedSetEveryStartKeepsTheSavedFadersAndPlaysNoPatch)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_oscdump dump(ports.send);
    ASSERT_TRUE(dump.ready()) << dump.text();
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    auto settings = qel_test_osc_settings(ports, true, false, {{"/windows/misc/", "showsplash", "0"}});
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    p.write_config(settings);

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    expect_a_moving_mix(p, ms(120000), "first start");
    EXPECT_TRUE(dump.wait_for(
        [](const std::vector<qel_osc_dumped>& m) {
            return mirrored_layers(m) == std::set<std::string>{"/qel/track/1", "/qel/track/2"};
        },
        ms(20000)))
        << "the shipped show on both tracks\n"
        << dump.text();

    const std::filesystem::path mine = p.dir() / "mine.qes";
    std::ofstream(mine) << with_snapshot(p.read("shows/default.qes"));
    ASSERT_EQ(patch_count(p.read("mine.qes")), 4);
    // Sent again until the title names the file: the program may not listen
    // yet.
    ASSERT_TRUE(p.wait_for(
        [&] {
            qel_oscsend("127.0.0.1", ports.receive, "/qel/master/load_showfile", "s", {mine.string()});
            return p.wait_for(
                [&] {
                    const std::vector<std::string> titles = p.window_titles();
                    return std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
                        return t.find("mine.qes") != std::string::npos;
                    });
                },
                ms(2000));
        },
        ms(60000)))
        << p.output();
    ASSERT_NO_FATAL_FAILURE(qel_test_exit_with_yes(p));
    EXPECT_EQ(qel_config_value(p.read("config/config.xml"), "/windows/defaultset/", "startpatch"), "-1");
    const std::string last = p.read(".lastset.qes");
    EXPECT_EQ(patch_count(last), 4) << last;
    EXPECT_EQ(track_values(last), (std::vector<double>{0.5, 0.5})) << last;

    for (int start : {2, 3}) {
        SCOPED_TRACE("start " + std::to_string(start));
        const size_t from = dump.messages().size();
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
        const auto since_start = [&] {
            const std::vector<qel_osc_dumped> all = dump.messages();
            return std::vector<qel_osc_dumped>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
        };
        const auto at_half = [](const std::vector<double>& v) { return !v.empty() && std::abs(v.back() - 0.5) < 1e-4; };
        ASSERT_TRUE(dump.wait_for(
            [&](const std::vector<qel_osc_dumped>&) {
                const std::vector<qel_osc_dumped> m = since_start();
                return at_half(mirrored_track(m, 1)) && at_half(mirrored_track(m, 2));
            },
            ms(60000)))
            << "the last set's faders\n"
            << dump.text();
        // Longer than the snapshot's fade-in would take.
        p.wait_for([] { return false; }, ms(4000));
        const std::vector<qel_osc_dumped> m = since_start();
        EXPECT_TRUE(mirrored_layers(m).empty()) << "a patch was played\n" << dump.text();
        // Before the set's values the mirror may send a track as the track
        // manager made it (1 and 0), then only 0.5.
        for (int track : {1, 2}) {
            const std::vector<double> sent = mirrored_track(m, track);
            const double made = track == 1 ? 1.0 : 0.0;
            EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [&](double v) {
                return std::abs(v - 0.5) < 1e-4 || std::abs(v - made) < 1e-4;
            })) << "track " << track << " mirrored " << ::testing::PrintToString(sent);
        }
        ASSERT_NO_FATAL_FAILURE(qel_test_exit_with_yes(p));
        EXPECT_EQ(p.read(".lastset.qes"), last) << "a start and a quit with nothing done";
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DefaultShow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

TEST(DefaultShowFiles, TheShippedFilesAreWellFormedAndHoldNoMachinePath)
{
    const std::filesystem::path run = std::filesystem::path(QEL_PROGRAM_PATH).parent_path();
    for (const char* name : {"shows/default.qes", "preload/default.qelpreload"}) {
        const std::string text = qel_read_text_file(run / name);
        ASSERT_FALSE(text.empty()) << name;
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        EXPECT_FALSE(doc.Error()) << name << ": " << doc.ErrorDesc();
        EXPECT_EQ(text.find("/work"), std::string::npos) << name;
        EXPECT_EQ(text.find("/home"), std::string::npos) << name;
        EXPECT_EQ(text.find("<?xml"), std::string::npos) << name;
        // Every movie named is one of the shipped clips.
        for (size_t at = text.find("movie=\""); at != std::string::npos; at = text.find("movie=\"", at + 1)) {
            const size_t from = at + 7;
            const std::string movie = text.substr(from, text.find('"', from) - from);
            EXPECT_TRUE(std::filesystem::exists(run / movie)) << name << ": " << movie;
        }
    }
    EXPECT_EQ(patch_count(qel_read_text_file(run / "shows/default.qes")), 3);
}

TEST(DefaultShowFiles, TheColourDriftClipLoopsWithoutASeam)
{
    const std::filesystem::path clip =
        std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "footage" / "ColourDrift_Loop_.avi";
    ASSERT_TRUE(std::filesystem::exists(clip));
    auto run = [](const std::string& cmd) {
        std::string out;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            pclose(f);
        }
        return out;
    };
    const std::string probe = run("timeout 60 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                  clip.string() + "'");
    EXPECT_EQ(probe, "mpeg4,640,360,25/1,100\n");

    // Every frame at a quarter size: neighbours, and the last against the first.
    const int w = 160, h = 90;
    const std::string frames = run("timeout 60 ffmpeg -v error -i '" + clip.string() +
                                   "' -vf scale=160:90 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t size = static_cast<size_t>(w) * h * 3;
    ASSERT_EQ(frames.size(), size * 100);
    auto difference = [&](int a, int b) {
        double sum = 0;
        for (size_t i = 0; i < size; ++i)
            sum += std::abs(static_cast<unsigned char>(frames[a * size + i]) -
                            static_cast<unsigned char>(frames[b * size + i]));
        return sum / static_cast<double>(size);
    };
    double smallest = 1e9, largest = 0;
    for (int k = 0; k + 1 < 100; ++k) {
        const double d = difference(k, k + 1);
        smallest = std::min(smallest, d);
        largest = std::max(largest, d);
    }
    const double seam = difference(99, 0);
    EXPECT_GT(smallest, 0.5) << "every frame moves";
    EXPECT_LE(seam, largest * 1.1) << "neighbours " << smallest << " .. " << largest;
    EXPECT_GE(seam, smallest * 0.9) << "neighbours " << smallest << " .. " << largest;
}

TEST(DefaultShowFiles, ABuildLaysTheDefaultPreloadsDownOnlyWhereNoneAre)
{
    qel_temp_dir dir;
    const std::filesystem::path from = std::filesystem::path(QEL_SOURCE_DIR) / "data" / "preload" / "default.qelpreload";
    const std::filesystem::path to = dir.path() / "preload" / "default.qelpreload";
    const std::string copy = "cmake -DFROM='" + from.string() + "' -DTO='" + to.string() + "' -P '" +
                             (std::filesystem::path(QEL_SOURCE_DIR) / "cmake" / "copy_if_absent.cmake").string() +
                             "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    EXPECT_EQ(qel_read_text_file(to), qel_read_text_file(from)) << "laid down where none was";
    // The user's own bank, saved over the default, survives the next build.
    {
        FILE* f = std::fopen(to.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<qelvaroth_preload_file version=\"1918\" />", f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system(copy.c_str()), 0);
    EXPECT_EQ(qel_read_text_file(to), "<qelvaroth_preload_file version=\"1918\" />");
}
