// The preload bank in the real program: places filled from the default
// preload file of a copied run folder, their Trigger and Flipflop over OSC
// put a flat-colour movie on the output and take it off again, and
// quitting writes the bank back to the default file, except one that could
// not be read.
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using ms = std::chrono::milliseconds;

namespace {
const std::string local = "127.0.0.1";
const char* const output_title = "Qelvaroth Output Window";

bool make_flat_movie(const std::filesystem::path& out, const char* colour)
{
    const std::string cmd = std::string("timeout 60 ffmpeg -v error -y -f lavfi -i color=c=") + colour +
                            ":s=64x64:r=25:d=4 -c:v mpeg4 -q:v 2 '" + out.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

// A preload file with a movie in place 1 and one in place 2, both looping.
std::string two_places(const std::filesystem::path& first, const std::filesystem::path& second)
{
    std::string xml = "<qelvaroth_preload_file version=\"1918\">";
    int place = 0, id = 100;
    for (const auto* movie : {&first, &second}) {
        const std::string clip = std::to_string(++id), layer = std::to_string(++id);
        xml += "<clipdescription place=\"" + std::to_string(place++) +
               "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + movie->string() +
               "\"><InnerWidget id=\"000" + clip + "\"/></Clip><Layer clipid=\"000" + clip +
               "\" positioninstack=\"0\"><InnerWidget id=\"000" + layer + "\"/></Layer></clipdescription>";
    }
    return xml + "</qelvaroth_preload_file>";
}

std::string seen;

// The output window's centre within a few steps of the colour.
bool centre_is(qel_test_program& p, const std::array<int, 3>& rgb)
{
    seen = "no output window";
    qel_test_program::geometry g;
    if (!p.window_geometry(output_title, g) || g.width <= 0 || g.height <= 0)
        return false;
    const rgb_shot s = screenshot(p, g.x + g.width / 2, g.y + g.height / 2, 1, 1);
    if (s.w == 0)
        return false;
    seen = std::to_string(s.channel(0, 0, 0)) + " " + std::to_string(s.channel(0, 0, 1)) + " " +
           std::to_string(s.channel(0, 0, 2));
    for (int c = 0; c < 3; ++c)
        if (std::abs(s.channel(0, 0, c) - rgb[static_cast<size_t>(c)]) > 40)
            return false;
    return true;
}

const std::array<int, 3> red = {255, 0, 0};
const std::array<int, 3> green = {0, 255, 0};

class PreloadProgram : public ::testing::Test {
protected:
    // A copied run folder whose default preload holds red in place 1 and
    // green in place 2; the default set is left out (an empty set).
    bool start_with_two_places()
    {
        if (!ports.ok() || !p.use_run_folder_copy())
            return false;
        if (!make_flat_movie(p.dir() / "red.avi", "red") || !make_flat_movie(p.dir() / "green.avi", "lime"))
            return false;
        std::ofstream(p.dir() / "preload" / "default.qelpreload")
            << two_places(p.dir() / "red.avi", p.dir() / "green.avi");
        std::filesystem::remove(p.dir() / "shows" / "default.qes");
        auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
        settings.push_back({"/windows/defaultset/", "type", "1"});
        p.write_config(settings);
        return p.start() && p.wait_for_viewable(output_title, ms(60000));
    }
    bool send(const std::string& address, const std::string& types = "", const std::vector<std::string>& args = {})
    {
        return qel_oscsend(local, ports.receive, address, types, args);
    }

    qel_test_osc_ports ports;
    qel_test_program p;
};
}  // namespace

TEST_F(PreloadProgram, TriggerAndFlipflopOverOscPutThePlaceOnTheOutput)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    // Held by a value of 1 (no argument), let go by 0.
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/2/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();

    // Flipflop without an argument does nothing: red comes and goes after
    // it, and no green shows when red has gone.
    ASSERT_TRUE(send("/qel/preload/2/flipflop"));
    ASSERT_TRUE(send("/qel/preload/1/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/1/trigger", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, red); }, ms(20000))) << seen << "\n" << p.output();
    EXPECT_FALSE(centre_is(p, green)) << seen;

    // 0 starts, the next 0 stops.
    ASSERT_TRUE(send("/qel/preload/2/flipflop", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_TRUE(send("/qel/preload/2/flipflop", "f", {"0"}));
    EXPECT_TRUE(p.wait_for([&] { return !centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
}

TEST_F(PreloadProgram, AClearedPlaceIsStillEmptyAfterARestart)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    ASSERT_TRUE(send("/qel/preload/1", "s", {"clear"}));
    // Place 1's Trigger would show red if the place still held its movie;
    // place 2's shows green, so the messages before it were handled.
    ASSERT_TRUE(send("/qel/preload/1/trigger"));
    ASSERT_TRUE(send("/qel/preload/2/trigger"));
    EXPECT_TRUE(p.wait_for([&] { return centre_is(p, green); }, ms(20000))) << seen << "\n" << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    const std::string saved = p.read("preload/default.qelpreload");
    EXPECT_EQ(saved.find("place=\"0\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("place=\"1\""), std::string::npos) << saved;

    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(p.read("preload/default.qelpreload"), saved);
}

TEST_F(PreloadProgram, TheShippedDefaultFillsTwoPlacesAndADamagedOneIsKept)
{
    ASSERT_TRUE(ports.ok());
    ASSERT_TRUE(p.use_run_folder_copy());
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/defaultset/", "type", "1"});
    p.write_config(settings);
    const std::string shipped = p.read("preload/default.qelpreload");
    ASSERT_NE(shipped.find("clipdescription"), std::string::npos);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    // Written back at quitting (in full, so not the shipped text): the same
    // two places, the shipped movies.
    const std::string saved = p.read("preload/default.qelpreload");
    EXPECT_NE(saved, shipped);
    EXPECT_NE(saved.find("track_placement_index"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WalkingMan_Outline_Loop_.avi"), std::string::npos) << saved;
    EXPECT_NE(saved.find("ColourDrift_Loop_.avi"), std::string::npos) << saved;
    EXPECT_NE(saved.find("place=\"1\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("place=\"2\""), std::string::npos) << saved;

    const std::string damaged = "<qelvaroth_preload_file version=\"1918\"><clipdescription place=\"0\"";
    std::ofstream(p.dir() / "preload" / "default.qelpreload", std::ios::binary | std::ios::trunc) << damaged;
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.wait_for_output("Could not load preload", ms(60000))) << p.output();
    ASSERT_EQ(p.stop(), 0) << p.output();
    EXPECT_EQ(p.read("preload/default.qelpreload"), damaged);
}

TEST_F(PreloadProgram, TheEditorsAddCommandsPressAddOfTheNamedPlace)
{
    ASSERT_TRUE(start_with_two_places()) << p.output();
    // Each copy goes on the next free layer, above the one before.
    const struct {
        const char* address;
        const char* place;
        std::array<int, 3> colour;
    } commands[] = {{"/qel/preload/add", "2", green}, {"/qel/editor/add", "1", red}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(send(c.address, "i", {c.place}));
        EXPECT_TRUE(p.wait_for([&] { return centre_is(p, c.colour); }, ms(20000))) << seen << "\n" << p.output();
    }
    ASSERT_EQ(p.stop(), 0) << p.output();
}
