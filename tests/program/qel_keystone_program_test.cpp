// The output correction in the real program: a red and blue movie on track
// 1 warped by moving a corner of the stage's one element over OSC, saved
// through the Keystone+Softedge menu and loaded again at the next start,
// and a corner driven between two states by the animation controller over
// OSC. The output window (640 x 480) is read from the screen.
#include "support/qel_test_movies.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <tinyxml.h>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;
namespace fs = std::filesystem;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";
const std::string local = "127.0.0.1";
const std::string corner_x = "/qel/keystone/element/1/pivot/col/2/row/2/xposition";
const std::string animator = "/qel/keystone_io_animator";
constexpr int out_w = 640, out_h = 480;
constexpr int row = 240;

// The output window at 640 x 480 beside the main window, receiving OSC.
std::vector<setting> program_settings(const qel_test_osc_ports& ports)
{
    auto s = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    s.push_back({"/windows/out/", "posX", "1260"});
    s.push_back({"/windows/out/", "posY", "100"});
    s.push_back({"/windows/out/", "sizeX", std::to_string(out_w)});
    s.push_back({"/windows/out/", "sizeY", std::to_string(out_h)});
    return s;
}

// One row of the output as the warp leaves it: red up to the colour
// boundary, blue up to the right edge, black beyond.
struct row_reading {
    int boundary = -1;  // first blue pixel
    int edge = -1;      // first black pixel right of the blue
    bool black_beyond = false;
    std::string text;
};

row_reading read_row(const rgb_shot& s, int y)
{
    row_reading r;
    auto red = [&](int x) { return s.channel(x, y, 0) > 160 && s.channel(x, y, 2) < 96; };
    auto blue = [&](int x) { return s.channel(x, y, 2) > 160 && s.channel(x, y, 0) < 96; };
    auto brightest = [&](int x) { return std::max({s.channel(x, y, 0), s.channel(x, y, 1), s.channel(x, y, 2)}); };
    auto black = [&](int x) { return brightest(x) <= 40; };
    if (s.w == 0 || y >= s.h || !red(0))
        return r;
    for (int x = 0; x < s.w; ++x)
        if (!red(x)) {
            if (blue(x) || (x + 1 < s.w && blue(x + 1)))
                r.boundary = blue(x) ? x : x + 1;
            break;
        }
    if (r.boundary < 0)
        return r;
    for (int x = r.boundary; x < s.w; ++x)
        if (black(x)) {
            r.edge = x;
            break;
        }
    if (r.edge >= 0) {
        r.black_beyond = true;
        for (int x = r.edge + 3; x < s.w; ++x)
            r.black_beyond = r.black_beyond && brightest(x) <= 8;
    }
    std::ostringstream t;
    t << "boundary " << r.boundary << ", edge " << r.edge << (r.black_beyond ? ", black beyond" : ", not black beyond");
    r.text = t.str();
    return r;
}

bool near(int got, int want, int tolerance = 3)
{
    return got >= 0 && std::abs(got - want) <= tolerance;
}

// Starts the probe program with the movie on track 1 and waits for its
// output window.
void start_with_movie(qel_test_program& p, const std::vector<setting>& settings)
{
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
}

// Waits until row 240 of the output window reads as wanted; the last
// screenshot and its reading come back for comparisons and messages.
bool wait_for_row(qel_test_program& p, const std::function<bool(const row_reading&)>& wanted, rgb_shot& shot,
                  row_reading& reading, ms timeout = ms(30000))
{
    qel_test_program::geometry o;
    if (!p.window_geometry(output_title, o) || o.width != out_w || o.height != out_h) {
        reading.text = "output window " + std::to_string(o.width) + " x " + std::to_string(o.height);
        return false;
    }
    return p.wait_for(
        [&] {
            shot = screenshot(p, o.x, o.y, o.width, o.height);
            reading = read_row(shot, row);
            return shot.w != 0 && wanted(reading);
        },
        timeout);
}

// "Save Output Correction" in the Keystone+Softedge menu (the fifth): the
// stage has no file yet, so its chooser asks for one, and gets `file`.
::testing::AssertionResult save_output_correction(qel_test_program& p, const fs::path& file)
{
    // The chooser's title begins with the stage's dialog title.
    auto chooser = [&] {
        for (const std::string& t : p.window_titles())
            if (t.rfind("Please Select a Keystone File", 0) == 0 && p.window_viewable(t))
                return t;
        return std::string();
    };
    auto windows = [&] {
        std::string all;
        for (const std::string& t : p.window_titles())
            all += "\"" + t + "\" ";
        return all;
    };
    if (!p.send_keys(main_title, {"F10", "Right", "Right", "Right", "Right", "Down", "Down", "Return"},
                     [&] { return !chooser().empty(); }, ms(30000)))
        return ::testing::AssertionFailure() << "no chooser; windows: " << windows();
    const std::string title = chooser();
    p.wait_for([] { return false; }, ms(500));
    // The name field has the focus once the chooser has it; a full path
    // there names the folder too.
    if (p.x_command("timeout 20 xdotool windowfocus --sync " + p.window_id(title) + " type --delay 20 '" +
                    file.string() + "' >/dev/null 2>&1 && echo ok") != "ok\n")
        return ::testing::AssertionFailure() << "cannot type into the chooser";
    // On a busy machine the first Return may only take the name field's
    // completion: the user would press it again.
    p.wait_for([] { return false; }, ms(1000));
    for (int attempt = 0; attempt < 3 && !chooser().empty(); ++attempt)
        p.send_keys(title, {"Return"}, [&] { return chooser().empty(); }, ms(5000));
    if (!p.wait_for([&] { return chooser().empty() && fs::exists(file); }, ms(30000)))
        return ::testing::AssertionFailure() << "nothing saved at " << file << "; chooser open: " << !chooser().empty()
                                             << "; windows: " << windows();
    return ::testing::AssertionSuccess();
}

// A start showfile whose only member is the keystone file.
std::vector<setting> with_start_keystone(qel_test_program& p, std::vector<setting> s, const fs::path& keystone)
{
    const fs::path show = p.dir() / "start.qelshowfile";
    qel_write_text_file(show, "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" preloadfile=\"\" "
                              "playlistfile=\"\" keystonefile=\"" +
                                  keystone.string() +
                                  "\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/></qel_showfile>");
    s.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    return s;
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

fs::path split_movie()
{
    const fs::path movie = qel_test_movie("split.mkv");
    if (movie.empty())
        return movie;
    // Exact colours, or the screen's reading below means nothing.
    const std::vector<uint8_t> frame = qel_ffmpeg_frame(movie, 0, "bgra");
    EXPECT_EQ(frame.size(), static_cast<size_t>(out_w) * out_h * 4);
    if (frame.size() == static_cast<size_t>(out_w) * out_h * 4) {
        const size_t left = (240 * out_w + 10) * 4, right = (240 * out_w + 630) * 4;
        EXPECT_EQ(std::vector<int>(frame.begin() + left, frame.begin() + left + 4), (std::vector<int>{0, 0, 255, 255}));
        EXPECT_EQ(std::vector<int>(frame.begin() + right, frame.begin() + right + 4),
                  (std::vector<int>{255, 0, 0, 255}));
    }
    return movie;
}
}  // namespace

TEST(KeystoneProgram, ACornerMovedOverOscWarpsTheOutputAndSurvivesSaveAndRestart)
{
    const fs::path movie = split_movie();
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    const auto settings = program_settings(ports);
    ASSERT_NO_FATAL_FAILURE(start_with_movie(p, settings));

    rgb_shot shot;
    row_reading r;
    // Unwarped first: the halves meet in the middle and nothing is black.
    ASSERT_TRUE(wait_for_row(p, [](const row_reading& x) { return near(x.boundary, 320, 2) && x.edge < 0; }, shot, r,
                             ms(60000)))
        << r.text << "\n"
        << p.output();

    // The top-right corner a quarter of the output to the left of the
    // element's centre: at mid-height the right edge lies half way between
    // the bottom-right corner (640) and the top-right one (480), and the
    // middle of the picture half way to it.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, corner_x, "f", {"0.25"}));
    ASSERT_TRUE(wait_for_row(
        p, [](const row_reading& x) { return near(x.boundary, 280) && near(x.edge, 560) && x.black_beyond; }, shot,
        r))
        << r.text << "\n"
        << p.output();
    const rgb_shot warped = shot;

    const fs::path saved = p.dir() / "corner.qelkeystone2";
    ASSERT_TRUE(save_output_correction(p, saved)) << p.output();
    stop_cleanly(p);

    // The next start loads the saved correction from its showfile.
    p.write_config(with_start_keystone(p, settings, saved));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
    std::string differences;
    EXPECT_TRUE(wait_for_row(
        p,
        [&](const row_reading&) {
            differences.clear();
            for (int y : {60, row, 420})
                for (int x = 0; x < out_w; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(shot.channel(x, y, c) - warped.channel(x, y, c)) > 2 && differences.size() < 400)
                            differences += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
            return differences.empty();
        },
        shot, r))
        << "pixels that differ after the restart: " << differences << "\n"
        << r.text << "\n"
        << p.output();
    stop_cleanly(p);
}

namespace {
// The corner pivot (column 2, row 2 of the first element) of a keystone
// file, given two states 100 output pixels apart on x and the animation
// controller driving it.
::testing::AssertionResult add_corner_animation(const fs::path& file, double state_a_x, double state_b_x)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(file.string().c_str()))
        return ::testing::AssertionFailure() << "cannot read " << file;
    TiXmlElement* root = doc.FirstChildElement("QelvarothKeystone2File");
    TiXmlElement* element = root ? root->FirstChildElement("Keystone2Element") : nullptr;
    if (!element)
        return ::testing::AssertionFailure() << "no element in " << file;
    // Column by column: index column x 2 + row for a 2 x 2 grid.
    TiXmlElement* corner = element->FirstChildElement("Keystone2Pivot");
    for (int i = 0; i < 3 && corner; ++i)
        corner = corner->NextSiblingElement("Keystone2Pivot");
    TiXmlElement* pivot = corner ? corner->FirstChildElement("Pivot") : nullptr;
    TiXmlElement* button = pivot ? pivot->FirstChildElement("Button") : nullptr;
    TiXmlElement* inner = button ? button->FirstChildElement("InnerWidget") : nullptr;
    const char* id = inner ? inner->Attribute("id") : nullptr;
    const char* trans_y = pivot ? pivot->Attribute("transY") : nullptr;
    if (!id || !trans_y)
        return ::testing::AssertionFailure() << "no corner pivot with an id in " << file;

    TiXmlElement* states = corner->FirstChildElement("Animateable");
    if (!states)
        states = corner->InsertEndChild(TiXmlElement("Animateable"))->ToElement();
    states->Clear();
    for (double x : {state_a_x, state_b_x}) {
        TiXmlElement state("AnimateableState");
        state.SetDoubleAttribute("transX", x);
        state.SetAttribute("transY", trans_y);
        TiXmlElement color("color");
        for (const char* c : {"r", "g", "b", "a"})
            color.SetAttribute(c, "1");
        state.InsertEndChild(color);
        states->InsertEndChild(state);
    }

    TiXmlElement* controller = root->FirstChildElement("AnimationController");
    if (!controller) {
        controller = root->InsertEndChild(TiXmlElement("AnimationController"))->ToElement();
        controller->SetAttribute("animationtitle", "corner");
    }
    while (TiXmlElement* old = controller->FirstChildElement("AnimateableRef"))
        controller->RemoveChild(old);
    TiXmlElement ref("AnimateableRef");
    ref.SetAttribute("id", id);
    controller->InsertEndChild(ref);
    if (!doc.SaveFile())
        return ::testing::AssertionFailure() << "cannot write " << file;
    return ::testing::AssertionSuccess();
}
}  // namespace

TEST(KeystoneProgram, TheAnimatorDrivesACornerHalfWayBetweenItsTwoStates)
{
    const fs::path movie = split_movie();
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    const auto settings = program_settings(ports);
    ASSERT_NO_FATAL_FAILURE(start_with_movie(p, settings));

    // The program's own file of the plain stage, then the test's states.
    const fs::path file = p.dir() / "animated.qelkeystone2";
    ASSERT_TRUE(save_output_correction(p, file)) << p.output();
    stop_cleanly(p);
    // State 1 puts the top-right corner at x = 480, state 2 at x = 380
    // (relative to the element's centre at 320).
    const double a = 0.25, b = 0.25 - 100.0 / out_w;
    ASSERT_TRUE(add_corner_animation(file, a, b));

    p.write_config(with_start_keystone(p, settings, file));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();

    rgb_shot shot;
    row_reading r;
    // The controller starts at 0: state 1.
    ASSERT_TRUE(wait_for_row(p, [](const row_reading& x) { return near(x.edge, 560) && x.black_beyond; }, shot, r,
                             ms(60000)))
        << r.text << "\n"
        << p.output();
    // Half way: the corner at 430, the edge at mid-height half way to 640.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, animator, "f", {"0.5"}));
    EXPECT_TRUE(wait_for_row(p, [](const row_reading& x) { return near(x.edge, 535) && x.black_beyond; }, shot, r))
        << r.text << "\n"
        << p.output();
    stop_cleanly(p);
}

// "loadkeystone" sent to "/qel/editor": refused (and the picture kept)
// while remote file loads are off, loaded once they are on.
TEST(KeystoneProgram, ACorrectionFileSentByPathOverOscLoadsOnlyWhileRemoteLoadsAreAllowed)
{
    const fs::path movie = split_movie();
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    auto settings = program_settings(ports);
    settings.push_back({"/osc/", "allow_remote_file_load", "0"});
    ASSERT_NO_FATAL_FAILURE(start_with_movie(p, settings));

    // A warped correction saved by the program itself.
    rgb_shot shot;
    row_reading r;
    const auto unwarped = [](const row_reading& x) { return near(x.boundary, 320, 2) && x.edge < 0; };
    const auto warped = [](const row_reading& x) { return near(x.boundary, 280) && near(x.edge, 560); };
    ASSERT_TRUE(wait_for_row(p, unwarped, shot, r, ms(60000))) << r.text << "\n" << p.output();
    ASSERT_TRUE(qel_oscsend(local, ports.receive, corner_x, "f", {"0.25"}));
    ASSERT_TRUE(wait_for_row(p, warped, shot, r)) << r.text;
    const fs::path saved = p.dir() / "sent.qelkeystone2";
    ASSERT_TRUE(save_output_correction(p, saved)) << p.output();
    stop_cleanly(p);

    for (const char* allowed : {"0", "1"}) {
        SCOPED_TRACE(allowed);
        settings.back() = {"/osc/", "allow_remote_file_load", allowed};
        ASSERT_NO_FATAL_FAILURE(start_with_movie(p, settings));
        ASSERT_TRUE(wait_for_row(p, unwarped, shot, r, ms(60000))) << r.text << "\n" << p.output();
        ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/editor", "ss", {"loadkeystone", saved.string()}));
        if (std::string(allowed) == "0") {
            EXPECT_TRUE(p.wait_for_output("remote file loads are not allowed", ms(20000))) << p.output();
            p.wait_for([] { return false; }, ms(1000));
            EXPECT_TRUE(wait_for_row(p, unwarped, shot, r, ms(2000))) << r.text;
        } else {
            EXPECT_TRUE(wait_for_row(p, warped, shot, r)) << r.text << "\n" << p.output();
        }
        stop_cleanly(p);
    }
}
