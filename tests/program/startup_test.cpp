// The real program, started in a fresh working folder under the test display.
#include "support/qel_test_locale.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;
const char* const output_title = "Qelvaroth Output Window";


int rendered_frames(const std::string& output)
{
    std::smatch m;
    std::regex re("shutdown after (\\d+) rendered frames");
    return std::regex_search(output, m, re) ? std::stoi(m[1]) : -1;
}

void run_once_and_stop(qel_test_program& p)
{
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_window(main_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_window(output_title, ms(60000))) << p.output();
    // Let the frame loop run a little. Under the thread checker on a busy
    // machine the first frame alone took ten seconds (shaders, glyphs and
    // buffers made once), so the pause is a few frames' worth past that.
    p.wait_for([] { return false; }, ms(3000));
    ASSERT_TRUE(p.running()) << p.output();
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
}

class FirstStart : public ::testing::TestWithParam<bool> {};

TEST_P(FirstStart, ShowsBothWindowsTicksAndLeavesTheDefaults)
{
    const bool comma_locale = GetParam();
    qel_test_program p;
    if (comma_locale) {
        std::string dir = qel_comma_locale_dir();
        if (dir.empty())
            GTEST_SKIP() << "cannot build a comma-decimal locale";
        p.add_env("LOCPATH=" + dir);
        p.add_env(std::string("LC_ALL=") + qel_comma_locale_name());
    }
    run_once_and_stop(p);
    // The loop went round after the windows showed. A machine busy with
    // other programs draws far fewer than the frame rate asks in the time
    // given (two frames seen with a build running beside), so the count is
    // held to no rate.
    EXPECT_GE(rendered_frames(p.output()), 2) << p.output();

    std::string xml = p.read("config/config.xml");
    ASSERT_FALSE(xml.empty());
    struct expected { const char* path; const char* key; const char* value; };
    const expected defaults[] = {
        {"/windows/out/", "showoutwin", "1"},   {"/windows/out/", "showoutwincursor", "1"},
        {"/windows/out/", "sizeX", "320"},      {"/windows/out/", "sizeY", "240"},
        {"/windows/out/", "posX", "50"},        {"/windows/out/", "posY", "50"},
        {"/windows/misc/", "kiosk_mode", "0"},  {"/performance/", "framerate", "25"},
        {"/stability/", "lasterror", "noerror"}, {"/stability/", "lasterrcount", "0"},
        {"/stability/", "allerrcount", "0"},    {"/stability/", "runcount", "1"},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(qel_config_value(xml, d.path, d.key), d.value) << d.path << d.key;
    for (const char* key : {"lastposX", "lastposY", "lastsizeX", "lastsizeY"})
        EXPECT_FALSE(qel_config_value(xml, "/windows/main/", key).empty()) << key;
}

INSTANTIATE_TEST_SUITE_P(Locales, FirstStart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CommaDecimal" : "Plain"; });

TEST(Restart, CountsEveryRunAndKeepsSettings)
{
    qel_test_program p;
    p.write_config({{"/windows/misc/", "showsplash", "0"}, {"/performance/", "framerate", "30"}});
    run_once_and_stop(p);
    run_once_and_stop(p);
    std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/stability/", "runcount"), "2");
    EXPECT_EQ(qel_config_value(xml, "/performance/", "framerate"), "30");
}

TEST(DamagedConfig, IsKeptAsideAndTheProgramStartsFromDefaults)
{
    qel_test_program p;
    qel_write_text_file(p.dir() / "config" / "config.xml", "<QelvarothConfiguration20><Configuration0><windows");
    run_once_and_stop(p);
    EXPECT_EQ(qel_read_text_file(p.dir() / "config" / "config.xml.broken"),
              "<QelvarothConfiguration20><Configuration0><windows");
    std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/windows/out/", "sizeX"), "320");
    EXPECT_NE(qel_config_value(xml, "/stability/", "lasterror").find("config.xml was damaged"), std::string::npos);
}


TEST(StartupMessages, EachStepIsAnnouncedInOrderAndWaitsForTheUser)
{
    const std::vector<std::string> expected = {
        "set locale", "splash", "set_crash_handlers", "init freeimage", "add handlers to wxfs",
        "create main frame", "set menu, accelerators, droptarget", "create log window", "create main gl",
        "create second frame", "create second gl canvas", "set cursor", "check ext.", "destroy splash", "init gl"};
    qel_test_program p;
    p.write_config({{"/windows/misc/", "showsplash", "0"}, {"/stability/", "show_message_during_startup", "1"}});
    ASSERT_TRUE(p.start());
    auto announced = [&] {
        std::string out = p.output();
        int n = 0;
        for (size_t pos = out.find("Init protocol: "); pos != std::string::npos;
             pos = out.find("Init protocol: ", pos + 1))
            ++n;
        return n;
    };
    int answered = 0;
    // Each box blocks start-up until it is answered: wait for every one,
    // however long the step before it takes.
    while (answered < static_cast<int>(expected.size())) {
        if (!p.wait_for([&] { return p.window_viewable("Init protocol") || !p.running(); }, ms(60000)) ||
            !p.running())
            break;
        // Answered when the next step has announced itself or no box is left.
        ASSERT_TRUE(p.send_keys("Init protocol", {"Return"},
                                [&] { return announced() > answered + 1 || !p.window_viewable("Init protocol"); }))
            << "box " << answered;
        ++answered;
    }
    EXPECT_EQ(answered, 15) << p.output();
    ASSERT_TRUE(p.wait_for_window(main_title, ms(60000)));
    // With the last box answered start-up is over, so a termination request
    // ends the program normally; a further box would hold it up.
    EXPECT_EQ(p.stop(), 0) << p.output();

    std::vector<std::string> steps;
    std::regex re("Init protocol: ([^\\n]+)");
    std::string out = p.output();
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
        steps.push_back((*it)[1].str());
    EXPECT_EQ(steps, expected);
}

TEST(Title, CarriesTheBrandingText)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    qel_write_text_file(p.dir() / "branding.txt", "Studio X");
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.wait_for_window("Qelvaroth Beta Version 4.2.18 Studio X Build 1918  ", ms(60000)))
        << ::testing::PrintToString(p.window_titles());
    EXPECT_EQ(p.stop(), 0);
}

TEST(OpenGLCheck, AnsweringNoEndsTheProgramBeforeAnythingIsCreated)
{
    qel_test_program p;
    p.write_config(qel_test_program::quiet_settings());
    // Mesa hides the extension from the extension list; the program must ask.
    p.add_env("MESA_EXTENSION_OVERRIDE=-GL_EXT_framebuffer_blit");
    ASSERT_TRUE(p.start());
    const char* const box = "Qelvaroth: OpenGL init problems";
    ASSERT_TRUE(p.wait_for([&] { return p.window_viewable(box); }, ms(60000))) << p.output();
    // Tab moves from Yes to No.
    ASSERT_TRUE(p.send_keys(box, {"Tab", "Return"}, [&] { return !p.running(); }, ms(60000)));
    auto status = p.wait_exit(ms(60000));
    ASSERT_TRUE(status.has_value()) << "still running after No";
    EXPECT_NE(*status, 0);
    // The global objects were never created: nothing read their settings, and
    // no shutdown counted a run.
    std::string xml = p.read("config/config.xml");
    EXPECT_EQ(qel_config_value(xml, "/osc/", "receive"), "");
    EXPECT_EQ(qel_config_value(xml, "/stability/", "runcount"), "");
    EXPECT_EQ(p.output().find("rendered frames"), std::string::npos);
}
