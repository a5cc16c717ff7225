// The skin: atlas texture coordinates, picture extents, and the atlas the
// build paints, loaded and drawn on a real GL context.
#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_skin.h"
#include "media/qel_media_globals.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>

TEST(SkinGeometry, AtlasPixelsBecomeTextureCoordinatesOverTheAtlasWidth)
{
    float t[4];
    // Divides each pixel position by the width: 240 / 512 = 0.46875, 437 / 512 = 0.853515625, 452
    // / 512 = 0.8828125. The first pair lands in t[0] and t[2], the second in t[1] and t[3].
    qel_skin::texture_coords(0, 240, 437, 452, 512.0f, t);
    EXPECT_FLOAT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[2], 0.46875f);
    EXPECT_FLOAT_EQ(t[1], 0.853515625f);
    EXPECT_FLOAT_EQ(t[3], 0.8828125f);
}

TEST(SkinGeometry, PicturePathsAndUsedExtents)
{
    EXPECT_EQ(qel_skin::image_path({"keystone", "corner"}), "./skin/keystone/corner.png");
    // A null part is left out, without an empty folder in the path.
    EXPECT_EQ(qel_skin::image_path({"a", nullptr, "b"}), "./skin/a/b.png");
    // The share of the next power of two that the picture fills: 300 / 512 and 200 / 256. An exact
    // power gives 1, and 0 gives 0.
    EXPECT_DOUBLE_EQ(qel_skin::used_extent(300), 0.5859375);
    EXPECT_DOUBLE_EQ(qel_skin::used_extent(200), 0.78125);
    EXPECT_DOUBLE_EQ(qel_skin::used_extent(256), 1.0);
    EXPECT_DOUBLE_EQ(qel_skin::used_extent(0), 0.0);
}

namespace {
class Skin : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no toolkit";
        // The GL context comes first and the media manager last; TearDown deletes the manager
        // while the context still exists.
        gl = std::make_unique<qel_test_gl>(64, 64);
        config = std::make_unique<qel_configref>();
        (*config)->set_string("/stability/", "lasterror", "noerror");
        g_mediamanager = new qel_mediamanager();
    }
    void TearDown() override
    {
        delete g_mediamanager;
        g_mediamanager = nullptr;
        gl.reset();
        config.reset();
    }
    std::string last_report() { return (*config)->get_string("/stability/", "lasterror", ""); }

    // Members are built in this order and destroyed in reverse, so the directory exists before the
    // change into it and outlasts it.
    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    qel_poolref memory;
    std::unique_ptr<qel_configref> config;
    std::unique_ptr<qel_test_gl> gl;
};
}

TEST_F(Skin, MissingAtlasIsReportedAndLeavesNoTexture)
{
    qel_skin skin;  // beside the test program there is no atlas
    EXPECT_FALSE(skin.is_loaded());
    EXPECT_EQ(skin.texture(), 0u);
    EXPECT_EQ(last_report(), "cannot load skin texture");
}

TEST_F(Skin, BuiltAtlasHoldsTheBarsTheClipPanelDraws)
{
    qel_skin skin;
    // Built from the program's path, because the working directory is an empty temporary one here.
    const auto atlas = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "skin" / "default.bmp";
    skin.load(atlas.string());
    ASSERT_TRUE(skin.is_loaded());
    EXPECT_EQ(skin.atlas_width(), static_cast<float>(qel_atlas_size));

    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Two units across 64 pixels make each bar 32 pixels wide, so x = 16 and x = 48 lie in the
    // middle of the halves.
    glOrtho(0, 2, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    skin.draw_bar_437();  // left half: the resting bar, grey
    glTranslatef(1, 0, 0);
    skin.draw_bar_452();  // right half: the playing bar, orange
    glFinish();
    const auto rest = gl->pixel(16, 32);
    const auto playing = gl->pixel(48, 32);
    // Grey means that red and blue nearly agree; the lower limit on red rules out the black
    // background.
    EXPECT_NEAR(rest[0], rest[2], 4);
    EXPECT_GT(rest[0], 60);
    EXPECT_GT(playing[0], 150);
    EXPECT_LT(playing[2], 60);
}
