// The layer's texture matrix on a real context: a track-sized quad drawn
// through it is read back pixel for pixel, and the matrix itself is compared
// with values worked out by hand for the scale, scale-mode and preset cases;
// the layer's panel drawn by the layer manager in a whole widget pass and
// driven through the mouse routing.
#include "qel_layer_gl_fixture.h"

#include "core/qel_gl.h"
#include "core/qel_panel_layout.h"
#include "mixer/qel_layermanager.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_pick.h"
#include "widgets/qel_undo_history.h"

#include <GL/glew.h>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {
// Texel (x, y) of the test picture: red 4x, green 4y, blue 200. The border
// (outside a clamped texture) is black.
std::array<int, 3> texel(int x, int y)
{
    return {4 * x, 4 * y, 200};
}
}

class LayerMatrix : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
    }
    void TearDown() override
    {
        if (gl) {
            for (GLuint t : textures)
                glDeleteTextures(1, &t);
        }
        // The layers go before the context.
        layer_test::TearDown();
        gl.reset();
    }

    // A size x size texture of the test picture, sampled without filtering.
    GLuint make_texture(int size)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const auto c = texel(x, y);
                uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
                p[0] = static_cast<uint8_t>(c[0]);
                p[1] = static_cast<uint8_t>(c[1]);
                p[2] = static_cast<uint8_t>(c[2]);
                p[3] = 255;
            }
        const GLuint t = qel_test_texture(size, size, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(t);
        return t;
    }

    // A layer on a track showing media of mw x mh through a texture of the
    // given size, in scale mode 1:1 unless changed.
    qel_layer* layer_for(int mw, int mh, int texture_size, int clip_type = qel_type_clip)
    {
        test_clip* clip = new_clip(new_media(mw, mh), clip_type);
        clip->set_output_texture(make_texture(texture_size));
        qel_layer* layer = place(new_track(), 0, clip);
        layer->scale_mode_choice.set_selection(qel_scale_one_to_one);
        return layer;
    }

    // The texture matrix the layer loads (column-major, as GL gives it).
    std::array<float, 16> matrix_of(qel_layer& layer)
    {
        std::array<float, 16> m{};
        EXPECT_TRUE(layer.bind_clip_texture());
        glMatrixMode(GL_TEXTURE);
        glGetFloatv(GL_TEXTURE_MATRIX, m.data());
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        return m;
    }

    // Draws the track's full-target quad (texture coordinates 0 to W / PW,
    // H / PH) over a W x H viewport through the layer, as a track composites
    // a slot, and reads it back.
    std::vector<uint8_t> composite(qel_layer& layer)
    {
        glViewport(0, 0, render_w, render_h);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        EXPECT_TRUE(layer.bind_clip_texture());
        glEnable(GL_TEXTURE_2D);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        const float s = render_w / static_cast<float>(qel_next_power_of_two(render_w));
        const float t = render_h / static_cast<float>(qel_next_power_of_two(render_h));
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(-1.0f, -1.0f);
        glTexCoord2f(s, 0.0f);
        glVertex2f(1.0f, -1.0f);
        glTexCoord2f(s, t);
        glVertex2f(1.0f, 1.0f);
        glTexCoord2f(0.0f, t);
        glVertex2f(-1.0f, 1.0f);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return gl->read_pixels(0, 0, render_w, render_h);
    }

    // Every pixel shows the texel that `expected` names for it; nullopt-like
    // (-1, -1) stands for the black border. Reports the first few misses.
    void expect_pixels(const std::vector<uint8_t>& got, const std::function<std::array<int, 2>(int, int)>& expected)
    {
        int misses = 0;
        for (int y = 0; y < render_h && misses < 5; ++y)
            for (int x = 0; x < render_w && misses < 5; ++x) {
                const auto e = expected(x, y);
                const std::array<int, 3> want = e[0] < 0 ? std::array<int, 3>{0, 0, 0} : texel(e[0], e[1]);
                const uint8_t* p = &got[(static_cast<size_t>(y) * render_w + x) * 4];
                if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << ","
                                  << int(p[2]) << " not " << want[0] << "," << want[1] << "," << want[2];
                    ++misses;
                }
            }
    }

    std::unique_ptr<qel_test_gl> gl;
    std::vector<GLuint> textures;
};

TEST_F(LayerMatrix, RestingControlsShowTheMediaOneToOne)
{
    // Render 48 x 40 in 64 x 64 power-of-two textures.
    render_w = 48;
    render_h = 40;
    qel_layer* layer = layer_for(48, 40, 64);
    const auto m = matrix_of(*layer);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6) << i;
    expect_pixels(composite(*layer), [](int x, int y) { return std::array<int, 2>{x, y}; });
}

TEST_F(LayerMatrix, TranslationsShiftThePictureAndTheRepeatModeDecidesWhatFillsIn)
{
    render_w = 48;
    render_h = 40;
    qel_layer* layer = layer_for(48, 40, 64);
    // Outputs 0.5 across and up: half of the 64-texel texture.
    layer->translation_x.set_value(0.75f);
    layer->translation_y.set_value(0.75f);
    struct {
        int mode;
        bool wrap_x, wrap_y;
    } modes[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& r : modes) {
        SCOPED_TRACE(layer->repeat_mode_entries()[r.mode]);
        layer->repeat_mode_choice.set_selection(r.mode);
        expect_pixels(composite(*layer), [&](int x, int y) {
            int tx = x + 32, ty = y + 32;
            if (tx >= 64 && r.wrap_x)
                tx -= 64;
            if (ty >= 64 && r.wrap_y)
                ty -= 64;
            if (tx >= 64 || ty >= 64)
                return std::array<int, 2>{-1, -1};
            return std::array<int, 2>{tx, ty};
        });
    }
}

TEST_F(LayerMatrix, AScaleOfTwoEnlargesAboutThePictureCentre)
{
    render_w = 64;
    render_h = 64;
    qel_layer* layer = layer_for(64, 64, 64);
    layer->scale.set_value(0.4f);  // output 0.4 x 5 = 2
    // Pixel x samples 32 + (x + 0.5 - 32) / 2 texels in.
    expect_pixels(composite(*layer), [](int x, int y) { return std::array<int, 2>{16 + x / 2, 16 + y / 2}; });
}

TEST_F(LayerMatrix, ZeroScaleAndZeroScaleXYAreFlooredNotDividedBy)
{
    render_w = 64;
    render_h = 64;
    qel_layer* layer = layer_for(64, 64, 64);
    layer->scale.set_value(0.0f);
    // About the centre (0.5, 0.5): Scale (1e7, 1e7, 1).
    auto m = matrix_of(*layer);
    EXPECT_FLOAT_EQ(m[0], 1e7f);
    EXPECT_FLOAT_EQ(m[5], 1e7f);
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    EXPECT_FLOAT_EQ(m[12], 0.5f - 0.5e7f);

    layer->scale.set_value(0.2f);
    layer->scale_xy.set_value(0.0f);
    // Scale (1 / (2 x 1e-7), 2 x 1e-7, 1).
    m = matrix_of(*layer);
    EXPECT_FLOAT_EQ(m[0], 5e6f);
    EXPECT_FLOAT_EQ(m[5], 2e-7f);
}

TEST_F(LayerMatrix, FillAndAspectScaleByTheMediaOverTheTarget)
{
    render_w = 64;
    render_h = 64;
    struct {
        int mw, mh, mode;
        float kx, ky;
    } rows[] = {
        {128, 32, qel_scale_fill, 2.0f, 0.5f},
        {128, 32, qel_scale_aspect, 2.0f, 2.0f},  // wider than the target: by the width
        {16, 32, qel_scale_aspect, 0.5f, 0.5f},   // narrower: by the height
        {16, 32, qel_scale_one_to_one, 1.0f, 1.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.mw) + "x" + std::to_string(r.mh) + " mode " + std::to_string(r.mode));
        qel_layer* layer = layer_for(r.mw, r.mh, 64);
        layer->scale_mode_choice.set_selection(r.mode);
        const auto m = matrix_of(*layer);
        EXPECT_FLOAT_EQ(m[0], r.kx);
        EXPECT_FLOAT_EQ(m[5], r.ky);
    }
}

TEST_F(LayerMatrix, APresetPlacesThePicturePixelwiseAndAShortOneActsAsOneToOne)
{
    render_w = 1920;
    render_h = 1080;
    qel_layer* layer = layer_for(1024, 768, 64);
    const auto& names = qel_layer::scale_mode_entries();
    ASSERT_EQ(names.size(), static_cast<size_t>(first_preset + 4));
    ASSERT_EQ(names[first_preset + 1], "1024,0,1024,768/XGA 2");

    layer->scale_mode_choice.set_selection(first_preset + 1);
    auto m = matrix_of(*layer);
    EXPECT_EQ(layer->px.get_int(), 1024);
    EXPECT_EQ(layer->py.get_int(), 0);
    EXPECT_EQ(layer->sx.get_int(), 1024);
    EXPECT_EQ(layer->sy.get_int(), 768);
    EXPECT_EQ(layer->scale_mode_choice.get_selection(), first_preset + 1) << "the choice keeps the preset";
    // a = b = 2048 / 64; the picture's left edge moves to x = 1024 of 2048.
    EXPECT_FLOAT_EQ(m[0], 32.0f);
    EXPECT_FLOAT_EQ(m[5], 32.0f);
    EXPECT_FLOAT_EQ(m[12], -16.0f);
    EXPECT_NEAR(m[13], 0.0f, 1e-6);

    // "0,0,640/three" names three numbers: no region, no scale, centred.
    layer->px.set_int(7);
    layer->scale_mode_choice.set_selection(first_preset + 3);
    const auto short_preset = matrix_of(*layer);
    EXPECT_EQ(layer->px.get_int(), 7);
    layer->scale_mode_choice.set_selection(qel_scale_one_to_one);
    EXPECT_EQ(short_preset, matrix_of(*layer));
}

TEST_F(LayerMatrix, APreloadClipThatIsNotLivePlacesAtItsReducedSize)
{
    render_w = 1920;
    render_h = 1080;
    struct {
        int type;
        bool live;
        float m0, m12;
    } rows[] = {
        // a = 2048 / 64 = 32, picture centre c = 0.5 x 0.9375 / 32. Not live:
        // W2 = 480, so fill scales by k = 960 / 480 = 2 and the centring
        // moves by t = (960 - 480) / 2 / 2048; m12 = 32 (k (t - c) + c).
        {qel_type_preloadclip, false, 64.0f, 7.03125f},
        // Live, or any other clip: the full 1920, k = 0.5, t = -480 / 2048.
        {qel_type_preloadclip, true, 16.0f, -3.515625f},
        {qel_type_clip, false, 16.0f, -3.515625f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + (r.live ? " live" : " not live"));
        qel_layer* layer = layer_for(960, 540, 64, r.type);
        static_cast<test_clip*>(layer->get_clip().raw())->live = r.live;
        layer->scale_mode_choice.set_selection(qel_scale_fill);
        const auto m = matrix_of(*layer);
        EXPECT_FLOAT_EQ(m[0], r.m0);
        EXPECT_FLOAT_EQ(m[12], r.m12);
    }
}

TEST_F(LayerMatrix, NothingToShowLeavesTheMatrixAndTheBoundTextureAlone)
{
    render_w = 64;
    render_h = 64;
    GLuint unused = 0;
    glGenTextures(1, &unused);
    textures.push_back(unused);
    const GLuint bound = make_texture(8);
    struct {
        const char* what;
        bool media;
        GLuint texture;
    } rows[] = {{"no media", false, make_texture(8)}, {"texture 0", true, 0}, {"never bound", true, unused}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        test_clip* clip = new_clip(r.media ? new_media(64, 64) : nullptr);
        clip->set_output_texture(r.texture);
        qel_layer* layer = place(new_track(), 0, clip);
        glBindTexture(GL_TEXTURE_2D, bound);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glTranslatef(3.0f, 0.0f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        EXPECT_FALSE(layer->bind_clip_texture());
        GLint now = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &now);
        EXPECT_EQ(static_cast<GLuint>(now), bound);
        std::array<float, 16> m{};
        glGetFloatv(GL_TEXTURE_MATRIX, m.data());
        EXPECT_FLOAT_EQ(m[12], 3.0f);
    }
    qel_layer* free_layer = place(new_track(), 0, nullptr);
    EXPECT_FALSE(free_layer->bind_clip_texture());
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// The panel's box drawn as the panel draws it (the clip texture fitted into
// the 4 x 3 box through the layer's matrix), 100 pixels to a layer unit,
// with a 16 : 9 render that leaves bands above and below the picture. The
// picture's corners found in the pixels are where the handles stand, within
// a pixel; a corner beyond the box holds its handle at the box's edge.
class LayerHandles : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(box_px_w, box_px_h);
    }
    void TearDown() override
    {
        if (gl && texture)
            glDeleteTextures(1, &texture);
        layer_test::TearDown();
        gl.reset();
    }

    // The picture in the lower left of a power-of-two texture, as an effect
    // pass leaves a clip's frame; black around it.
    void make_picture(int w, int h)
    {
        const int tw = static_cast<int>(qel_next_power_of_two(static_cast<unsigned>(w)));
        const int th = static_cast<int>(qel_next_power_of_two(static_cast<unsigned>(h)));
        std::vector<uint8_t> pixels(static_cast<size_t>(tw) * th * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * tw + x) * 4];
                p[0] = 200;
                p[1] = 100;
                p[2] = 50;
                p[3] = 255;
            }
        texture = qel_test_texture(tw, th, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    struct seen_box {
        int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;
    };
    // The picture's pixels on the drawn box.
    seen_box draw_and_find(qel_layer& layer)
    {
        qel_test_ortho_view(box_px_w, box_px_h, 0.0, 4.0, 0.0, 3.0);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(layer.bind_clip_texture());
        qel_draw_fitted_preview(texture, 0.0f, u(), v(), qel_rect(0.0f, 0.0f, 4.0f, 3.0f), render_w, render_h);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        const std::vector<uint8_t> px = gl->read_pixels(0, 0, box_px_w, box_px_h);
        seen_box b;
        for (int y = 0; y < box_px_h; ++y)
            for (int x = 0; x < box_px_w; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * box_px_w + x) * 4];
                if (p[0] == 200 && p[1] == 100 && p[2] == 50) {
                    b.x1 = std::min(b.x1, x);
                    b.x2 = std::max(b.x2, x);
                    b.y1 = std::min(b.y1, y);
                    b.y2 = std::max(b.y2, y);
                }
            }
        return b;
    }
    float u() const { return render_w / static_cast<float>(qel_next_power_of_two(render_w)); }
    float v() const { return render_h / static_cast<float>(qel_next_power_of_two(render_h)); }

    static constexpr int box_px_w = 400, box_px_h = 300;
    std::unique_ptr<qel_test_gl> gl;
    GLuint texture = 0;
};

TEST_F(LayerHandles, TheHandlesStandOnThePicturesTopCornersForEveryScaleAndTranslation)
{
    render_w = 320;
    render_h = 180;
    make_picture(320, 180);
    test_clip* clip = new_clip(new_media(320, 180));
    clip->set_output_texture(texture);
    qel_layer* layer = place(new_track(), 0, clip);
    const struct {
        float scale, x, y;  // fader values; Scale 0.2 is 100 %
    } rows[] = {
        {0.2f, 0.5f, 0.5f},   {0.12f, 0.5f, 0.5f}, {0.12f, 0.45f, 0.5f}, {0.12f, 0.4f, 0.5f},
        {0.12f, 0.55f, 0.5f}, {0.12f, 0.6f, 0.5f}, {0.12f, 0.5f, 0.45f}, {0.12f, 0.5f, 0.4f},
        {0.12f, 0.5f, 0.6f},  {0.12f, 0.4f, 0.6f}, {0.1f, 0.65f, 0.35f}, {0.06f, 0.35f, 0.7f},
        {0.22f, 0.5f, 0.5f},  {0.3f, 0.5f, 0.5f},  {0.3f, 0.45f, 0.45f}, {0.26f, 0.6f, 0.56f},
        {0.4f, 0.4f, 0.5f},
    };
    // ScaleXY stretches the picture across and squeezes it up, or back.
    for (const float xy : {0.5f, 0.4f, 0.6f})
    for (const auto& r : rows) {
        SCOPED_TRACE("Scale " + std::to_string(r.scale) + " at " + std::to_string(r.x) + ", " + std::to_string(r.y) +
                     ", ScaleXY " + std::to_string(xy));
        layer->scale_xy.set_value(xy);
        layer->scale.set_value(r.scale);
        layer->translation_x.set_value(r.x);
        layer->translation_y.set_value(r.y);
        const seen_box pic = draw_and_find(*layer);
        ASSERT_GE(pic.x2, 0) << "the picture is in the box";
        // Pixels to layer units: the left handle on the picture's first
        // column, the right one after its last, both on its top; each held
        // whole (an eighth of a unit) inside the frame the picture is cut
        // to, 4 x 2.25 units from y 0.375.
        const float left = pic.x1 / 100.0f, right = (pic.x2 + 1) / 100.0f, top = (pic.y2 + 1) / 100.0f;
        EXPECT_NEAR(layer->left_handle.transX, std::min(left, 4.0f - 0.125f), 0.011f);
        EXPECT_NEAR(layer->right_handle.transX, std::max(right, 0.125f), 0.011f);
        EXPECT_NEAR(layer->left_handle.transY, std::max(top, 0.375f + 0.125f), 0.011f);
        EXPECT_NEAR(layer->right_handle.transY, std::max(top, 0.375f + 0.125f), 0.011f);
    }
}

// The layer panel as the program shows it: the layer manager laid out in a
// 1024 x 650 canvas (the main window's first size) draws the active layer's
// panel inside a whole widget pass, and the mouse goes through the pick
// boxes of that pass. The clip's picture is one colour in the lower left of
// a power-of-two texture, as an effect pass leaves a clip's frame.
class LayerPanelOnScreen : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        if (IsSkipped())
            return;
        gl.reset();
        gl = std::make_unique<qel_test_gl>(view_w, view_h);
        qel_view_width = view_w;
        qel_view_height = view_h;
        settings().set_int("/windows/misc/", "layer_default_fadein", 0);
        layers = std::make_unique<qel_layermanager>();
        layers->make_top_level();
        const qel_rect r = qel_compute_panel_layout(view_w, view_h).layer_manager;
        layers->set_bbox(r.x1, r.y1, r.x2, r.y2);
        g_layermanager = layers.get();
    }
    void TearDown() override
    {
        g_layermanager = nullptr;
        layers.reset();
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
        layer_gl_test::TearDown();
    }

    // A layer on the active track showing a render-sized picture.
    qel_layer* add_layer()
    {
        const int tw = static_cast<int>(qel_next_power_of_two(static_cast<unsigned>(render_w)));
        const int th = static_cast<int>(qel_next_power_of_two(static_cast<unsigned>(render_h)));
        std::vector<uint8_t> pixels(static_cast<size_t>(tw) * th * 4, 0);
        for (int y = 0; y < render_h; ++y)
            for (int x = 0; x < render_w; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * tw + x) * 4];
                p[0] = picture[0];
                p[1] = picture[1];
                p[2] = picture[2];
                p[3] = 255;
            }
        textures.push_back(qel_test_texture(tw, th, pixels.data()));
        glBindTexture(GL_TEXTURE_2D, 0);
        test_clip* clip = new_clip(new_media(render_w, render_h));
        clip->set_output_texture(textures.back());
        return g_trackmanager->add_layer(clip, -33, -33).raw();
    }
    // Two passes: the panel cuts its handles to where its box was drawn in
    // the pass before.
    void frames()
    {
        for (int i = 0; i < 2; ++i) {
            glClearColor(0, 0, 0, 1);
            qel_begin_interface_frame();
            qel_draw_widgets();
            glFinish();
        }
    }
    // The canvas pixels (y from the bottom) the picture covers in the last
    // frame, within the box's pick box.
    struct pixel_box {
        int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;
        bool empty() const { return x2 < 0; }
    };
    pixel_box picture_seen(const qel_layer& layer)
    {
        const qel_pick_box* box = qel_test_pick_box_of(layer);
        if (!box)
            return {};
        const qel_pick_box& r = *box;
        const int x0 = static_cast<int>(r.x1), y0 = static_cast<int>(r.y1);
        const int w = static_cast<int>(r.x2) - x0 + 1, h = static_cast<int>(r.y2) - y0 + 1;
        const std::vector<uint8_t> px = gl->read_pixels(x0, y0, w, h);
        pixel_box b;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] == picture[0] && p[1] == picture[1] && p[2] == picture[2]) {
                    b.x1 = std::min(b.x1, x0 + x);
                    b.x2 = std::max(b.x2, x0 + x);
                    b.y1 = std::min(b.y1, y0 + y);
                    b.y2 = std::max(b.y2, y0 + y);
                }
            }
        return b;
    }
    // A press, drag steps and a release at canvas pixels (y from the
    // bottom), as the canvas hands them on.
    static void drag(std::pair<int, int> from, std::pair<int, int> to, int steps = 6)
    {
        qel_route_mouse_event(0, qel_mouse_press, from.first, qel_view_height - from.second);
        for (int i = 1; i <= steps; ++i)
            qel_route_mouse_event(0, qel_mouse_drag, from.first + (to.first - from.first) * i / steps,
                                  qel_view_height - (from.second + (to.second - from.second) * i / steps));
        qel_route_mouse_event(0, qel_mouse_release, to.first, qel_view_height - to.second);
    }

    static constexpr int view_w = 1024, view_h = 650;
    static constexpr std::array<uint8_t, 3> picture{200, 100, 50};
    std::unique_ptr<qel_layermanager> layers;
};

// Every button of the panel, the "x" too, takes a click at its middle
// before anything drawn over it, and so does each scale handle, whatever
// the render's aspect, Scale, ScaleXY and translations make of the picture.
TEST_F(LayerPanelOnScreen, EveryButtonAndEachHandleTakesThePickAtItsMiddleAtEveryPlacing)
{
    const struct {
        int w, h;
    } renders[] = {{320, 240}, {320, 180}, {320, 256}, {240, 320}, {320, 320}, {470, 200}};
    const struct {
        float scale, scale_xy, x, y;  // fader values; Scale 0.2 is 100 %
    } placings[] = {
        {0.2f, 0.5f, 0.5f, 0.5f}, {0.1f, 0.5f, 0.5f, 0.5f}, {0.4f, 0.5f, 0.5f, 0.5f},  {0.2f, 0.3f, 0.5f, 0.5f},
        {0.2f, 0.7f, 0.5f, 0.5f}, {0.2f, 0.5f, 0.4f, 0.4f}, {0.15f, 0.6f, 0.3f, 0.6f}, {1.0f, 0.5f, 0.5f, 0.5f},
    };
    for (const auto& r : renders) {
        render_w = r.w;
        render_h = r.h;
        qel_layer* layer = add_layer();
        ASSERT_NE(layer, nullptr);
        for (const auto& at : placings) {
            SCOPED_TRACE("render " + std::to_string(r.w) + " x " + std::to_string(r.h) + ", Scale " +
                         std::to_string(at.scale) + ", ScaleXY " + std::to_string(at.scale_xy) + " at " +
                         std::to_string(at.x) + ", " + std::to_string(at.y));
            layer->scale.set_value(at.scale);
            layer->scale_xy.set_value(at.scale_xy);
            layer->translation_x.set_value(at.x);
            layer->translation_y.set_value(at.y);
            frames();
            qel_test_expect_each_picked(
                {
                    {"x", {&layer->delete_button}},
                    {"Reset", {&layer->reset_button}},
                    {"blend mode", {&layer->blend_mode_choice, &layer->blend_mode_choice.display()}},
                    {"repeat mode", {&layer->repeat_mode_choice, &layer->repeat_mode_choice.display()}},
                    {"scale mode", {&layer->scale_mode_choice, &layer->scale_mode_choice.display()}},
                    {"Chain", {&layer->chain_toggle}},
                    {"left handle", {&layer->left_handle}},
                    {"right handle", {&layer->right_handle}},
                },
                *layer);
        }
        ASSERT_TRUE(g_trackmanager->remove_layer(layer));
    }
}

// At the first render size (4 : 3) and at 16 : 9, Scale 100: a click at
// the middle of the "x" takes the layer off its track, and on the next
// layer the right handle dragged in halfway to the centre line halves the
// picture's width.
TEST_F(LayerPanelOnScreen, AtRestTheXRemovesTheLayerAndTheRightHandleScales)
{
    for (const auto& r : {std::pair<int, int>{320, 240}, std::pair<int, int>{320, 180}}) {
        SCOPED_TRACE("render " + std::to_string(r.first) + " x " + std::to_string(r.second));
        render_w = r.first;
        render_h = r.second;
        ASSERT_NE(add_layer(), nullptr);
        frames();
        const qel_pick_box* x = qel_test_pick_box_of(g_trackmanager->get_active_track_layer(0)->delete_button);
        ASSERT_NE(x, nullptr);
        const auto [cx, cy] = qel_test_box_middle(*x);
        drag({cx, cy}, {cx, cy}, 0);
        EXPECT_TRUE(g_trackmanager->get_active_track_layer(0).is_null()) << "the x removed the layer";

        qel_layer* layer = add_layer();
        ASSERT_NE(layer, nullptr);
        frames();
        const qel_pick_box* handle = qel_test_pick_box_of(layer->right_handle);
        ASSERT_NE(handle, nullptr);
        const pixel_box before = picture_seen(*layer);
        ASSERT_FALSE(before.empty());
        const auto [hx, hy] = qel_test_box_middle(*handle);
        const int centre = (before.x1 + before.x2 + 1) / 2;
        drag({hx, hy}, {hx - (before.x2 + 1 - centre) / 2, hy});
        EXPECT_NEAR(layer->scale.get_value(), 0.1f, 0.01f);
        frames();
        const pixel_box after = picture_seen(*layer);
        EXPECT_NEAR(after.x2 - after.x1 + 1, (before.x2 - before.x1 + 1) / 2.0, 3.0);
        ASSERT_TRUE(g_trackmanager->remove_layer(layer));
    }
}

// The handles stand on the picture's top corners in the next frame however
// the picture was moved: ScaleXY over OSC or by its fader, undo of that, a
// new render size, another scale mode.
TEST_F(LayerPanelOnScreen, TheHandlesFollowEveryChangeThatMovesThePicture)
{
    qel_layer* layer = add_layer();
    ASSERT_NE(layer, nullptr);
    layer->scale.set_value(0.1f);
    frames();
    const auto expect_on_corners = [&](const std::string& what) {
        SCOPED_TRACE(what);
        frames();
        const pixel_box pic = picture_seen(*layer);
        const qel_pick_box* left = qel_test_pick_box_of(layer->left_handle);
        const qel_pick_box* right = qel_test_pick_box_of(layer->right_handle);
        ASSERT_FALSE(pic.empty());
        ASSERT_TRUE(left && right);
        // The left handle's square starts at the picture's first column, the
        // right one's ends after its last, both hang from its top.
        EXPECT_NEAR(left->x1, pic.x1, 1.5);
        EXPECT_NEAR(right->x2, pic.x2 + 1, 1.5);
        EXPECT_NEAR(left->y2, pic.y2 + 1, 1.5);
        EXPECT_NEAR(right->y2, pic.y2 + 1, 1.5);
    };
    expect_on_corners("at half size");

    // OSC sets the value through the widget's own message handling.
    layer->scale_xy.handle_osc_message({qel_osc_argument{'f', 0.7f, 0, ""}}, "");
    ASSERT_NEAR(layer->scale_xy.get_value(), 0.7f, 1e-6);
    expect_on_corners("ScaleXY 0.7 over OSC");

    // The ScaleXY fader's bar dragged from its middle to three tenths.
    const qel_pick_box* bar = qel_test_pick_box_of(layer->scale_xy);
    ASSERT_NE(bar, nullptr);
    const auto [bx, by] = qel_test_box_middle(*bar);
    drag({bx, by}, {static_cast<int>(bar->x1 + 0.3f * (bar->x2 - bar->x1)), by});
    ASSERT_LT(layer->scale_xy.get_value(), 0.45f);
    expect_on_corners("ScaleXY by its fader");

    // Ctrl+Z: the fader's drag undone, ScaleXY back at 0.7.
    qel_undo_history::undo();
    ASSERT_NEAR(layer->scale_xy.get_value(), 0.7f, 1e-6);
    expect_on_corners("the fader's drag undone");

    render_w = 320;
    render_h = 180;
    expect_on_corners("a 16 : 9 render");

    layer->scale_mode_choice.set_selection(qel_scale_fill);
    expect_on_corners("scale mode fill");
}

// A handle dragged in from a picture larger than the box (its handle
// waiting at the box's edge), then Ctrl+Z: Scale is back where it was.
TEST_F(LayerPanelOnScreen, UndoOfAHandleDragFromAPictureLargerThanTheBoxBringsBackItsScale)
{
    qel_layer* layer = add_layer();
    ASSERT_NE(layer, nullptr);
    layer->scale.set_value(0.3f);
    frames();
    const qel_pick_box* handle = qel_test_pick_box_of(layer->right_handle);
    ASSERT_NE(handle, nullptr);
    const auto [hx, hy] = qel_test_box_middle(*handle);
    drag({hx, hy}, {hx - 40, hy});
    ASSERT_LT(layer->scale.get_value(), 0.29f);
    qel_undo_history::undo();
    EXPECT_NEAR(layer->scale.get_value(), 0.3f, 1e-4);
}
