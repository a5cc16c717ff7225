// A movie opened as a new user would: File > Open Movie (Ctrl+O), the path
// typed into the file chooser, and the clip seen playing in the editor's
// region on screenshots.
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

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
