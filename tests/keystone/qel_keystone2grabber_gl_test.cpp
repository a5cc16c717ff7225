// The grabber's read-back against a block pattern: every path (client
// memory up to 128 x 128, the pack buffer and packing program above, the
// one-step read into the caller's memory) and both byte modes must deliver
// the same bytes for the same sample points, the
// row at y0 first; the editor drawing keeps the four corners a rectangle.
#include "qel_keystone_fixture.h"

#include "core/qel_gl.h"
#include "keystone/qel_framebuffer_grabber.h"
#include "keystone/qel_keystone2grabber.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "core/qel_globals.h"
#include <tinyxml.h>
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr int tex_size = 256;
constexpr int block = 16;

// Each 16 x 16 block of texels has colours of its own, alpha included.
void pattern_texel(int x, int y, uint8_t out[4])
{
    const int bx = x / block, by = y / block;
    out[0] = static_cast<uint8_t>(bx * 16 + 1);
    out[1] = static_cast<uint8_t>(by * 16 + 2);
    out[2] = static_cast<uint8_t>(255 - bx * 8 - by * 4);
    out[3] = static_cast<uint8_t>(128 + bx * 4 + by);
}

class GrabberReadback : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        std::vector<uint8_t> rgba(static_cast<size_t>(tex_size) * tex_size * 4);
        for (int y = 0; y < tex_size; ++y)
            for (int x = 0; x < tex_size; ++x)
                pattern_texel(x, y, &rgba[(static_cast<size_t>(y) * tex_size + static_cast<size_t>(x)) * 4]);
        source = qel_test_texture(tex_size, tex_size, rgba.data(), false);
    }
    void TearDown() override
    {
        if (source) {
            GLuint t = source;
            glDeleteTextures(1, &t);
        }
        gl.reset();
    }

    // The bytes a correct read gives for sample (c, r) of a w x h grab of
    // the region; false where the sample point lies on a block edge (either
    // neighbour would be right).
    static bool expected(int c, int r, int w, int h, const float reg[4], uint8_t out[4])
    {
        const double u = reg[0] + (c + 0.5) / w * (reg[2] - reg[0]);
        const double v = reg[1] + (r + 0.5) / h * (reg[3] - reg[1]);
        const double tx = u * tex_size, ty = v * tex_size;
        auto near_edge = [](double t) {
            const double m = std::fmod(t, static_cast<double>(block));
            return m < 0.01 || m > block - 0.01;
        };
        if (near_edge(tx) || near_edge(ty))
            return false;
        pattern_texel(static_cast<int>(tx), static_cast<int>(ty), out);
        return true;
    }

    std::unique_ptr<qel_test_gl> gl;
    unsigned source = 0;
};
}  // namespace

TEST_F(GrabberReadback, EveryPathAndModeDeliversTheSameBytesRowAtY0First)
{
    struct grab_case {
        int w, h;
        bool four;
        float reg[4];
        bool pack;
    };
    const grab_case cases[] = {
        {128, 128, true, {0.0f, 0.0f, 1.0f, 1.0f}, false},  // exactly 65536 bytes: client memory
        {129, 128, true, {0.0f, 0.0f, 1.0f, 1.0f}, true},
        {16, 16, false, {0.0f, 0.0f, 1.0f, 1.0f}, false},
        {256, 256, false, {0.0f, 0.0f, 1.0f, 1.0f}, true},
        {64, 32, true, {0.25f, 0.5f, 0.75f, 1.0f}, false},
        {200, 100, false, {0.25f, 0.5f, 0.75f, 1.0f}, true},
        // y0 above y1: the first row is still the row at y0.
        {130, 130, true, {0.0f, 1.0f, 1.0f, 0.0f}, true},
        {12, 12, false, {0.0f, 1.0f, 1.0f, 0.0f}, false},
        // Wide enough that a one-step read packs R, G, B in several bands,
        // the last of them not a whole number of four pixels.
        {4095, 70, false, {0.0f, 0.0f, 1.0f, 1.0f}, true},
        // Regions of exactly as many whole texels as the grab are read
        // without drawing: the same bytes.
        {64, 32, true, {16.0f / 256, 32.0f / 256, 80.0f / 256, 64.0f / 256}, false},
        {64, 32, false, {16.0f / 256, 32.0f / 256, 80.0f / 256, 64.0f / 256}, false},
        {200, 100, true, {8.0f / 256, 16.0f / 256, 208.0f / 256, 116.0f / 256}, true},
        {200, 100, false, {8.0f / 256, 16.0f / 256, 208.0f / 256, 116.0f / 256}, true},
    };
    for (const grab_case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << (k.four ? " RGBA" : " RGB"));
        qel_framebuffer_grabber g;
        g.four_byte_mode = k.four;
        g.set_size(k.w, k.h);
        EXPECT_EQ(g.uses_pack_buffer(), k.pack);
        const size_t bpp = k.four ? 4 : 3;
        ASSERT_EQ(g.copy_size(), static_cast<size_t>(k.w) * k.h * bpp);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, source);
        g.grab(k.reg[0], k.reg[1], k.reg[2], k.reg[3]);
        glDisable(GL_TEXTURE_2D);
        // A guard after the copy shows it writes no further than its size.
        std::vector<uint8_t> out(g.copy_size() + 16, 0xA5);
        g.copy_pixels(out.data());
        // The same in one step, read straight into the caller's memory.
        std::vector<uint8_t> one(g.copy_size() + 16, 0xA5);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, source);
        g.grab_into(k.reg[0], k.reg[1], k.reg[2], k.reg[3], one.data());
        glDisable(GL_TEXTURE_2D);
        for (const auto* read : {&out, &one}) {
            SCOPED_TRACE(read == &out ? "grab, copy_pixels" : "grab_into");
            for (size_t i = g.copy_size(); i < read->size(); ++i)
                ASSERT_EQ((*read)[i], 0xA5) << "byte " << i << " written past the copy";
            int checked = 0, wrong = 0;
            for (int r = 0; r < k.h; ++r) {
                for (int c = 0; c < k.w; ++c) {
                    uint8_t want[4];
                    if (!expected(c, r, k.w, k.h, k.reg, want))
                        continue;
                    const uint8_t* got = &(*read)[(static_cast<size_t>(r) * k.w + c) * bpp];
                    ++checked;
                    bool same = true;
                    for (size_t b = 0; b < bpp; ++b)
                        same = same && std::abs(int(got[b]) - int(want[b])) <= 1;
                    if (!same && ++wrong <= 3)
                        ADD_FAILURE() << "pixel (" << c << ", " << r << ") got " << int(got[0]) << " "
                                      << int(got[1]) << " " << int(got[2])
                                      << (k.four ? " " + std::to_string(got[3]) : "") << " want " << int(want[0])
                                      << " " << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
                }
            }
            EXPECT_GT(checked, k.w * k.h / 3);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(GrabberReadback, ZeroSizeReadsAndCopiesNothing)
{
    for (auto size : {std::pair<int, int>{0, 0}, {0, 7}, {7, 0}}) {
        qel_framebuffer_grabber g;
        g.set_size(size.first, size.second);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, source);
        g.grab(0.0f, 0.0f, 1.0f, 1.0f);
        glDisable(GL_TEXTURE_2D);
        EXPECT_EQ(g.copy_size(), 0u);
        std::vector<uint8_t> out(16, 0x5A);
        g.copy_pixels(out.data());
        EXPECT_EQ(out, std::vector<uint8_t>(16, 0x5A));
    }
}

TEST_F(GrabberReadback, DrawingPutsHandMovedCornersBackOnTheRectangle)
{
    registry_fixture registry;
    qel_ctrl_query = [] { return false; };
    {
        auto g = std::make_unique<qel_keystone2grabber>();
        g->set_origin(0.4f, 0.4f);
        const auto& p = g->get_pivots();
        ASSERT_EQ(p.size(), 4u);
        p[1]->transX = -0.1;
        p[1]->transY = 0.2;
        p[2]->transX = 0.3;
        p[2]->transY = -0.05;
        p[0]->transX = 0.7;  // moved by hand
        p[0]->transY = -0.6;
        p[3]->transX = -0.2;
        p[3]->transY = 0.9;
        g->show_construction = true;
        g->draw();
        EXPECT_EQ(p[0]->transX, p[1]->transX);
        EXPECT_EQ(p[0]->transY, p[2]->transY);
        EXPECT_EQ(p[3]->transX, p[2]->transX);
        EXPECT_EQ(p[3]->transY, p[1]->transY);
        EXPECT_NEAR(p[0]->transX, -0.1, 1e-6);
        EXPECT_NEAR(p[3]->transY, 0.2, 1e-6);
        // A 0 x 0 grabber draws with finite texture coordinates.
        double s = 0.0, t = 0.0;
        g->source_extent(s, t);
        EXPECT_EQ(s, 1.0);
        EXPECT_EQ(t, 1.0);
    }
    qel_ctrl_query = nullptr;
}

TEST_F(GrabberReadback, DmxFrameQueuesTheCorrectedRegionAsRGBFromTheStartUniverse)
{
    registry_fixture registry;
    render_size_scope render(tex_size, tex_size);  // texture coordinates unscaled
    const int saved_clock = qel_clock_ms.load();
    std::vector<std::pair<int, std::vector<uint8_t>>> blocks;
    qel_keystone2grabber_dmx::block_sink = [&](int start, int length, const uint8_t* data) {
        blocks.emplace_back(start, std::vector<uint8_t>(data, data + length));
    };
    {
        qel_keystone2grabber_dmx g;
        TiXmlDocument doc;
        doc.Parse("<ColorMatrixControl damp_up=\"10\" damp_down=\"10\"/>");
        g.colormatrix().load_xml(doc.FirstChildElement(), 1);
        g.dmx_sendtype = qel_keystone2grabber_dmx::send_artnet;
        g.dmx_start_value = 7;
        // Inside the bottom-left block, whose colour is (1, 2, 255).
        g.place_rectangle(0.01, 0.01, 0.04, 0.04);
        qel_clock_ms = 1000;
        g.set_grab_size(4, 2);
        qel_clock_ms = 1040;  // one frame later: the damping has settled
        glBindTexture(GL_TEXTURE_2D, source);
        g.before_draw_and_render();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].first, 7);
        std::vector<uint8_t> want;
        for (int i = 0; i < 8; ++i)
            want.insert(want.end(), {1, 2, 255});
        EXPECT_EQ(blocks[0].second, want);

        // Send type "DMX" computes the same and queues nothing.
        g.dmx_sendtype = qel_keystone2grabber_dmx::send_dmx;
        glBindTexture(GL_TEXTURE_2D, source);
        g.before_draw_and_render();
        EXPECT_EQ(blocks.size(), 1u);
        EXPECT_EQ(g.last_pixels().size(), 32u);
        EXPECT_EQ(g.last_pixels()[2], 255);
    }
    qel_keystone2grabber_dmx::block_sink = nullptr;
    qel_clock_ms = saved_clock;
}
