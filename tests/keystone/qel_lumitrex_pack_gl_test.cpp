// The pack the Lumitrex wizard writes, with the shipped base shader, run as
// an effect on the software rasteriser: its pictures opened as the program
// opens them, the warp map read to the pixel, the blend and black-level maps
// applied per projector tile.
#include "keystone/qel_lumitrex_wizard.h"

#include "media/qel_cached_pic.h"
#include "mixer/qel_effect_fixture.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

#include "qel_lumitrex_export.h"  // FreeImage: after every wx header

namespace fs = std::filesystem;

namespace {
class LumitrexEffect : public effect_test {
protected:
    // Two bytes per axis from the top left: the centre of source pixel
    // (sx, sy) of a w x h picture.
    static std::array<uint8_t, 4> warp_to(double sx, double sy, int w, int h)
    {
        const auto u = static_cast<unsigned>(std::lround((sx + 0.5) / w * 65535.0));
        const auto v = static_cast<unsigned>(std::lround((sy + 0.5) / h * 65535.0));
        return {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u & 255), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v & 255)};
    }

    // Writes the pack from the export folder as the wizard does (default
    // layout), scans it and waits until its pictures are textures.
    void make_pack(int projectors, int tile_w, int tile_h)
    {
        const fs::path base = fs::path(QEL_PROGRAM_PATH).parent_path() / "effects" / "hw_LumitrexBase.fxpack";
        qel_lumitrex_layout layout;
        layout.reset(projectors);
        qel_lumitrex_pack_job job;
        job.export_folder = export_folder.string();
        job.layout = &layout;
        job.columns = projectors;
        job.rows = 1;
        job.tile_width = tile_w;
        job.tile_height = tile_h;
        job.base_pack = base.string();
        job.output = (effects / "hw_Lumitrex.fxpack").string();
        std::string problem;
        ASSERT_TRUE(qel_write_lumitrex_pack(job, problem)) << problem;
        qel_effectregistry& r = scan();
        ASSERT_NE(r.find("hw_Lumitrex"), nullptr);
        ASSERT_TRUE(r.find("hw_Lumitrex")->linked()) << last_report();
        ASSERT_EQ(r.find("hw_Lumitrex")->samplers().size(), 4u) << last_report();
        for (const char* picture : {"warpmap.png", "blendmap.png", "blackadjustmap.png"}) {
            auto* pic = dynamic_cast<qel_cached_pic*>(
                manager->open_media(qel_effect_picture_folder() + "hw_Lumitrex" + picture, true, false));
            ASSERT_NE(pic, nullptr) << picture;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!pic->loader_finished() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(pic->loader_finished()) << picture;
            ASSERT_FALSE(pic->holds_dxt5()) << picture;
            pic->tick();
            int frame = 0;
            pic->getTexture(frame, nullptr, 0);
        }
    }

    void scrambled(int render_width);

    fs::path export_folder = dir.path() / "export";
};

TEST_F(LumitrexEffect, WarpBlendAndBlackLevelPerTile)
{
    // Two tiles of 32 x 16 side by side; the warp map turns the picture
    // upside down and mirrors it; the right projector is blended to half and
    // lifted by (10, 20, 30).
    constexpr int w = 64, h = 16, tile = 32;
    fs::create_directories(export_folder);
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(qel_write_tile((export_folder / ("warpmap_" + n + ".png")).string(), tile, h, [&](int x, int y) {
            return warp_to(w - 1 - (i * tile + x), h - 1 - y, w, h);
        }));
        const uint8_t blend = i ? 128 : 255;
        ASSERT_TRUE(qel_write_tile((export_folder / ("blending_" + n + ".png")).string(), tile, h,
                                   [&](int, int) { return std::array<uint8_t, 4>{blend, blend, blend, 255}; }));
        const std::array<uint8_t, 4> lift = i ? std::array<uint8_t, 4>{10, 20, 30, 255}
                                              : std::array<uint8_t, 4>{0, 0, 0, 255};
        ASSERT_TRUE(qel_write_tile((export_folder / ("blackLevelAdjust_" + n + ".bmp")).string(), tile, h,
                                   [&](int, int) { return lift; }, true));
    }
    make_pack(2, tile, h);
    test_owner& clip = owner();
    const GLuint input = make_input(w, h);
    const GLuint out = registry->apply(nullptr, input, "hw_Lumitrex", ptr(clip), w, h);
    ASSERT_NE(out, manager->null_texture()) << last_report();
    const test_picture p = read_texture(out);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= tile;
            const std::array<int, 3> lift = right ? std::array<int, 3>{10, 20, 30} : std::array<int, 3>{0, 0, 0};
            for (int c = 0; c < 4; ++c) {
                const int source = test_pattern(w - 1 - x, h - 1 - y, c);
                const double want = c == 3 ? source : (right ? source * 128.0 / 255.0 : source) + lift[c];
                if (std::abs(p.at(x, y)[c] - want) > 2.0 && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << p.at(x, y)[c]
                                  << " not " << want;
            }
        }
    EXPECT_EQ(wrong, 0);
}

// A warp map of 1920 x 2 whose every texel shows a source pixel far from
// its own place, on a render of w x 2: only a map read to the exact texel,
// both bytes together, lands each output pixel on its source pixel.
void LumitrexEffect::scrambled(int w)
{
    constexpr int map_w = 1920, h = 2;
    render_w = w;
    render_h = h;
    fs::create_directories(export_folder);
    auto source_x = [w](int texel) { return (texel * 773) % w; };
    ASSERT_TRUE(qel_write_tile((export_folder / "warpmap_0.png").string(), map_w, h,
                               [&](int x, int y) { return warp_to(source_x(x), y, w, h); }));
    ASSERT_TRUE(qel_write_tile((export_folder / "blending_0.png").string(), map_w, h,
                               [](int, int) { return std::array<uint8_t, 4>{255, 255, 255, 255}; }));
    ASSERT_TRUE(qel_write_tile((export_folder / "blackLevelAdjust_0.bmp").string(), map_w, h,
                               [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; }, true));
    make_pack(1, map_w, h);
    test_owner& clip = owner();
    const GLuint input = make_input(w, h);
    const GLuint out = registry->apply(nullptr, input, "hw_Lumitrex", ptr(clip), w, h);
    ASSERT_NE(out, manager->null_texture()) << last_report();
    const test_picture p = read_texture(out);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The texel under the output pixel's centre.
            const int texel = static_cast<int>((x + 0.5) * map_w / w);
            for (int c = 0; c < 4; ++c) {
                // The input is filtered; 1 / 65535 of the width is 0.03 of a
                // pixel, which moves a channel by at most a few steps.
                const int want = test_pattern(source_x(texel), y, c);
                if (std::abs(p.at(x, y)[c] - want) > 4 && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << p.at(x, y)[c]
                                  << " not " << want;
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(LumitrexEffect, WarpMapReachesEveryPixelAt1920Wide)
{
    scrambled(1920);
}

TEST_F(LumitrexEffect, WarpMapIsReadTexelByTexelOnASmallerRender)
{
    scrambled(1280);
}
}
