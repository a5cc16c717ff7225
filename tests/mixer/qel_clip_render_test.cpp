// Rendering a clip: once per frame, which effect passes run in which order,
// the picture fitted into the clip box, and the preview.
#include "qel_clip_fixture.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixture for tests that draw clips and check real pixels. It owns the textures that tests hand to
// clips as pass output, and its drawing and reading helpers agree on a 64 x 64 pixel area, so a
// unit box drawn by one can be measured in whole pixels by the other.
class ClipRender : public clip_test {
protected:
    // A w x h texture of one colour; deleted with the fixture.
    GLuint solid_texture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        const GLuint t = qel_test_texture(w, h, pixels.data());
        textures.push_back(t);
        return t;
    }
    void TearDown() override
    {
        // Clips go before the textures they were given as pass output, and both go before the base
        // TearDown runs.
        clips.clear();
        if (!textures.empty())
            glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        clip_test::TearDown();
    }
    // GUI units 0..4 on both axes of the 64 x 64 window.
    void draw_in_units_box()
    {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 4, 0, 4, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Black background, so only what the clip draws afterwards can pass the red threshold in
        // lit_box().
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The bounding box of the pixels whose red is above half.
    struct box {
        // Starts inside out, so the first lit pixel sets all four edges. With nothing lit it stays
        // 64, 64, -1, -1, which matches no expected box.
        int x1 = 64, y1 = 64, x2 = -1, y2 = -1;
    };
    box lit_box()
    {
        glFinish();
        const std::vector<uint8_t> p = gl->read_pixels(0, 0, 64, 64);
        box b;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (p[(static_cast<size_t>(y) * 64 + x) * 4] > 128) {
                    b.x1 = std::min(b.x1, x);
                    b.y1 = std::min(b.y1, y);
                    b.x2 = std::max(b.x2, x);
                    b.y2 = std::max(b.y2, y);
                }
        return b;
    }

    std::vector<GLuint> textures;
};

}  // namespace

TEST_F(ClipRender, TwoRendersInOneFrameAdvanceOnce)
{
    watched_clip& c = make_clip();
    c.set_media(&folder());
    warm_up(c);
    const double before = c.get_position();
    frame(c);
    const unsigned texture = c.get_output_texture();
    const size_t passes = c.passes.size();
    // The frame counter has not moved since frame(c), so this render must add no step, no pass and
    // no render count. The first three renders hold the position, which makes the one that moved
    // it the fourth.
    c.render();
    EXPECT_NEAR(c.get_position(), before + 0.01, 1e-5);
    EXPECT_EQ(c.get_output_texture(), texture);
    EXPECT_EQ(c.passes.size(), passes);
    EXPECT_EQ(c.get_render_count(), 4);
}

TEST_F(ClipRender, SlowMotionOnlyBetweenStandstillAndNormalSpeed)
{
    struct row {
        float speed;
        bool time_based;
        const char* effect;
    };
    // Speed 0.5 is standstill and 0.6 normal, so 0.55 and 0.45 are half speed forwards and
    // backwards. Slow motion needs a speed strictly between standstill and normal in either
    // direction, and media that is time based; each other row falls back to the plain display
    // pass.
    const row rows[] = {
        {0.55f, true, "sys_slow"},    {0.45f, true, "sys_slow"},     {0.6f, true, "sys_display"},
        {0.5f, true, "sys_display"},  {0.55f, false, "sys_display"}, {0.7f, true, "sys_display"},
    };
    for (const row& r : rows) {
        watched_clip& c = make_clip();
        fake_media& m = movie();
        m.time_based = r.time_based;
        c.set_media(&m);
        set(c.speed(), r.speed);
        // A new frame number, without which the render could count as a repeat of the current
        // frame.
        ++qel_frame_count;
        c.render();
        ASSERT_EQ(c.passes.size(), 1u);
        EXPECT_EQ(c.passes[0].name, r.effect) << "Speed " << r.speed;
        EXPECT_EQ(c.passes[0].source, &m);
        EXPECT_EQ(c.passes[0].input, 0u);
        EXPECT_EQ(c.get_output_texture(), 1001u);
    }
}

TEST_F(ClipRender, TheEffectListRunsInOrderOnTheDisplayPass)
{
    watched_clip& c = make_clip();
    fake_media& m = folder();
    c.set_media(&m);
    // The "0-No-Effect" entries add no pass of their own, at the front or in the middle. The
    // display pass reads the media and yields 1001, x takes that and yields 1002, y takes 1002 and
    // yields 1003.
    c.set_effect_list({"0-No-Effect", "x", "0-No-Effect", "y"});
    ++qel_frame_count;
    c.render();
    EXPECT_EQ(c.pass_names(), (std::vector<std::string>{"sys_display", "x", "y"}));
    ASSERT_EQ(c.passes.size(), 3u);
    EXPECT_EQ(c.passes[1].source, nullptr);
    EXPECT_EQ(c.passes[1].input, 1001u);
    EXPECT_EQ(c.passes[2].input, 1002u);
    EXPECT_EQ(c.get_output_texture(), 1003u);
}

TEST_F(ClipRender, AFirstEffectWithSeveralSourcesReadsTheMediaItself)
{
    watched_clip& c = make_clip();
    fake_media& m = movie();
    c.set_media(&m);
    c.multi_source_effects = {"trails"};
    c.set_effect_list({"trails", "y"});
    set(c.speed(), 0.55f);  // slow motion would apply, were there a display pass
    ++qel_frame_count;
    c.render();
    EXPECT_EQ(c.pass_names(), (std::vector<std::string>{"trails", "y"}));
    ASSERT_EQ(c.passes.size(), 2u);
    // The first effect gets the media directly, so neither sys_display nor sys_slow runs before
    // it; the second works on the first one's output and gets no source.
    EXPECT_EQ(c.passes[0].source, &m);
    EXPECT_EQ(c.passes[1].source, nullptr);
}

TEST_F(ClipRender, WithoutMediaTheOutputIsTheNullTexture)
{
    watched_clip& c = make_clip();
    c.set_effect_list({"x"});
    ++qel_frame_count;
    c.render();
    // The effect list is not run at all when there is no media to feed it.
    EXPECT_TRUE(c.passes.empty());
    EXPECT_EQ(c.get_output_texture(), manager->null_texture());
}

TEST_F(ClipRender, RenderingLeavesTheScissorBoxAndMatricesAsFound)
{
    watched_clip& c = make_clip();
    c.set_media(&folder());
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    ++qel_frame_count;
    c.render();
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{1, 2, 3, 4}));
    GLfloat m[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores matrices by column, so elements 12 to 14 hold the translation: x is 1 and z is
    // 3.
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[14], 3.0f);
    // Left on, the scissor test would clip later clears and drawing in this context to the 3 x 4
    // box.
    glDisable(GL_SCISSOR_TEST);
}

TEST_F(ClipRender, ThePictureIsFittedIntoTheClipBoxWithItsRatio)
{
    // The 4 x 4 box drawn 4 wide and 3 high, centred on (2, 2), at 16
    // pixels a unit. 200 x 400: half sizes 1 by 1.5, limited by the box
    // height; 400 x 100: the whole width and a quarter of it high.
    struct row {
        unsigned width, height;
        box lit;
    };
    // The texture is square while the media sizes are not, so the lit box shows that the fit
    // follows the media's width and height.
    const GLuint white = solid_texture(512, 512, 255, 255, 255);
    // Lit edges are inclusive. For 400 x 100 the picture is 4 units wide and 1 high, from y 1.5 to
    // 2.5, which is pixels 24 up to 40, so the last lit row is 39.
    for (const row& r : {row{200, 400, {16, 8, 47, 55}}, row{400, 100, {0, 24, 63, 39}}}) {
        watched_clip& c = make_clip();
        c.set_media(&make_media(qel_media_kind::still_picture, r.width, r.height, 1, 40.0f));
        c.pass_texture = white;
        draw_in_units_box();
        c.draw_texture();
        const box b = lit_box();
        EXPECT_EQ(std::vector<int>({b.x1, b.y1, b.x2, b.y2}), std::vector<int>({r.lit.x1, r.lit.y1, r.lit.x2, r.lit.y2}))
            << r.width << " x " << r.height;
    }
}

TEST_F(ClipRender, ThePreviewIsTheOutputAt128Pixels)
{
    watched_clip& c = make_clip();
    EXPECT_EQ(c.get_preview_texture(), 0u);
    c.set_media(&folder());
    c.pass_texture = solid_texture(16, 16, 255, 0, 0);
    GLuint other_target = 0;
    glGenFramebuffers(1, &other_target);
    glBindFramebuffer(GL_FRAMEBUFFER, other_target);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);

    c.update_preview();
    const unsigned preview = c.get_preview_texture();
    ASSERT_TRUE(glIsTexture(preview));
    EXPECT_EQ(c.get_preview_width(), 128);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Drawing the 128 pixel preview must give back the caller's viewport and, checked next, its
    // framebuffer binding.
    EXPECT_EQ(viewport[2], 64);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    std::vector<uint8_t> pixels(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, preview);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t red = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        red += pixels[i] == 255 && pixels[i + 1] == 0;
    // Every pixel must be pure red, so the output has to fill the preview to its edges, with no
    // border or blending.
    EXPECT_EQ(red, 128u * 128u);

    // The same preview texture is drawn into again; the pool gets it back
    // with the clip.
    ++qel_frame_count;
    c.update_preview();
    EXPECT_EQ(c.get_preview_texture(), preview);
    // Counted after the second update, so the only change left to see is the clip returning its
    // preview texture.
    const size_t free_before = manager->texture_pool().free_count();
    // Destroys the clip, so c must not be used from here on.
    clips.clear();
    EXPECT_EQ(manager->texture_pool().free_count(), free_before + 1);
    EXPECT_EQ(qel_previewable::count(), 0u);
    glDeleteFramebuffers(1, &other_target);
}

TEST_F(ClipRender, DrawPreviewMakesAPreviewFirst)
{
    watched_clip& c = make_clip();
    c.set_media(&make_media(qel_media_kind::still_picture, 256, 256, 1, 40.0f));
    c.pass_texture = solid_texture(16, 16, 255, 0, 0);
    draw_in_units_box();
    // No update_preview() call comes before this, so the texture checked below can only come from
    // draw_preview() itself.
    c.draw_preview();
    EXPECT_TRUE(glIsTexture(c.get_preview_texture()));
    // A square picture 4 wide and 0.35 x 4 high, centred.
    const box b = lit_box();
    EXPECT_EQ(b.x1, 0);
    EXPECT_EQ(b.x2, 63);
    // 1.4 units high around y = 2 runs from 1.3 to 2.7, or 20.8 to 43.2 in pixels. A pixel is lit
    // when its centre is covered: 21.5 is the first inside and 42.5 the last.
    EXPECT_EQ(b.y1, 21);
    EXPECT_EQ(b.y2, 42);
}
