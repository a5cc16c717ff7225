// Packed shows in the real program, used as a person would: "Save as.." with
// a path typed into the chooser writes every show file (a DMX device made by
// its start-up switch included) in order and leaves no temporary file; the
// next start opens the archive as its show file and the moved keystone
// corner is back on the output. A start showfile whose preload file fills
// 15 places shows "Load Progress" while it loads. A save to a disk that has
// filled up is told once and the program goes on.
#include "support/qel_test_disk.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;
namespace fs = std::filesystem;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";
const std::string corner_x = "/qel/keystone/element/1/pivot/col/2/row/2/xposition";
constexpr int out_w = 640, out_h = 480;

std::vector<setting> program_settings(const qel_test_osc_ports& ports)
{
    auto s = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    s.push_back({"/windows/out/", "posX", "1260"});
    s.push_back({"/windows/out/", "posY", "100"});
    s.push_back({"/windows/out/", "sizeX", std::to_string(out_w)});
    s.push_back({"/windows/out/", "sizeY", std::to_string(out_h)});
    // The DMX device exists only when a start-up switch asks for it; the
    // USB interface is looked for and not found.
    s.push_back({"/io/dmx/", "connectonstart", "1"});
    return s;
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().filename().string().rfind("qel_saved", 0) == 0)
            found.push_back(it->path().string());
    return found;
}

// The output window's picture once it has been drawn, or an empty shot.
rgb_shot output_shot(qel_test_program& p)
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o) || o.width != out_w || o.height != out_h)
        return {};
    return screenshot(p, o.x, o.y, o.width, o.height);
}

bool black(const rgb_shot& s, int x, int y)
{
    return s.w > x && s.h > y && s.channel(x, y, 0) < 30 && s.channel(x, y, 1) < 30 && s.channel(x, y, 2) < 30;
}

// Rows 60, 240 and 420 of two pictures, pixel by pixel; empty when equal.
std::string differences(const rgb_shot& a, const rgb_shot& b)
{
    if (a.w != b.w || a.h != b.h || a.w == 0)
        return "sizes differ";
    std::string out;
    for (int y : {60, 240, 420})
        for (int x = 0; x < a.w; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.channel(x, y, c) - b.channel(x, y, c)) > 2 && out.size() < 400)
                    out += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
    return out;
}

// "Save as.." (Ctrl+Shift+S) in the main window, titled `window`, with
// `file` typed into the chooser.
::testing::AssertionResult save_show_as(qel_test_program& p, const fs::path& file,
                                        const std::string& window = main_title)
{
    auto chooser = [&] {
        for (const std::string& t : p.window_titles())
            if (t.rfind("Please Select a Qelvaroth File", 0) == 0 && p.window_viewable(t))
                return t;
        return std::string();
    };
    if (!p.send_keys(window, {"ctrl+shift+s"}, [&] { return !chooser().empty(); }, ms(30000)))
        return ::testing::AssertionFailure() << "no chooser";
    const std::string title = chooser();
    p.wait_for([] { return false; }, ms(500));
    // The chooser offers the last file's name with its stem selected: all
    // of it goes first.
    if (p.x_command("timeout 20 xdotool windowfocus --sync " + p.window_id(title) + " key ctrl+a type --delay 20 '" +
                    file.string() + "' >/dev/null 2>&1 && echo ok") != "ok\n")
        return ::testing::AssertionFailure() << "cannot type into the chooser";
    // The first Return may only take the name field's completion.
    p.wait_for([] { return false; }, ms(1000));
    for (int attempt = 0; attempt < 3 && !chooser().empty(); ++attempt)
        p.send_keys(title, {"Return"}, [&] { return chooser().empty(); }, ms(5000));
    if (!p.wait_for([&] { return chooser().empty() && fs::exists(file); }, ms(30000)))
        return ::testing::AssertionFailure() << "nothing saved at " << file;
    return ::testing::AssertionSuccess();
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}  // namespace

TEST(PackedShowProgram, SaveAsWritesEveryShowFileAndTheNextStartOpensTheShow)
{
    const fs::path movie = qel_test_movie("split.mkv");
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    fs::create_directories(p.dir() / "tmp");
    p.add_env("TMPDIR=" + (p.dir() / "tmp").string());
    const auto settings = program_settings(ports);
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();

    // The top-right corner moved in: black shows right of the picture.
    rgb_shot warped;
    ASSERT_TRUE(qel_oscsend("127.0.0.1", ports.receive, corner_x, "f", {"0.25"}));
    ASSERT_TRUE(p.wait_for([&] { return black(warped = output_shot(p), 620, 60); }, ms(30000))) << p.output();

    const fs::path show = p.dir() / "shows" / "tour.qel";
    fs::create_directories(show.parent_path());
    ASSERT_TRUE(save_show_as(p, show)) << p.output();
    EXPECT_EQ(run("unzip -Z1 '" + show.string() + "'"),
              "qel_saved.qes\nqel_saved.qelpreload\nqel_saved.qelplaylist\nqel_saved.qelkeystone2\n"
              "qel_saved.dmxmappings\nqel_saved.midimappings\nqel_saved.keyboardmappings\n");
    EXPECT_EQ(run("unzip -tq '" + show.string() + "'").rfind("No errors", 0), 0u);
    EXPECT_TRUE(leftovers(p.dir()).empty());
    EXPECT_TRUE(p.wait_for(
        [&] {
            for (const std::string& t : p.window_titles())
                if (t.find("tour.qel") != std::string::npos)
                    return true;
            return false;
        },
        ms(30000)));
    stop_cleanly(p);

    // A fresh start with the archive as its show file: the corner is back.
    auto next = settings;
    next.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    p.write_config(next);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
    std::string diff;
    EXPECT_TRUE(p.wait_for([&] { return (diff = differences(output_shot(p), warped)).empty(); }, ms(30000)))
        << "pixels that differ after the restart: " << diff << "\n"
        << p.output();
    EXPECT_TRUE(leftovers(p.dir()).empty());
    EXPECT_EQ(p.output().find("Could not load"), std::string::npos) << p.output();
    stop_cleanly(p);
}

TEST(PackedShowProgram, APreloadOfFifteenPlacesShowsLoadProgress)
{
    const fs::path movie = qel_test_movie("split.mkv");
    ASSERT_FALSE(movie.empty());
    qel_test_program p;
    auto settings = qel_test_program::quiet_settings();
    settings.push_back({"/performance/", "millis_before_progress_dialog_showing_up", "0"});
    std::string xml = "<qelvaroth_preload_file version=\"1918\">";
    for (int place = 0; place < 15; ++place)
        xml += "<clipdescription place=\"" + std::to_string(place) + "\"><Clip movie=\"" + movie.string() +
               "\"/></clipdescription>";
    qel_write_text_file(p.dir() / "fifteen.qelpreload", xml + "</qelvaroth_preload_file>");
    qel_write_text_file(p.dir() / "start.qelshowfile",
                        "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" preloadfile=\"" +
                            (p.dir() / "fifteen.qelpreload").string() +
                            "\" playlistfile=\"\" keystonefile=\"\" midifile=\"\" dmxfile=\"\" "
                            "keyboardfile=\"\"/></qel_showfile>");
    settings.push_back({"/windows/misc/", "defaultshowfile", (p.dir() / "start.qelshowfile").string()});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.wait_for_window("Load Progress", ms(60000))) << p.output();
    stop_cleanly(p);
}

// File > Save (Shift+S) after "Save as.." writes the show just named, without
// a chooser and without a hidden ".qel" beside it; a later start that opens
// that show names it in the title, and Save writes it again.
TEST(PackedShowProgram, SaveWritesTheShowLastSavedAsOrOpenedAtStartWithoutAsking)
{
    qel_test_program p;
    auto settings = qel_test_program::editor_settings();
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();

    const fs::path show = p.dir() / "saves" / "myshow.qel";
    fs::create_directories(show.parent_path());
    ASSERT_TRUE(save_show_as(p, show)) << p.output();

    const std::string named = std::string(main_title) + show.string();
    // Save writes the file again: it was put aside, and no chooser opens.
    auto save_again = [&] {
        ASSERT_TRUE(p.wait_for_viewable(named, ms(30000)))
            << "title: " << ::testing::PrintToString(p.window_titles()) << "\n"
            << p.output();
        qel_write_text_file(show, "stale");
        bool chooser = false;
        auto written = [&] {
            for (const std::string& t : p.window_titles())
                chooser = chooser || (t.rfind("Please Select a Qelvaroth File", 0) == 0 && p.window_viewable(t));
            return chooser || qel_read_text_file(show).rfind("PK", 0) == 0;
        };
        ASSERT_TRUE(p.send_keys(named, {"shift+s"}, written, ms(30000))) << p.output();
        EXPECT_FALSE(chooser) << "Save asked for a name";
        EXPECT_EQ(run("unzip -tq '" + show.string() + "'").rfind("No errors", 0), 0u);
        EXPECT_FALSE(fs::exists(show.parent_path() / ".qel"));
        EXPECT_FALSE(fs::exists(p.dir() / ".qel"));
    };
    save_again();
    stop_cleanly(p);

    settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    // The first frame plays the start patch: the title keeps the show.
    ASSERT_TRUE(p.wait_for_viewable(named, ms(60000)))
        << "title: " << ::testing::PrintToString(p.window_titles()) << "\n"
        << p.output();
    p.wait_for([] { return false; }, ms(2000));
    save_again();
    stop_cleanly(p);
}

// File > Save of a packed show on a disk that has filled up since it was
// saved there: one box says nothing was saved and why, the log says it
// once with no write errors of the toolkit's, the archive there stays
// whole with nothing left beside it, and the program goes on: the show can
// still be saved elsewhere and the program ends cleanly.
TEST(PackedShowProgram, SaveToAFullDiskSaysSoOnceAndTheProgramGoesOn)
{
    qel_test_program p;
    qel_test_small_disk disk(p.dir() / "full", "1m");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
    p.write_config(qel_test_program::editor_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();

    const fs::path show = p.dir() / "full" / "s.qel";
    ASSERT_TRUE(save_show_as(p, show)) << p.output();
    const std::string named = std::string(main_title) + show.string();
    ASSERT_TRUE(p.wait_for_viewable(named, ms(30000))) << p.output();
    const std::string before = qel_read_text_file(show);
    ASSERT_TRUE(disk.fill());

    const char* const nothing_saved = "Qelvaroth: Nothing saved";
    ASSERT_TRUE(p.send_keys(named, {"shift+s"}, [&] { return p.window_viewable(nothing_saved); }, ms(30000)))
        << p.output();
    const std::string told = "Nothing was saved: Could not save show " + show.string() + ": " + std::strerror(ENOSPC);
    EXPECT_TRUE(p.wait_for_output(told, ms(10000))) << p.output();
    EXPECT_EQ(qel_occurrences(p.output(), "Nothing was saved"), 1u) << p.output();
    EXPECT_EQ(p.output().find("can't write"), std::string::npos) << p.output();
    EXPECT_EQ(qel_read_text_file(show), before);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(show.parent_path()))
        beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"filler", "s.qel"}));

    ASSERT_TRUE(p.send_keys(nothing_saved, {"Return"}, [&] { return !p.window_viewable(nothing_saved); },
                            ms(15000)));
    const fs::path elsewhere = p.dir() / "elsewhere.qel";
    EXPECT_TRUE(save_show_as(p, elsewhere, named)) << ::testing::PrintToString(p.window_titles()) << p.output();
    const std::string tested = run("unzip -tq '" + elsewhere.string() + "' 2>&1");
    EXPECT_EQ(tested.rfind("No errors", 0), 0u) << tested;
    stop_cleanly(p);
}
