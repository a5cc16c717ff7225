// The README's first steps as a newcomer follows them: its oscsend lines run
// exactly as written, from the program's folder of a fresh install, with only
// this test's own loopback address and free port put in for the README's
// 127.0.0.1 7000.
#include "support/qel_test_fs.h"
#include "support/qel_test_net.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

// How colourful the picture is: the mean spread between a pixel's largest
// and smallest channel. The shipped colours are vivid, the figure is grey
// lines on a dark ground, so the measure follows which of them shows.
double colourfulness(const rgb_shot& s)
{
    if (s.w == 0)
        return -1.0;
    double sum = 0.0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
            sum += std::max({r, g, b}) - std::min({r, g, b});
        }
    return sum / (static_cast<double>(s.w) * s.h);
}
}

// A newcomer's first start plays the shipped show (the figure on track 1,
// the colours on track 2, the crossfade half way); each line must change
// what the output window shows from there.
TEST(Readme, FirstStepsOscLinesVisiblyChangeTheShippedShow)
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

    // The output window beside the main window, and the shipped show
    // loaded as at a first start (the usual test settings load no set).
    std::vector<qel_test_program::setting> settings;
    for (const auto& s : qel_test_program::output_window_settings())
        if (std::get<0>(s) != "/windows/defaultset/")
            settings.push_back(s);
    // The README's receiving switches, with the address and port this test
    // owns; every sending endpoint on the same loopback address.
    settings.push_back({"/osc/", "receive", "1"});
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    settings.push_back({"/osc/receiving/", "port", std::to_string(own.port)});
    settings.push_back({"/osc/receiving/", "address", std::to_string(static_cast<int32_t>(ntohl(host)))});
    for (const char* path : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
        settings.push_back({path, "address", own.address});
    qel_test_program p;
    ASSERT_TRUE(p.use_run_folder_copy());
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    qel_test_program::geometry g;
    ASSERT_TRUE(p.window_geometry(output_title, g));
    auto colours = [&] { return colourfulness(screenshot(p, g.x, g.y, g.width, g.height)); };
    // The shipped mix: the colours at half strength.
    double before = -1.0;
    ASSERT_TRUE(p.wait_for([&] { before = colours(); return before > 20.0; }, ms(30000)))
        << "the shipped show does not show (" << before << "); the screenshots need xwd and ImageMagick's convert\n"
        << p.output();

    // Each line as written, from the program's folder, where the README
    // says to run them; each must change the picture the way it says.
    struct step {
        const char* what;
        std::function<bool(double, double)> changed;
    };
    const step steps[] = {
        {"the crossfade leaves the colours alone", [](double was, double now) { return now > was * 1.4; }},
        {"the figure covers the colours", [](double was, double now) { return now < was * 0.3; }},
        {"the colours show through the figure", [](double was, double now) { return now > was * 2.0; }},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        SCOPED_TRACE(steps[i].what);
        const std::string line =
            "oscsend " + own.address + " " + std::to_string(own.port) + " " + lines[i].substr(written.size());
        ASSERT_EQ(p.x_command("cd '" + p.program_dir().string() + "' && " + line + " && echo sent"), "sent\n");
        double now = -1.0;
        EXPECT_TRUE(p.wait_for([&] { now = colours(); return steps[i].changed(before, now); }, ms(30000)))
            << "colourfulness " << before << " -> " << now << "\n" << p.output();
        before = now;
    }
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
