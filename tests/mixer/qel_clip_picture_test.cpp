// A clip showing a still picture file: opened through the media manager,
// loaded by the picture's own thread, and handed to the clip's display pass
// pixel for pixel.
#include "media/qel_cached_pic.h"
#include "qel_clip_fixture.h"
#include "support/qel_test_gl.h"

#include <chrono>
#include <thread>

#include <FreeImage.h>

namespace {

// The display pass of "0-No-Effect" draws the media's texture unchanged:
// this clip hands that texture on as its output.
class picture_clip : public qel_clip {
protected:
    unsigned apply_effect(qel_cached_media* source, unsigned input, const std::string&) override
    {
        if (!source)
            return input;
        int texture = static_cast<int>(get_current_frame());
        source->getTexture(texture, this, 0);
        return static_cast<unsigned>(texture);
    }
    bool effect_has_multiple_sources(const std::string&) override { return false; }
};

class ClipPicture : public clip_test {
protected:
    void TearDown() override
    {
        picture_clips.clear();
        clip_test::TearDown();
    }
    std::vector<std::unique_ptr<picture_clip>> picture_clips;
};

}  // namespace

TEST_F(ClipPicture, ASmallPngReadsBackAsItsPixels)
{
    const int w = 5, h = 3;
    std::vector<uint8_t> want;  // B, G, R, A, bottom row first
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(b, y);
        for (int x = 0; x < w; ++x) {
            const uint8_t px[4] = {static_cast<uint8_t>(40 * x), static_cast<uint8_t>(70 * y),
                                   static_cast<uint8_t>(200 - 10 * x), static_cast<uint8_t>(255 - 30 * y)};
            line[x * 4 + FI_RGBA_BLUE] = px[0];
            line[x * 4 + FI_RGBA_GREEN] = px[1];
            line[x * 4 + FI_RGBA_RED] = px[2];
            line[x * 4 + FI_RGBA_ALPHA] = px[3];
            want.insert(want.end(), px, px + 4);
        }
    }
    const std::string file = (dir / "tiny.png").string();
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, file.c_str(), 0));
    FreeImage_Unload(b);

    picture_clips.push_back(std::make_unique<picture_clip>());
    picture_clip& c = *picture_clips.back();
    c.open_media(file);
    ASSERT_NE(c.get_media(), nullptr);
    ASSERT_EQ(c.get_media()->getKind(), qel_media_kind::still_picture);
    std::vector<uint8_t> got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        manager->per_frame_update();
        frame(c);
        if (c.get_output_texture() != manager->null_texture()) {
            got = qel_read_texture_bgra(c.get_output_texture(), w, h);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(c.get_media()->width, static_cast<unsigned>(w));
    EXPECT_EQ(c.get_media()->height, static_cast<unsigned>(h));
    EXPECT_TRUE(got == want);
}
