// The real program, started in a fresh working folder under the test display.
#include "support/qel_test_locale.h"
#include "support/qel_test_program.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = "Qelvaroth Beta Version 4.2.18  Build 1918  ";
const char* const output_title = "Qelvaroth Output Window";

// The attribute at path/key of a saved config.xml; empty when missing.
std::string config_value(const std::string& xml, const std::string& path, const std::string& key)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    TiXmlElement* root = doc.FirstChildElement("QelvarothConfiguration20");
    TiXmlElement* e = root ? root->FirstChildElement("Configuration0") : nullptr;
    std::string part;
    for (char c : path + "/") {
        if (c != '/') {
            part += c;
            continue;
        }
        if (!part.empty() && e)
            e = e->FirstChildElement(part.c_str());
        part.clear();
    }
    const char* v = e ? e->Attribute(key.c_str()) : nullptr;
    return v ? v : "";
}

int rendered_frames(const std::string& output)
{
    std::smatch m;
    std::regex re("shutdown after (\\d+) rendered frames");
    return std::regex_search(output, m, re) ? std::stoi(m[1]) : -1;
}

void run_once_and_stop(qel_test_program& p)
{
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_window(main_title, ms(30000))) << p.output();
    ASSERT_TRUE(p.wait_for_window(output_title, ms(10000))) << p.output();
    // Let the frame loop run a little.
    p.wait_for([] { return false; }, ms(1500));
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
    EXPECT_GT(rendered_frames(p.output()), 10) << p.output();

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
        EXPECT_EQ(config_value(xml, d.path, d.key), d.value) << d.path << d.key;
    for (const char* key : {"lastposX", "lastposY", "lastsizeX", "lastsizeY"})
        EXPECT_FALSE(config_value(xml, "/windows/main/", key).empty()) << key;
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
    EXPECT_EQ(config_value(xml, "/stability/", "runcount"), "2");
    EXPECT_EQ(config_value(xml, "/performance/", "framerate"), "30");
}

TEST(DamagedConfig, IsKeptAsideAndTheProgramStartsFromDefaults)
{
    qel_test_program p;
    qel_write_text_file(p.dir() / "config" / "config.xml", "<QelvarothConfiguration20><Configuration0><windows");
    run_once_and_stop(p);
    EXPECT_EQ(qel_read_text_file(p.dir() / "config" / "config.xml.broken"),
              "<QelvarothConfiguration20><Configuration0><windows");
    std::string xml = p.read("config/config.xml");
    EXPECT_EQ(config_value(xml, "/windows/out/", "sizeX"), "320");
    EXPECT_NE(config_value(xml, "/stability/", "lasterror").find("config.xml was damaged"), std::string::npos);
}
