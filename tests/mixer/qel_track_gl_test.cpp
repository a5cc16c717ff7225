// Tracks on a real context: the composite read back pixel by pixel for every
// shipped layer mode, layers with no picture to show, when the blend program
// is rebuilt, the report of a broken layer mode, and the track manager's
// panel on the canvas.
#include "qel_layer_gl_fixture.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "mixer/qel_effectregistry.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"
#include "widgets/qel_pick.h"

#include <GL/glew.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using rgb = std::array<int, 3>;

using report_capture = qel_report_capture;
}

class TrackComposite : public layer_gl_test {
protected:
    void SetUp() override
    {
        layer_gl_test::SetUp();
        render_w = 64;
        render_h = 64;
    }

    // A clip of one colour (64 x 64 media and texture).
    qel_clip* colour_clip(const rgb& c)
    {
        test_clip* clip = new_clip(new_media(64, 64));
        clip->set_output_texture(colour_texture(64, 64, c));
        return clip;
    }

    // The centre of the track's last composite, RGBA.
    std::array<int, 4> centre(qel_track& track)
    {
        const std::vector<uint8_t> bgra = qel_read_texture_bgra(track.get_texture(), render_w, render_h);
        const size_t i = (static_cast<size_t>(render_h / 2) * render_w + render_w / 2) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
    }
    // The centre of a texture as a pass samples it, stretched over the
    // whole target (RGBA).
    std::array<int, 4> sampled_centre(unsigned texture)
    {
        qel_test_ortho_view(render_w, render_h, -1.0, 1.0, -1.0, 1.0);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        qel_draw_fullscreen_quad(1, 1.0f, 1.0f);
        glDisable(GL_TEXTURE_2D);
        const std::array<uint8_t, 4> p = gl->pixel(render_w / 2, render_h / 2);
        return {p[0], p[1], p[2], p[3]};
    }
    qel_track& first() { return *g_trackmanager->get_track(0); }
};

#define EXPECT_RGBA_NEAR(got, r, g, b, a, tol, what)                                                  \
    do {                                                                                               \
        const std::array<int, 4> expected_{r, g, b, a};                                                \
        for (int k = 0; k < 4; ++k)                                                                    \
            EXPECT_NEAR((got)[k], expected_[k], tol) << what << " channel " << k;                      \
    } while (0)

TEST_F(TrackComposite, AnEmptyTrackIsOpaqueBlackAndNormalAtHalfOpacityIsHalfWhite)
{
    qel_track& t = first();
    EXPECT_EQ(t.get_texture(), 0u) << "nothing before the first composite";
    // Nothing to show takes no texture of the render size: making one the
    // first time a track fades out would stall that frame on a software GL.
    const int64_t bytes = manager->texture_pool().texture_bytes();
    t.composite();
    ASSERT_NE(t.get_texture(), 0u);
    EXPECT_EQ(sampled_centre(t.get_texture()), (std::array<int, 4>{0, 0, 0, 255})) << "empty track";
    EXPECT_LE(manager->texture_pool().texture_bytes() - bytes, 16);

    qel_layer* layer = t.add_layer(colour_clip({255, 255, 255}), 0).raw();
    layer->opacity.set_value(0.5f);
    t.composite();
    EXPECT_RGBA_NEAR(centre(t), 128, 128, 128, 255, 1, "white at opacity 0.5");

    layer->opacity.set_value(0.0f);
    t.composite();
    EXPECT_EQ(sampled_centre(t.get_texture()), (std::array<int, 4>{0, 0, 0, 255})) << "faded out";
}

TEST_F(TrackComposite, EveryShippedLayerModeBlendsTwoKnownColours)
{
    // Below: (153, 102, 51) = (0.6, 0.4, 0.2); above: (128, 204, 26).
    struct mode_case {
        const char* mode;
        rgb result;
    };
    const std::vector<mode_case> cases = {
        {"Normal", {128, 204, 26}},   {"Add", {255, 255, 77}},     {"Multiply", {77, 82, 5}},
        {"Screen", {204, 224, 72}},   {"Subtract", {25, 0, 25}},   {"Difference", {25, 102, 25}},
        {"Lighten", {153, 204, 51}},  {"Darken", {128, 102, 26}},
    };
    ASSERT_EQ(g_trackmanager->layer_mode_names().size(), cases.size()) << "a shipped mode without a case";
    qel_track& t = first();
    t.add_layer(colour_clip({153, 102, 51}), 0);
    qel_layer* above = t.add_layer(colour_clip({128, 204, 26}), 1).raw();
    for (size_t m = 0; m < cases.size(); ++m) {
        ASSERT_EQ(g_trackmanager->layer_mode_names()[m], cases[m].mode);
        above->blend_mode_choice.set_selection(static_cast<int>(m));
        g_trackmanager->track_changed(&t);
        t.composite();
        const rgb& r = cases[m].result;
        EXPECT_RGBA_NEAR(centre(t), r[0], r[1], r[2], 255, 2, cases[m].mode);
    }

    // An index past the table blends with the last mode.
    const std::vector<std::string> many(20, "mode");
    above->blend_mode_choice.set_elements(&many);
    above->blend_mode_choice.set_selection(19);
    g_trackmanager->track_changed(&t);
    t.composite();
    above->blend_mode_choice.set_elements(&qel_layer::blend_mode_entries());
    EXPECT_RGBA_NEAR(centre(t), 128, 102, 26, 255, 2, "index 19");
}

TEST_F(TrackComposite, AnOpaqueMovieShownOneToOneIsTakenAsItIsAnythingElseIsDrawn)
{
    // A movie's picture (opaque) of the render's size on the only layer, in
    // the first mode at full opacity: drawing the track would copy it.
    qel_track& t = first();
    media.push_back(std::make_unique<test_media>(qel_media_kind::movie));
    media.back()->setDimensions(64, 64, 1, 40.0f, false, false);
    test_clip* clip = new_clip(media.back().get());
    const GLuint picture = colour_texture(64, 64, {200, 100, 50});
    clip->set_output_texture(picture);
    qel_layer* layer = t.add_layer(clip, 0).raw();
    t.composite();
    EXPECT_EQ(t.get_texture(), picture) << "no pass for a copy";
    EXPECT_RGBA_NEAR(centre(t), 200, 100, 50, 255, 0, "the movie's picture");

    // Each of these changes the picture, so the track draws it.
    struct change_case {
        const char* what;
        std::function<void()> make, undo;
        std::array<int, 4> centre;
    };
    qel_layer* above = nullptr;
    const std::vector<change_case> cases = {
        {"opacity 0.5", [&] { layer->opacity.set_value(0.5f); }, [&] { layer->opacity.set_value(1.0f); },
         {100, 50, 25, 255}},
        {"Add", [&] { layer->blend_mode_choice.set_selection(1); },
         [&] { layer->blend_mode_choice.set_selection(0); }, {200, 100, 50, 255}},
        {"moved a picture right", [&] { layer->translation_x.set_value(1.0f); },
         [&] { layer->translation_x.set_value(0.5f); }, {0, 0, 0, 255}},
        {"scaled up", [&] { layer->scale.set_value(0.4f); }, [&] { layer->scale.set_value(0.2f); },
         {200, 100, 50, 255}},
        {"a second layer above, unseen",
         [&] {
             above = t.add_layer(colour_clip({0, 0, 255}), 1).raw();
             above->opacity.set_value(0.0f);
         },
         [&] { t.delete_layer_in_slot(1); }, {200, 100, 50, 255}},
    };
    for (const change_case& c : cases) {
        c.make();
        g_trackmanager->track_changed(&t);
        t.composite();
        EXPECT_NE(t.get_texture(), picture) << c.what;
        EXPECT_RGBA_NEAR(centre(t), c.centre[0], c.centre[1], c.centre[2], c.centre[3], 2, c.what);
        c.undo();
        g_trackmanager->track_changed(&t);
        t.composite();
        EXPECT_EQ(t.get_texture(), picture) << "back to a copy after " << c.what;
    }

    // A still picture may carry alpha: its track is always drawn.
    qel_track& second = *g_trackmanager->get_track(1);
    test_clip* still = new_clip(new_media(64, 64));
    still->set_output_texture(picture);
    second.add_layer(still, 0);
    second.composite();
    EXPECT_NE(second.get_texture(), picture) << "a still picture";
    EXPECT_RGBA_NEAR(centre(second), 200, 100, 50, 255, 2, "a still picture");
}

TEST_F(TrackComposite, AnOpaqueMovieOnTopHidesTheLayersBelowItAnythingLessIsDrawn)
{
    // Blue below, a movie's picture (opaque, the render's size) above it in
    // the first mode at full opacity: the track is the movie's picture.
    qel_track& t = first();
    qel_layer* below = t.add_layer(colour_clip({0, 0, 255}), 0).raw();
    media.push_back(std::make_unique<test_media>(qel_media_kind::movie));
    media.back()->setDimensions(64, 64, 1, 40.0f, false, false);
    test_clip* movie = new_clip(media.back().get());
    const GLuint picture = colour_texture(64, 64, {200, 100, 50});
    movie->set_output_texture(picture);
    qel_layer* top = t.add_layer(movie, 1).raw();
    t.composite();
    EXPECT_EQ(t.get_texture(), picture) << "the layer below is hidden: no pass";
    EXPECT_RGBA_NEAR(centre(t), 200, 100, 50, 255, 0, "the movie's picture");

    // Each change but the last lets the layer below show or covers the
    // movie: the track draws the blend, and takes the picture again once
    // undone.
    struct change_case {
        const char* what;
        std::function<void()> make, undo;
        std::array<int, 4> centre;
        bool drawn = true;
    };
    const std::vector<change_case> cases = {
        {"top at opacity 0.5", [&] { top->opacity.set_value(0.5f); }, [&] { top->opacity.set_value(1.0f); },
         {100, 50, 152, 255}},
        {"top in Add", [&] { top->blend_mode_choice.set_selection(1); },
         [&] { top->blend_mode_choice.set_selection(0); }, {200, 100, 255, 255}},
        {"top moved off the picture", [&] { top->translation_x.set_value(1.0f); },
         [&] { top->translation_x.set_value(0.5f); }, {0, 0, 255, 255}},
        {"a still picture above the movie",
         [&] { t.add_layer(colour_clip({10, 200, 30}), 2); }, [&] { t.delete_layer_in_slot(2); },
         {10, 200, 30, 255}},
        {"the layer below in Add (still hidden)", [&] { below->blend_mode_choice.set_selection(1); },
         [&] { below->blend_mode_choice.set_selection(0); }, {200, 100, 50, 255}, false},
    };
    for (const change_case& c : cases) {
        c.make();
        g_trackmanager->track_changed(&t);
        t.composite();
        EXPECT_EQ(t.get_texture() != picture, c.drawn) << c.what;
        EXPECT_RGBA_NEAR(centre(t), c.centre[0], c.centre[1], c.centre[2], c.centre[3], 2, c.what);
        c.undo();
        g_trackmanager->track_changed(&t);
        t.composite();
        EXPECT_EQ(t.get_texture(), picture) << "the picture again after " << c.what;
        EXPECT_RGBA_NEAR(centre(t), 200, 100, 50, 255, 0, c.what);
    }

    // The movie below an opaque still: the still may carry alpha, so the
    // track is drawn, and shows the still.
    qel_track& second = *g_trackmanager->get_track(1);
    test_clip* movie2 = new_clip(media.back().get());
    movie2->set_output_texture(picture);
    second.add_layer(movie2, 0);
    second.add_layer(colour_clip({10, 200, 30}), 1);
    second.composite();
    EXPECT_NE(second.get_texture(), picture) << "a still on top";
    EXPECT_RGBA_NEAR(centre(second), 10, 200, 30, 255, 2, "a still on top");
}

namespace {
// A movie whose decoder has not given this clip a picture yet.
class waiting_movie : public test_media {
public:
    waiting_movie() : test_media(qel_media_kind::movie) { setDimensions(64, 64, 1, 40.0f, false, false); }
    bool isClientReady(qel_media_client*) override { return false; }
};
}

TEST_F(TrackComposite, ALayerWithoutAPictureAddsNothingInAnyModeWhereverItStands)
{
    // The shipped modes, then two that weigh the layer by its opacity alone
    // and by its texel's alpha alone.
    const auto folder = dir.path() / "modes";
    std::filesystem::create_directories(folder);
    {
        std::ifstream shipped(shipped_mode_folder() + "layermodes.txt");
        std::ofstream modes(folder / "layermodes.txt");
        modes << shipped.rdbuf() << "\nBUFCOL = mix(BUFCOL, LAYCOL, OPACITY);//ByOpacity\n"
              << "BUFCOL = mix(BUFCOL, LAYCOL, LAYCOL.a);//ByAlpha\n";
        std::ifstream wipes(shipped_mode_folder() + "wipemodes.txt");
        std::ofstream(folder / "wipemodes.txt") << wipes.rdbuf();
    }
    delete g_trackmanager;
    g_trackmanager = nullptr;
    g_trackmanager = new qel_trackmanager(folder.string() + "/");
    const std::vector<std::string>& modes = g_trackmanager->layer_mode_names();
    ASSERT_EQ(modes.size(), 10u);

    // Each kind of layer with nothing to show, as a clip holds it after its
    // render. The waiting movie's passes drew green from nothing.
    media.push_back(std::make_unique<waiting_movie>());
    test_media* waiting = media.back().get();
    struct kind_case {
        const char* what;
        qel_cached_media* media;
        unsigned output;
    };
    const std::vector<kind_case> kinds = {
        {"its movie missing", nullptr, manager->null_texture()},
        {"a movie before its first picture", waiting, colour_texture(64, 64, {0, 255, 0})},
        {"passes that gave the null texture", new_media(64, 64), manager->null_texture()},
    };
    // Where the layer stands: as placed, and half as large and turned, so
    // that its box covers the centre only.
    struct place_case {
        const char* what;
        float scale, rotation;
    };
    const std::vector<place_case> places = {{"in place", 0.2f, 0.5f}, {"small and turned", 0.1f, 0.625f}};

    qel_track& t = first();
    t.add_layer(colour_clip({153, 102, 51}), 0);
    const auto pixel = [&](int x, int y) {
        const std::vector<uint8_t> bgra = qel_read_texture_bgra(t.get_texture(), render_w, render_h);
        const size_t i = (static_cast<size_t>(y) * render_w + x) * 4;
        return std::array<int, 4>{bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
    };
    for (const kind_case& k : kinds) {
        test_clip* clip = new_clip(k.media);
        clip->set_output_texture(k.output);
        qel_layer* above = t.add_layer(clip, 1).raw();
        above->blend_mode_choice.set_elements(&modes);
        for (const place_case& at : places) {
            above->scale.set_value(at.scale);
            above->rotation.set_value(at.rotation);
            for (size_t m = 0; m < modes.size(); ++m) {
                above->blend_mode_choice.set_selection(static_cast<int>(m));
                g_trackmanager->track_changed(&t);
                t.composite();
                const std::string what = std::string(k.what) + ", " + at.what + ", " + modes[m];
                EXPECT_RGBA_NEAR(pixel(render_w / 2, render_h / 2), 153, 102, 51, 255, 1, what << ", centre");
                EXPECT_RGBA_NEAR(pixel(2, 2), 153, 102, 51, 255, 1, what << ", corner");
            }
        }
        above->blend_mode_choice.set_elements(&qel_layer::blend_mode_entries());
        t.delete_layer_in_slot(1);
    }

    // A track of nothing but such a layer adds nothing to the mix: it is
    // the opaque black of an empty track, and draws no pass for it.
    qel_track& second = *g_trackmanager->get_track(1);
    second.add_layer(new_clip(waiting), 0);
    clips.back()->set_output_texture(colour_texture(64, 64, {0, 255, 0}));
    const int64_t bytes = manager->texture_pool().texture_bytes();
    second.composite();
    EXPECT_EQ(sampled_centre(second.get_texture()), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_LE(manager->texture_pool().texture_bytes() - bytes, 16) << "no texture of the render size";
}

TEST_F(TrackComposite, TwoLayersOfOneClipKeepTheirOwnRepeatModes)
{
    qel_track& t = first();
    qel_clip* clip = colour_clip({200, 100, 50});
    qel_layer* repeated = t.add_layer(clip, 0).raw();
    // Moved half a picture up and right: the top right quarter shows the
    // picture only where it repeats.
    repeated->translation_x.set_value(0.75f);
    repeated->translation_y.set_value(0.75f);
    repeated->repeat_mode_choice.set_selection(3);  // XY rep
    auto corner = [&] {
        const std::vector<uint8_t> bgra = qel_read_texture_bgra(t.get_texture(), render_w, render_h);
        const size_t i = (static_cast<size_t>(render_h - 4) * render_w + render_w - 4) * 4;
        return std::array<int, 4>{bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
    };
    t.composite();
    EXPECT_RGBA_NEAR(corner(), 200, 100, 50, 255, 1, "XY rep alone");

    // The same clip once more above, unseen and not repeated.
    qel_layer* plain = t.add_layer(clip, 1).raw();
    plain->repeat_mode_choice.set_selection(0);  // No rep
    plain->opacity.set_value(0.0f);
    for (int frame = 0; frame < 2; ++frame) {
        t.composite();
        EXPECT_RGBA_NEAR(corner(), 200, 100, 50, 255, 1, "XY rep under No rep, frame " << frame);
    }
    // Nothing of the layers' modes stays with the texture or the units.
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_2D, clip->get_output_texture());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_NE(wrap, GL_CLAMP_TO_BORDER);
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
        glActiveTexture(unit);
        GLint sampler = -1;
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        EXPECT_EQ(sampler, 0) << "unit " << unit - GL_TEXTURE0;
    }
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(TrackComposite, OpacityReachesTheProgramWithoutARebuildABlendModeChangeRebuildsOnce)
{
    qel_track& t = first();
    qel_layer* layer = t.add_layer(colour_clip({200, 100, 0}), 0).raw();
    t.composite();
    const int built = t.compile_count();
    layer->opacity.set_value(0.25f);
    t.composite();
    EXPECT_EQ(t.compile_count(), built);
    EXPECT_RGBA_NEAR(centre(t), 50, 25, 0, 255, 1, "opacity 0.25");

    layer->blend_mode_choice.set_selection(1);
    layer->on_child_changed({qel_layer_report_blend_mode, 0.0f, 0.0f, qel_mouse_release});
    // Two changes before the next frame still make one rebuild.
    t.add_layer(nullptr, 4);
    t.composite();
    t.composite();
    EXPECT_EQ(t.compile_count(), built + 1);
    EXPECT_NE(t.get_fragment_source().find("opacityL4"), std::string::npos);
    // A layer without a clip takes part in the program but not in the picture.
    EXPECT_RGBA_NEAR(centre(t), 50, 25, 0, 255, 1, "Add over black");
}

TEST_F(TrackComposite, ALayerModeWithASyntaxErrorIsReportedWithTheTracksContext)
{
    const auto folder = dir.path() / "broken";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "layermodes.txt") << "header\nBUFCOL = LAYCOL +* OPACITY;//Broken\n";
    std::ofstream(folder / "wipemodes.txt") << "header\n//--fade\n";
    delete g_trackmanager;
    g_trackmanager = nullptr;
    g_trackmanager = new qel_trackmanager(folder.string() + "/");
    qel_track& t = first();
    t.add_layer(colour_clip({255, 0, 0}), 0);
    report_capture reports;
    t.composite();
    ASSERT_EQ(reports.lines().size(), 1u);
    const std::string& report = reports.lines()[0];
    EXPECT_EQ(report.rfind("Qelvaroth Shader Load Error:\n\n", 0), 0u) << report;
    // The driver's log, the context, the separator, then exactly the failing
    // line of the generated source, numbered from 1.
    const std::string tail = "\n\nin shader qel_track::compile.fxpack\n\n---------------------\n\n";
    const size_t at = report.find(tail);
    ASSERT_NE(at, std::string::npos) << report;
    const std::string source = t.get_fragment_source();
    std::vector<std::string> lines;
    for (size_t from = 0, end = 0; from <= source.size(); from = end + 1) {
        end = source.find('\n', from);
        if (end == std::string::npos)
            end = source.size();
        lines.push_back(source.substr(from, end - from));
    }
    size_t broken = 0;
    while (broken < lines.size() && lines[broken].find("+*") == std::string::npos)
        ++broken;
    ASSERT_LT(broken, lines.size()) << source;
    EXPECT_EQ(report.substr(at + tail.size()), "(" + std::to_string(broken + 1) + ")\t\t" + lines[broken] + "\n")
        << report;
    // The track goes on without a new report until its next change.
    t.composite();
    EXPECT_EQ(reports.lines().size(), 1u);
    EXPECT_RGBA_NEAR(centre(t), 0, 0, 0, 255, 0, "a program that failed to link");
}

TEST_F(TrackComposite, TheManagersPanelShowsTheTracksSideBySideTheActiveOneDarkRed)
{
    qel_view_width = 340;
    qel_view_height = 200;
    qel_trackmanager& m = *g_trackmanager;
    m.make_top_level();
    m.set_bbox(0.0f, 0.0f, 10.0f, 5.0f);  // 200 x 100 pixels: two columns of 100
    m.get_track(0)->add_layer(colour_clip({255, 0, 0}), 0);
    m.get_track(1)->add_layer(colour_clip({0, 0, 255}), 0);
    m.get_track(1)->set_value(1.0f);
    for (int i = 0; i < 2; ++i)
        m.get_track(i)->composite();

    glClearColor(0, 0, 0, 1);
    qel_begin_interface_frame();
    qel_draw_widgets();
    glFinish();
    // Top strip of each column: the track's background.
    EXPECT_RGBA_NEAR(gl->pixel(50, 95), 77, 0, 0, 255, 2, "active track");
    EXPECT_RGBA_NEAR(gl->pixel(150, 95), 38, 38, 38, 255, 2, "other track");
    // The pictures of the last composites, each in its own column.
    EXPECT_RGBA_NEAR(gl->pixel(50, 55), 255, 0, 0, 255, 2, "track 1's picture");
    EXPECT_RGBA_NEAR(gl->pixel(150, 55), 0, 0, 255, 255, 2, "track 2's picture");

    m.set_value(2.0f);
    qel_begin_interface_frame();
    qel_draw_widgets();
    glFinish();
    EXPECT_RGBA_NEAR(gl->pixel(150, 95), 77, 0, 0, 255, 2, "track 2 active");
    EXPECT_RGBA_NEAR(gl->pixel(50, 95), 38, 38, 38, 255, 2, "track 1 inactive");
    qel_view_width = 0;
    qel_view_height = 0;
    qel_pick_boxes.clear();
}

TEST_F(TrackComposite, AnEffectParameterOfALayersClipIsAddressedByEffectAndParameterNumbers)
{
    const auto effects = dir.path() / "effects";
    std::filesystem::create_directories(effects);
    const auto shipped = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects" / "Brightness.fxpack";
    std::filesystem::copy_file(shipped, effects / "Brightness.fxpack");
    qel_effectregistry registry(effects.string());
    g_effectregistry = &registry;

    qel_clip* clip = colour_clip({10, 20, 30});
    clip->set_effect_list({qel_clip::no_effect, "Brightness"});
    const qel_ptr<qel_layer> layer = g_trackmanager->add_layer(clip, 1, 4);
    const qel_ptr<qel_widget> param = registry.get_parameter("Brightness", clip, 0);
    ASSERT_TRUE(param) << "the shipped pack has a parameter";
    const qel_ptr<qel_widget> parent(static_cast<qel_widget*>(clip));
    EXPECT_EQ(g_trackmanager->address_of(parent, param), "/qel/track/2/layer/5/clip/effect/2/param/1");
    EXPECT_EQ(qel_trackmanager::effect_parameter(clip, 1, 0), param);
    EXPECT_TRUE(qel_trackmanager::effect_parameter(clip, 0, 0).is_null()) << "no effect has no parameters";
    EXPECT_TRUE(qel_trackmanager::effect_parameter(clip, 2, 0).is_null());

    registry.release_owner(clip);
    g_effectregistry = nullptr;
}
