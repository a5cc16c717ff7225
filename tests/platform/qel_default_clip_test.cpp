// The default clip the build draws beside the program: what ffprobe and
// our own decoder read from it, the frame number in its corner, and a loop
// whose last frame leads into the first like any two neighbours.
#include "platform/qel_moviedecoder.h"
#include "qel_clip_layout.h"
#include "support/qel_test_movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
namespace layout = qel_clip_layout;

namespace {

fs::path default_clip()
{
    return fs::path(QEL_PROGRAM_PATH).parent_path() / "footage" / "WalkingMan_Outline_Loop_.avi";
}

TEST(DefaultClip, FfprobeReadsAHundredFramesAt25FpsOf640x360)
{
    ASSERT_TRUE(fs::exists(default_clip()));
    const auto probe = qel_ffprobe_video(default_clip());
    EXPECT_EQ(probe.at("width"), "640");
    EXPECT_EQ(probe.at("height"), "360");
    EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
    EXPECT_EQ(probe.at("nb_read_frames"), "100");
    const std::string codec = qel_run_capture("ffprobe -v error -select_streams v:0 -show_entries "
                                              "stream=codec_name:format=format_name -of csv=p=0 '" +
                                              default_clip().string() + "'");
    EXPECT_NE(codec.find("mpeg4"), std::string::npos) << codec;
    EXPECT_NE(codec.find("avi"), std::string::npos) << codec;
}

// Luma of every frame, in order, through our own decoder.
std::vector<std::vector<uint8_t>> all_luma(qel_moviedecoder& dec)
{
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> planes(dec.yuv420_frame_bytes());
    const size_t luma = static_cast<size_t>(dec.width()) * static_cast<size_t>(dec.height());
    while (dec.next_frame() == qel_moviedecoder::ok) {
        if (!dec.copy_yuv420(planes.data(), planes.data() + luma, planes.data() + luma + luma / 4))
            break;
        frames.emplace_back(planes.begin(), planes.begin() + static_cast<ptrdiff_t>(luma));
    }
    return frames;
}

// Mean absolute difference of two pictures outside the number's box.
double picture_change(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < layout::height; ++y)
        for (int x = 0; x < layout::width; ++x) {
            if (y < layout::box_y + layout::box_h + 4 && x >= layout::box_x - 4)
                continue;
            const size_t i = static_cast<size_t>(y) * layout::width + static_cast<size_t>(x);
            sum += std::abs(int{a[i]} - int{b[i]});
            ++count;
        }
    return sum / count;
}

// Where the figure stands across the width: the mean of its bright pixels
// above the ground, taken around a circle as wide as the picture, so that a
// figure over the edge has one position.
double figure_x(const std::vector<uint8_t>& y)
{
    constexpr double tau = 6.283185307179586;
    double c = 0, s = 0;
    for (int py = layout::box_y + layout::box_h + 4; py < 295; ++py)
        for (int px = 0; px < layout::width; ++px) {
            const int v = y[static_cast<size_t>(py) * layout::width + static_cast<size_t>(px)];
            if (v < 128)
                continue;
            c += std::cos(tau * px / layout::width);
            s += std::sin(tau * px / layout::width);
        }
    double x = std::atan2(s, c) / tau * layout::width;
    return x < 0 ? x + layout::width : x;
}

TEST(DefaultClip, EveryFrameShowsItsNumberAndTheLoopHasNoSeam)
{
    qel_moviedecoder dec(default_clip().string());
    ASSERT_EQ(dec.open(), qel_moviedecoder::ok) << dec.error_text();
    EXPECT_EQ(dec.width(), layout::width);
    EXPECT_EQ(dec.height(), layout::height);
    EXPECT_EQ(dec.frame_count(), layout::frames);
    EXPECT_EQ(dec.pixel_format(), qel_moviedecoder::pixel_format_yuv420);
    const auto frames = all_luma(dec);
    ASSERT_EQ(frames.size(), static_cast<size_t>(layout::frames));

    for (int k = 0; k < layout::frames; ++k) {
        const auto& y = frames[static_cast<size_t>(k)];
        EXPECT_EQ(layout::read_number([&](int px, int py) { return y[static_cast<size_t>(py) * layout::width + px]; }),
                  k);
    }

    // The figure walks right at the same pace in every step, the step from
    // the last frame to the first included (it crosses the width once per
    // loop, over the edge).
    const double pace = static_cast<double>(layout::width) / layout::frames;
    for (size_t k = 0; k < frames.size(); ++k) {
        const size_t next = (k + 1) % frames.size();
        double step = figure_x(frames[next]) - figure_x(frames[k]);
        step -= layout::width * std::round(step / layout::width);
        EXPECT_NEAR(step, pace, 2.0) << "from frame " << k << " to " << next;
    }
    // And its outline changes from the last frame to the first no more than
    // between any two neighbours: no jump in the pose either.
    double smallest = 1e9, largest = 0;
    for (size_t k = 0; k + 1 < frames.size(); ++k) {
        const double step = picture_change(frames[k], frames[k + 1]);
        smallest = std::min(smallest, step);
        largest = std::max(largest, step);
    }
    EXPECT_GT(smallest, 0.1);
    const double wrap = picture_change(frames.back(), frames.front());
    EXPECT_GE(wrap, smallest * 0.8);
    EXPECT_LE(wrap, largest * 1.2);
}

}  // namespace
