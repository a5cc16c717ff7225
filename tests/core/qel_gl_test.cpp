// The GL test context itself, and the driver check the program runs at start.
#include "core/qel_gl.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

TEST(GLContext, ClearsAndReadsBackPixels)
{
    QEL_REQUIRE_DISPLAY();
    qel_test_gl gl(64, 32);
    glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    auto p = gl.pixel(10, 10);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(p[2], 128, 1);
    EXPECT_EQ(p[3], 255);
}

TEST(GLContext, ProvidesEveryExtensionTheProgramRequires)
{
    QEL_REQUIRE_DISPLAY();
    // Not used by name below, but it has to stay alive: glewIsSupported answers for the context
    // this object sets up.
    qel_test_gl gl;
    for (const char* name : {"GL_ARB_fragment_shader", "GL_ARB_vertex_shader", "GL_ARB_shader_objects",
                             "GL_ARB_shading_language_100", "GL_ARB_pixel_buffer_object",
                             "GL_ARB_texture_compression", "GL_EXT_framebuffer_blit", "GL_EXT_framebuffer_object",
                             "GL_EXT_framebuffer_multisample", "GL_ARB_sync"})
        EXPECT_TRUE(glewIsSupported(name)) << name;
}

TEST(PowerOfTwo, RoundsUp)
{
    struct row { unsigned n, expected; };
    // Zero stays zero, an exact power of two maps to itself, and one more than a power goes to the
    // next: 1024 stays, 1025 becomes 2048.
    for (row r : {row{0, 0}, row{1, 1}, row{2, 2}, row{3, 4}, row{320, 512}, row{1000, 1024}, row{1024, 1024},
                  row{1025, 2048}})
        EXPECT_EQ(qel_next_power_of_two(r.n), r.expected) << r.n;
}
