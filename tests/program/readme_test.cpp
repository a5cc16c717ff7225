// The README's first steps as a newcomer follows them: its oscsend lines run
// exactly as written, from the program's folder, with only this test's own
// loopback address and free port put in for the README's 127.0.0.1 7000.
#include "support/qel_test_fs.h"
#include "support/qel_test_net.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using ms = std::chrono::milliseconds;

namespace {
const char* const output_title = "Qelvaroth Output Window";

// The indented "oscsend" lines of the README's first steps, in order.
std::vector<std::string> first_steps_osc_lines()
{
    const std::string readme = qel_read_text_file(std::filesystem::path(QEL_SOURCE_DIR) / "README.md");
    const size_t begin = readme.find("\n## First steps\n");
    if (begin == std::string::npos)
        return {};
    const size_t end = readme.find("\n## ", begin + 1);
    std::istringstream section(readme.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    std::vector<std::string> lines;
    for (std::string line; std::getline(section, line);)
        if (line.rfind("    oscsend ", 0) == 0)
            lines.push_back(line.substr(4));
    return lines;
}

double mean_level(const rgb_shot& s)
{
    if (s.w == 0)
        return -1.0;
    double sum = 0.0;
    for (unsigned char c : s.pixels)
        sum += c;
    return sum / static_cast<double>(s.pixels.size());
}
}

TEST(Readme, FirstStepsOscLinesPutTheClipOnTheOutputAndDimIt)
{
    const std::vector<std::string> lines = first_steps_osc_lines();
    ASSERT_EQ(lines.size(), 3u) << "the README's first steps give three oscsend lines";
    const std::string written = "oscsend 127.0.0.1 7000 ";
    for (const std::string& line : lines)
        ASSERT_EQ(line.rfind(written, 0), 0u) << line;

    const qel_test_endpoint own = qel_test_free_port(true);
    ASSERT_NE(own.port, 0);
    uint32_t host = 0;
    ASSERT_EQ(inet_pton(AF_INET, own.address.c_str(), &host), 1);

    // The README's receiving switches, with the address and port this test
    // owns; every sending endpoint on the same loopback address.
    auto settings = qel_test_program::output_window_settings();
    settings.push_back({"/osc/", "receive", "1"});
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    settings.push_back({"/osc/receiving/", "port", std::to_string(own.port)});
    settings.push_back({"/osc/receiving/", "address", std::to_string(static_cast<int32_t>(ntohl(host)))});
    for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
        settings.push_back({path, "address", own.address});
    qel_test_program p;
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    qel_test_program::geometry g;
    ASSERT_TRUE(p.window_geometry(output_title, g));
    auto level = [&] { return mean_level(screenshot(p, g.x, g.y, g.width, g.height)); };
    // Nothing on the tracks: the output is black.
    double before = level();
    ASSERT_GE(before, 0.0) << "the screenshots need xwd and ImageMagick's convert";
    EXPECT_LT(before, 3.0);

    // Each line as written, from the program's folder, where the README
    // says to run them; each must change the picture the way it says.
    const std::string folder = QEL_PROGRAM_PATH;
    const std::string run_dir = std::filesystem::path(folder).parent_path().string();
    struct step {
        const char* what;
        std::function<bool(double, double)> changed;
    };
    const step steps[] = {
        {"the clip shows", [](double was, double now) { return now > was + 10.0; }},
        {"the crossfade dims it", [](double was, double now) { return now < was * 0.8; }},
        {"the layer's opacity dims it more", [](double was, double now) { return now < was * 0.8; }},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        SCOPED_TRACE(steps[i].what);
        const std::string line =
            "oscsend " + own.address + " " + std::to_string(own.port) + " " + lines[i].substr(written.size());
        ASSERT_EQ(p.x_command("cd '" + run_dir + "' && " + line + " && echo sent"), "sent\n");
        double now = -1.0;
        EXPECT_TRUE(p.wait_for([&] { now = level(); return steps[i].changed(before, now); }, ms(30000)))
            << "output level " << before << " -> " << now << "\n" << p.output();
        before = now;
    }
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
