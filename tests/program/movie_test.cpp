// A movie opened as a new user would: File > Open Movie (Ctrl+O), the path
// typed into the file chooser, and the clip seen playing in the editor's
// region on screenshots.
#include "support/qel_test_movies.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

using ms = std::chrono::milliseconds;

namespace {
const char* const main_title = qel_main_window_title;

// A screen rectangle as 8-bit RGB, top row first; empty when the capture
// failed.
// The movie's pictures on screen: pixels whose colour is one of the test
// movie's flat frames (R = 8 x (k mod 32), G = 255 - R, B = 64), allowing a
// step for the display's filtering. The red levels seen, with their counts.
std::map<int, int> movie_levels(const rgb_shot& s)
{
    std::map<int, int> levels;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int r = s.channel(x, y, 0), g = s.channel(x, y, 1), b = s.channel(x, y, 2);
            if (std::abs(b - 64) > 3 || std::abs(r + g - 255) > 4)
                continue;
            const int level = (r + 4) / 8 * 8;
            if (std::abs(r - level) <= 2 && level <= 248)
                ++levels[level];
        }
    return levels;
}

// The level covering the most pixels, when it covers at least `least`.
int main_level(const std::map<int, int>& levels, int least)
{
    int best = -1, count = least - 1;
    for (const auto& [level, n] : levels)
        if (n > count) {
            best = level;
            count = n;
        }
    return best;
}
}

TEST(Movie, OpenedFromTheMenuPlaysInTheEditorWithTheMoviesColours)
{
    const auto movie = qel_test_movie("ffv1.mkv");
    ASSERT_FALSE(movie.empty());
    qel_test_program p;
    p.write_config(qel_test_program::editor_settings());
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(main_title, ms(60000))) << p.output();
    qel_test_program::geometry g;
    ASSERT_TRUE(p.wait_for([&] { return p.window_geometry(main_title, g) && g.width == 1200; }, ms(60000)));
    // The editor is the left half of the canvas.
    auto editor = [&] { return screenshot(p, g.x, g.y, g.width / 2, g.height); };
    ASSERT_GT(editor().w, 0) << "the screenshots need xwd and ImageMagick's convert";
    EXPECT_TRUE(movie_levels(editor()).size() < 2) << "movie colours before any movie was opened";

    // Ctrl+O, then the path typed into the chooser's location field.
    ASSERT_TRUE(p.open_media(movie)) << p.output();

    // The clip shows the movie's frames, one after the other: several
    // different frame levels, each a flat patch of the movie's colour.
    std::set<int> seen;
    EXPECT_TRUE(p.wait_for(
        [&] {
            const int level = main_level(movie_levels(editor()), 200);
            if (level >= 0)
                seen.insert(level);
            return seen.size() >= 4;
        },
        ms(60000)))
        << seen.size() << " frame levels seen\n"
        << p.output();
    EXPECT_TRUE(p.running());

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A movie clip looping on a layer, put back to an earlier place by remote
// control (its Position, as a performer cues it back to the start), shows
// the earlier picture at once and plays on from there. A counter movie's
// red is its picture's number, so the output's centre tells the picture.
TEST(Movie, AClipPutBackByRemoteControlShowsTheEarlierPictureAtOnce)
{
    const auto movie = qel_test_movie("counter_h264.mp4");
    ASSERT_FALSE(movie.empty());
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/osc/", "allow_remote_file_load", "1"});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    const char* const output_title = "Qelvaroth Output Window";
    ASSERT_TRUE(p.wait_for_viewable(output_title, ms(60000))) << p.output();
    const std::string local = "127.0.0.1";
    // A fixture address makes track 1's first layer, which the track's own
    // layer address then reaches.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/fixture/1", "ss", {"load", movie.string()}));

    // The picture at the output's centre; -1 for anything but a counter
    // picture (black before the clip shows, another colour).
    std::string seen;
    const auto picture = [&] {
        seen = "no window";
        qel_test_program::geometry g;
        if (!p.window_geometry(output_title, g) || g.width <= 0 || g.height <= 0)
            return -1;
        const rgb_shot s = screenshot(p, g.x + g.width / 2, g.y + g.height / 2, 1, 1);
        if (s.w == 0)
            return -1;
        const int r = s.channel(0, 0, 0), gr = s.channel(0, 0, 1), b = s.channel(0, 0, 2);
        seen = std::to_string(r) + " " + std::to_string(gr) + " " + std::to_string(b);
        return gr <= 12 && b <= 12 && r >= 8 ? r : -1;
    };
    // Playing from its start at 25 pictures a second: late in the movie.
    ASSERT_TRUE(p.wait_for(
        [&] {
            const int k = picture();
            return k >= 170 && k <= 215;
        },
        ms(60000)))
        << "output centre " << seen << "\n"
        << p.output();

    // Back to 0.1 of its 250 pictures: picture 25, and on from there.
    ASSERT_TRUE(qel_oscsend(local, ports.receive, "/qel/track/1/layer/1/clip/position", "f", {"0.1"}));
    const auto sent = std::chrono::steady_clock::now();
    const auto since_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
            .count();
    };
    // Allowing for the message, a frame, and the screenshot's own time; an
    // unmended program holds the late picture for about six seconds.
    std::vector<std::pair<long long, int>> looks;
    int k = -1;
    while (since_ms() < 2000) {
        k = picture();
        looks.emplace_back(since_ms(), k);
        if (k >= 20 && k <= 25 + 5 + static_cast<int>(since_ms() / 40))
            break;
    }
    std::ostringstream trail;
    for (const auto& [at, shown] : looks)
        trail << " " << shown << "@" << at << "ms";
    ASSERT_TRUE(k >= 20 && k <= 25 + 5 + static_cast<int>(since_ms() / 40))
        << "pictures after the jump:" << trail.str() << "\n"
        << p.output();
    // It plays on from there, not from where it was.
    const int back = k;
    std::this_thread::sleep_for(ms(1000));
    const int later = picture();
    EXPECT_GT(later, back + 10) << "output centre " << seen;
    EXPECT_LT(later, 25 + 5 + static_cast<int>(since_ms() / 40)) << "output centre " << seen;

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
