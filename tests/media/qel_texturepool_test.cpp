// The texture pool and the memory budget, on a real GL context.
#include "media/qel_mediaframe.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_media.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>

#include <cmath>

namespace {

// Checks how GL textures are pooled, reused, counted and purged, and how memory use turns into a
// pressure level from 0 to 4. Requests and releases go through the manager; the results are read
// back from the pool's counters or from GL itself. A texture is taken until it is released by name
// or with its whole usage class, and only then can a matching request reuse it or a purge delete
// it, so the order of calls matters in each test. Byte totals are compared with a starting value
// where the pool may already hold something.
class TexturePool : public media_gl_test {
protected:
    qel_texturepool& pool() { return manager->texture_pool(); }
};

TEST_F(TexturePool, ReusesAReleasedTextureOfExactlyTheSameShape)
{
    const int64_t before = pool().texture_bytes();
    const unsigned t = manager->get_texture(300, 200, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    ASSERT_TRUE(glIsTexture(t));
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // Each side is rounded up to a power of two: 300 becomes 512 and 200 becomes 256. The pool
    // counts the rounded size, so at 4 bytes a pixel this texture costs 524288 bytes, not 240000.
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(pool().texture_bytes() - before, 512 * 256 * 4);

    // Still in use: a second request gets a texture of its own.
    const unsigned other = manager->get_texture(300, 200, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    EXPECT_NE(other, t);

    manager->release_textures_of_class(qel_usage::per_frame);
    const size_t count = pool().texture_count();
    // 260 x 129 also rounds up to 512 x 256, so it matches although the requested sizes differ.
    // The usage class is not part of the match: a texture first taken as per_frame comes back as
    // held.
    EXPECT_EQ(manager->get_texture(260, 129, qel_usage::held, qel_texture_type::raw, GL_RGBA), t);
    EXPECT_EQ(pool().texture_count(), count);

    // Same size, other format or type: no reuse.
    const unsigned bgra = manager->get_texture(300, 200, qel_usage::per_frame, qel_texture_type::raw, GL_BGRA);
    // The texture in other is free and has the right size at this point, so only the format keeps
    // it from being handed out.
    EXPECT_NE(bgra, other);
    EXPECT_EQ(pool().texture_count(), count + 1);
    const unsigned dxt = manager->get_texture(300, 200, qel_usage::per_frame, qel_texture_type::dxt1,
                                              GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_NE(dxt, other);
    EXPECT_EQ(pool().find(dxt)->pot_width, 512);
    // Three textures of 4 bytes a pixel, plus DXT1 at half a byte a pixel: 3 * 524288 + 65536 =
    // 1638400 bytes.
    EXPECT_EQ(pool().texture_bytes() - before, 3 * 512 * 256 * 4 + 512 * 256 / 2);
}

TEST_F(TexturePool, ReleasingGivesHeldTexturesBackAndLeavesUnknownNamesAlone)
{
    unsigned held = manager->get_texture(64, 64, qel_usage::held, qel_texture_type::raw, GL_BGRA);
    manager->release_textures_of_class(qel_usage::per_frame);
    EXPECT_EQ(pool().free_count(), 0u);  // a held texture stays taken

    // release_texture sets the caller's variable to 0, so the name has to be copied first to look
    // the texture up afterwards.
    unsigned copy = held;
    manager->release_texture(held);
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(pool().find(copy)->usage_class, qel_usage::released);
    EXPECT_EQ(pool().free_count(), 1u);

    unsigned stranger = 123456;
    // A name the pool does not know is left as it is, not set to 0.
    manager->release_texture(stranger);
    EXPECT_EQ(stranger, 123456u);
    EXPECT_TRUE(manager->texture_matches_format(copy, GL_BGRA));
    EXPECT_TRUE(manager->texture_matches_format(copy, 0xFFFF));  // lossless frames upload as BGRA
    EXPECT_FALSE(manager->texture_matches_format(copy, GL_RGBA));
    EXPECT_FALSE(manager->texture_matches_format(stranger, GL_BGRA));
}

TEST_F(TexturePool, NullTextureIsOneBlackPixelThatNeverLeaves)
{
    unsigned null_texture = manager->null_texture();
    ASSERT_TRUE(glIsTexture(null_texture));
    unsigned name = null_texture;
    // The caller's variable is cleared as for any pooled texture, but the texture itself must
    // outlive this release, both class releases and the purge.
    manager->release_texture(name);
    EXPECT_EQ(name, 0u);
    manager->release_textures_of_class(qel_usage::held);
    manager->release_textures_of_class(qel_usage::per_frame);
    manager->purge_free_textures();
    ASSERT_TRUE(glIsTexture(null_texture));

    // Drawn, it shows black.
    glViewport(0, 0, 64, 64);
    // The background is white, so a black pixel can only come from the quad.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, null_texture);
    // White leaves the texel colour unchanged when GL multiplies the two.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex2f(-1, -1);
    glTexCoord2f(1, 0); glVertex2f(1, -1);
    glTexCoord2f(1, 1); glVertex2f(1, 1);
    glTexCoord2f(0, 1); glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glFinish();
    auto p = gl->pixel(32, 32);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}

TEST_F(TexturePool, ATextureWithoutAnImageIsNotPooled)
{
    const size_t count = pool().texture_count();
    const int64_t bytes = pool().texture_bytes();
    // Type 7 yields the shared null texture instead of a new name, and neither the count nor the
    // byte total moves.
    EXPECT_EQ(manager->get_texture(64, 64, qel_usage::held, 7, GL_RGBA), manager->null_texture());
    EXPECT_EQ(pool().texture_count(), count);
    EXPECT_EQ(pool().texture_bytes(), bytes);
}

TEST_F(TexturePool, PurgeDeletesOnlyFreeTexturesBelowTheHeldClass)
{
    const int64_t before = pool().texture_bytes();
    const unsigned kept = manager->get_texture(128, 128, qel_usage::held, qel_texture_type::raw, GL_RGBA);
    // The shape is the same as kept, but kept is in use, so this is a second texture that can be
    // freed on its own.
    const unsigned frame = manager->get_texture(128, 128, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    manager->release_textures_of_class(qel_usage::per_frame);
    manager->purge_free_textures();
    EXPECT_FALSE(glIsTexture(frame));
    EXPECT_TRUE(glIsTexture(kept));
    EXPECT_EQ(pool().texture_bytes() - before, 128 * 128 * 4);
}

TEST_F(TexturePool, FilterSettingAppliesToNewTexturesOnly)
{
    settings().set_int("/performance/", "perf_render_nearest_or_linear", 0);
    const unsigned linear = manager->get_texture(32, 32, qel_usage::held, qel_texture_type::raw, GL_RGBA);
    settings().set_int("/performance/", "perf_render_nearest_or_linear", 1);
    // The first texture is still held, so this request cannot reuse it and has to create one under
    // the new setting. Reading both filters afterwards also shows that the older texture kept its
    // own.
    const unsigned nearest = manager->get_texture(32, 32, qel_usage::held, qel_texture_type::raw, GL_RGBA);
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, linear);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, nearest);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
}

TEST(MemoryBudget, LevelFollowsTheShareOfTheBudgetUsed)
{
    const double mib = 1048576.0;
    struct row { double used, budget; int level; };
    // The level rises with used / budget: 255/512 is just under a half and gives 0, 300/512 (0.59)
    // gives 1, 600/512 (1.17) gives 2, 800/512 (1.56) gives 3 and 1100/512 (2.15) gives 4. With a
    // budget of 0, any use tested gives 4 and no use gives 0; negative use counts as level 0.
    for (row r : {row{300 * mib, 512 * mib, 1}, row{600 * mib, 512 * mib, 2}, row{1100 * mib, 512 * mib, 4},
                  row{0, 512 * mib, 0}, row{255 * mib, 512 * mib, 0}, row{800 * mib, 512 * mib, 3},
                  row{1, 0, 4}, row{0, 0, 0}, row{-5, 512 * mib, 0},
                  // above 2 GiB nothing wraps round
                  row{3.0e9, 4096 * mib, 1}, row{9.0e9, 4096 * mib, 4}})
        EXPECT_EQ(qel_mediamanager::memory_level(r.used, r.budget), r.level) << r.used << " / " << r.budget;
}

TEST_F(TexturePool, PressureFollowsTheConfiguredBudget)
{
    int level = -1;
    double budget = 0;
    int64_t used = 0;
    settings().set_string("/memory/", "scheme", "fixed");
    settings().set_int("/memory/fixed/", "amount", 4096);
    manager->get_memory_pressure(level, budget, used);
    // The amount setting is in MiB, while the budget comes back in bytes.
    EXPECT_EQ(budget, 4096.0 * 1048576.0);
    EXPECT_EQ(level, 0);

    settings().set_int("/memory/fixed/", "amount", 4);
    const int64_t base = pool().texture_bytes() + qel_ram_frame_total();
    // What is already in use must stay under 1 MiB, a quarter of the 4 MiB budget. Otherwise the
    // steps below would start at a higher share and reach other levels.
    ASSERT_LT(base, 1 << 20);
    manager->get_memory_pressure(level, budget, used);
    EXPECT_EQ(used, base);
    EXPECT_EQ(level, 0);

    // 1 MiB textures and frames, step by step: a quarter of the budget each.
    manager->get_texture(512, 512, qel_usage::held, qel_texture_type::raw, GL_RGBA);
    manager->get_texture(512, 512, qel_usage::held, qel_texture_type::raw, GL_BGRA);
    manager->get_memory_pressure(level, budget, used);
    // Two textures make 2 MiB plus base, between a half and three quarters of the budget.
    EXPECT_EQ(level, 1);
    test_media media;
    media.setDimensions(512, 512, 2, 40.0f, false, false);
    std::vector<uint8_t> pixels(1 << 20, 0);
    media.getFrame(0)->set_pixels(pixels.data(), 1 << 20, GL_BGRA);
    media.getFrame(1)->set_pixels(pixels.data(), 1 << 20, GL_BGRA);
    manager->get_memory_pressure(level, budget, used);
    EXPECT_EQ(level, 2);
    // Textures and frame pixels in RAM add up in one total: two of each, 1 MiB apiece, fill the 4
    // MiB budget.
    EXPECT_EQ(used, base + 4 * (1 << 20));

    // At level 2 the per-frame step purges free textures.
    const unsigned spare = manager->get_texture(256, 256, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    manager->per_frame_update();  // frees it for the next frame
    manager->per_frame_update();  // and purges it
    EXPECT_FALSE(glIsTexture(spare));

    // Relative scheme: a share of the free memory at start.
    settings().set_string("/memory/", "scheme", "relative");
    settings().set_int("/memory/relative/", "amount", 50);
    manager->get_memory_pressure(level, budget, used);
    EXPECT_GT(budget, 0.0);
    // The budget now depends on the machine, so the expected level is computed from the reported
    // values instead of being written down.
    EXPECT_EQ(level, qel_mediamanager::memory_level(static_cast<double>(used), budget));
    media.getFrame(0)->drop_pixels();
    media.getFrame(1)->drop_pixels();
}

TEST_F(TexturePool, ResizePurgesFreeTexturesWhateverTheLevel)
{
    settings().set_int("/memory/fixed/", "amount", 4096);
    const unsigned t = manager->get_texture(256, 256, qel_usage::per_frame, qel_texture_type::raw, GL_RGBA);
    manager->per_frame_update();
    EXPECT_TRUE(glIsTexture(t));  // level 0: freed, kept for reuse
    // The texture is already free here, which the purge requires; one still in use would be kept.
    manager->on_resize();
    EXPECT_FALSE(glIsTexture(t));
}

TEST_F(TexturePool, HousekeepingTrimsTheMemoryPoolAtMostOnceASecond)
{
    qel_clock_ms = 0;
    void* block = memory->allocate(8192);
    const size_t blocks = memory->block_count();
    qel_clock_ms = 5000;
    // This call starts the one-second interval. The block is still allocated, so it cannot be
    // trimmed yet.
    manager->housekeeping();
    memory->release(block);
    qel_clock_ms = 5999;
    manager->housekeeping();
    // Releasing hands the block back to the pool, which still counts it. Only 999 ms have passed
    // since the last housekeeping, so no trim happens.
    EXPECT_EQ(memory->block_count(), blocks);
    qel_clock_ms = 6000;
    manager->housekeeping();
    // At 6000 a full 1000 ms have passed, and the free block goes.
    EXPECT_EQ(memory->block_count(), blocks - 1);
}

}
