// The editor's draw of its live clips, in a real GL context: which clips are
// drawn, and when given-up clips go.
#include "show/qel_editor_fixture.h"
#include "core/qel_remote_log.h"
#include "mixer/qel_mixer_hooks.h"
#include "platform/qel_framebuffer.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"

#include <GL/glew.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <memory>

namespace {
class EditorDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        editor = std::make_unique<editor_fixture>();
    }
    void TearDown() override
    {
        editor.reset();
        gl.reset();
    }
    counting_clip& counting(const qel_ptr<qel_clip>& clip) { return *static_cast<counting_clip*>(clip.get()); }

    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<editor_fixture> editor;
};
}

TEST_F(EditorDraw, ARetiredClipIsNotDrawnAndGoesAtTheNextDraw)
{
    counting_editor& e = **editor;
    qel_ptr<qel_clip> a = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> b = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> c = e.new_clip_for_media(nullptr);
    e.draw();  // frame 0: the upkeep also puts one clip into the pool
    ASSERT_EQ(e.pooled_clip_count(), 1u);
    EXPECT_EQ(draws_of(e.made.back()), 0);  // pooled clips are never drawn
    EXPECT_EQ(draws_of(a), 1);
    EXPECT_EQ(draws_of(b), 1);
    EXPECT_EQ(draws_of(c), 1);

    const std::shared_ptr<int> b_draws = counting(b).draws;
    qel_ptr<qel_widget> other_holder = b;
    ASSERT_TRUE(e.retire_clip(b));
    EXPECT_TRUE(b && other_holder);  // still there until the editor draws

    e.draw();
    EXPECT_FALSE(b);
    EXPECT_FALSE(other_holder);
    EXPECT_EQ(*b_draws, 1);
    EXPECT_EQ(draws_of(a), 2);
    EXPECT_EQ(draws_of(c), 2);
}

TEST_F(EditorDraw, ClipsRaisedOrRetiredWhileDrawingAreDrawnAtMostOnceAndNoneIsSkipped)
{
    counting_editor& e = **editor;
    qel_ptr<qel_clip> a = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> b = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> c = e.new_clip_for_media(nullptr);
    // While drawn, the first clip raises itself on top and the second
    // retires the third before its turn.
    counting(a).on_draw = [&e, a] { e.raise_clip(a); };
    counting(b).on_draw = [&e, c] { e.retire_clip(c); };
    e.draw();
    counting(a).on_draw = nullptr;
    counting(b).on_draw = nullptr;
    EXPECT_EQ(draws_of(a), 1);
    EXPECT_EQ(draws_of(b), 1);
    EXPECT_EQ(draws_of(c), 0);
    EXPECT_EQ(e.live_clips(), (std::vector<qel_ptr<qel_clip>>{b, a}));

    e.draw();
    EXPECT_FALSE(c);
    EXPECT_EQ(draws_of(a), 2);
    EXPECT_EQ(draws_of(b), 2);
}

TEST_F(EditorDraw, TheKeystoneTurnShowsTheUsedPartOfTheBoundOutputThroughTheStartingStage)
{
    // A 200 x 100 render size in a 256 x 128 texture: the used part holds
    // red, the rest green, which must not show. The stage starts with one
    // element over the whole output and a clear mask.
    qel_mixer_room_hooks().render_size = [](int& w, int& h) {
        w = 200;
        h = 100;
    };
    std::vector<uint8_t> pixels(256u * 128u * 4u);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * 256 + x) * 4];
            const bool used = x < 200 && y < 100;
            p[0] = used ? 255 : 0;
            p[1] = used ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    const unsigned output = qel_test_texture(256, 128, pixels.data(), false);
    const unsigned target = qel_test_texture(64, 64, std::vector<uint8_t>(64u * 64u * 4u, 0).data(), false);
    {
        qel_framebuffer fbo;
        fbo.attach_texture(GL_COLOR_ATTACHMENT0, target);
        fbo.bind();
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, output);
        (**editor).render_through_keystone(target);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        qel_framebuffer::disable();
    }
    const std::vector<uint8_t> got = qel_read_texture_bgra(target, 64, 64);
    for (auto [x, y] : {std::pair{1, 1}, {62, 62}, {32, 32}}) {
        const uint8_t* p = &got[(static_cast<size_t>(y) * 64 + x) * 4];
        EXPECT_EQ(p[2], 255) << x << "," << y;  // red (BGRA)
        EXPECT_EQ(p[1], 0) << x << "," << y;
    }
    glDeleteTextures(1, &output);
    glDeleteTextures(1, &target);
    qel_mixer_room_hooks().render_size = nullptr;
}

TEST_F(EditorDraw, KioskAndPreloadTabFlagsStartOff)
{
    counting_editor& e = **editor;
    EXPECT_FALSE(e.is_kiosk_mode());
    EXPECT_FALSE(e.is_preload_tab_shown());
    e.enter_kiosk_mode();
    EXPECT_TRUE(e.is_kiosk_mode());
}

// "loadkeystone" over OSC: only an existing ".qelkeystone2" file, and only
// while remote file loads are allowed; everything else is said in the log
// and changes nothing.
TEST_F(EditorDraw, LoadkeystoneOverOscLoadsOnlyAllowedExistingKeystoneFiles)
{
    namespace fs = std::filesystem;
    counting_editor& e = **editor;
    qel_keystone2& stage = e.keystone();
    const fs::path dir = fs::current_path();
    const fs::path good = dir / "two.qelkeystone2";
    stage.add_element("Keystone");
    ASSERT_EQ(stage.elements().size(), 2u);
    ASSERT_TRUE(stage.save_file(good.string()));
    fs::copy_file(good, dir / "two.txt");
    fs::create_directory(dir / "folder.qelkeystone2");
    stage.remove_element(stage.elements().back().raw());
    ASSERT_EQ(stage.elements().size(), 1u);

    const auto send = [&e](const std::vector<std::string>& words, const std::string& text = "") {
        std::vector<qel_osc_argument> args;
        for (const std::string& w : words)
            args.push_back(qel_osc_argument{'s', 0.0f, 0, w});
        return e.handle_osc_message(args, text);
    };
    const auto allow = [](bool on) { qel_configref()->set_bool("/osc/", "allow_remote_file_load", on); };
    struct refusal {
        bool allowed;
        std::string path;
    };
    for (const refusal& r : std::vector<refusal>{{false, good.string()},
                                                 {true, (dir / "missing.qelkeystone2").string()},
                                                 {true, (dir / "two.txt").string()},
                                                 {true, (dir / "folder.qelkeystone2").string()}}) {
        SCOPED_TRACE(r.path);
        allow(r.allowed);
        qel_report_capture log;
        EXPECT_TRUE(send({"loadkeystone", r.path}));
        EXPECT_EQ(stage.elements().size(), 1u);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("ignored"), std::string::npos);
    }
    allow(true);
    // A keystone file that does not load is the sender's affair: said in
    // the remote log, never one of the run's error reports.
    std::ofstream(dir / "bad.qelkeystone2") << "x";
    qel_remote_log::instance().forget();
    const int reports = qel_configref()->get_int("/stability/", "allerrcount", 0);
    {
        qel_report_capture log;
        EXPECT_TRUE(send({"loadkeystone", (dir / "bad.qelkeystone2").string()}));
        bool said = false;
        for (const std::string& line : log.lines())
            said = said || line.rfind("OSC loadkeystone: keystone file " + (dir / "bad.qelkeystone2").string() +
                                          " could not be read: not a keystone file (",
                                      0) == 0;
        EXPECT_TRUE(said);
    }
    EXPECT_EQ(qel_configref()->get_int("/stability/", "allerrcount", 0), reports);
    qel_remote_log::instance().forget();
    // The word in any case; after a text part the first argument is skipped.
    EXPECT_TRUE(send({"x", "LoadKeystone", good.string()}, "x"));
    EXPECT_EQ(stage.elements().size(), 2u);
    EXPECT_EQ(e.get_current_file(), "");  // the editor's own show file is untouched
}
