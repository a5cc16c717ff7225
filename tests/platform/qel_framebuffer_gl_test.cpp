// The framebuffer object under both kinds of driver functions: what is
// attached where, that the caller's binding survives a change, and that
// drawing through it lands in the attached texture.
#include "platform/qel_framebuffer.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Runs each test once per kind of driver functions, given as the parameter. The GL context has to
// outlive the textures and framebuffers made in it: framebuffers are locals that end with the test
// body, then TearDown deletes the textures, and only then the context goes.
class framebuffer : public ::testing::TestWithParam<qel_fbo_api> {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(32, 32);
        // Asked only once a context exists, since driver functions are looked up through one. A
        // skip here keeps the test body from running, but TearDown still runs, with an empty
        // texture list.
        if (!qel_framebuffer::available(GetParam()))
            GTEST_SKIP() << "the driver has no such framebuffer functions";
    }
    void TearDown() override
    {
        // Deleting needs the context, so this comes before gl.reset().
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        gl.reset();
    }
    // Makes an RGBA8 texture with undefined contents and leaves it bound to GL_TEXTURE_2D.
    // TearDown deletes it, so tests must not.
    GLuint texture(int w, int h)
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        // The default minifying filter wants mipmaps, and with level 0 alone the texture would
        // count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        textures.push_back(t);
        return t;
    }
    static GLint bound(GLenum which = GL_FRAMEBUFFER_BINDING)
    {
        // Starts at -1 so that a query that fails cannot pass for binding 0.
        GLint id = -1;
        glGetIntegerv(which, &id);
        return id;
    }
    std::unique_ptr<qel_test_gl> gl;
    std::vector<GLuint> textures;
};

TEST_P(framebuffer, AttachingKeepsTheCallersBindingAndDrawingLandsInTheTexture)
{
    qel_framebuffer fb(GetParam());
    // A second framebuffer to be the caller's binding: its id differs from both 0 and fb, so a
    // binding that was reset or left on fb shows up.
    qel_framebuffer other(GetParam());
    ASSERT_NE(fb.id(), 0u);
    EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), 0u);

    const GLuint a = texture(16, 16);
    other.bind();
    fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, a);
    EXPECT_EQ(bound(), static_cast<GLint>(other.id()));
    EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), a);
    EXPECT_EQ(fb.status(), static_cast<unsigned>(GL_FRAMEBUFFER_COMPLETE_EXT));

    qel_framebuffer::disable();
    EXPECT_EQ(bound(), 0);
    fb.bind();
    EXPECT_EQ(bound(), static_cast<GLint>(fb.id()));
    glViewport(0, 0, 16, 16);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    qel_framebuffer::disable();
    // Read back from the texture itself with no framebuffer bound, which proves where the clear
    // landed.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    glBindTexture(GL_TEXTURE_2D, a);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Pixel 37 is column 5 of row 2 in a 16-wide picture; +1 is its green byte, +0 its red.
    EXPECT_EQ(pixels[4 * 37 + 1], 255);
    EXPECT_EQ(pixels[4 * 37 + 0], 0);
}

TEST_P(framebuffer, ReplacesDetachesAndGoesAway)
{
    // Kept outside the block so that the name can be checked after its framebuffer is destroyed.
    GLuint id = 0;
    {
        qel_framebuffer fb(GetParam());
        id = fb.id();
        const GLuint a = texture(8, 8), b = texture(8, 8);
        fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, a);
        // Attaching the same texture again must leave it attached.
        fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, a);
        EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), a);
        fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, b);
        EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), b);
        const int max = qel_framebuffer::max_colour_attachments();
        // With fewer than two attachment points the loops from 1 would check nothing.
        ASSERT_GE(max, 2);
        for (int n = 1; n < max; ++n)
            fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT + n, texture(8, 8));
        fb.bind();
        // With a maximum of 8, points 1 to 7 are emptied and point 0 keeps b. As fb is bound
        // beforehand, it must also still be bound afterwards.
        fb.detach_colour_attachments(1, max);
        EXPECT_EQ(bound(), static_cast<GLint>(fb.id()));
        for (int n = 1; n < max; ++n)
            EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT + n), 0u) << n;
        EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), b);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // fb was still bound when it was destroyed; GL then falls back to binding 0, which the next
    // line checks.
    EXPECT_FALSE(glIsFramebuffer(id));
    EXPECT_EQ(bound(), 0);
}

TEST_P(framebuffer, DrawsIntoARectangleTextureAndSwitchesBetweenTargets)
{
    qel_framebuffer fb(GetParam());
    GLuint rect = 0;
    glGenTextures(1, &rect);
    // Rectangle textures have no mipmaps and their default filter needs none, so no filter is set
    // here.
    glBindTexture(GL_TEXTURE_RECTANGLE, rect);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 12, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Handed to the fixture's list so that TearDown deletes it with the others.
    textures.push_back(rect);
    const GLuint flat = texture(8, 8);

    fb.attach_rectangle_texture(GL_COLOR_ATTACHMENT0_EXT, rect);
    EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), rect);
    EXPECT_EQ(fb.status(), static_cast<unsigned>(GL_FRAMEBUFFER_COMPLETE_EXT));
    fb.bind();
    glViewport(0, 0, 12, 5);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The same attachment takes a 2D texture next, and the rectangle again.
    fb.attach_texture(GL_COLOR_ATTACHMENT0_EXT, flat);
    EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), flat);
    // Nothing is drawn after the first clear, so the blue read back below must have survived both
    // switches.
    fb.attach_rectangle_texture(GL_COLOR_ATTACHMENT0_EXT, rect);
    EXPECT_EQ(fb.attached_texture(GL_COLOR_ATTACHMENT0_EXT), rect);
    qel_framebuffer::disable();
    std::vector<uint8_t> pixels(12 * 5 * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, rect);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Pixel 59 is the last of the 60, column 11 of row 4, so the clear reached the far corner; +2
    // is its blue byte.
    EXPECT_EQ(pixels[4 * 59 + 2], 255);
    EXPECT_EQ(pixels[4 * 59 + 0], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The lambda names the variants, as in Functions/framebuffer.ReplacesDetachesAndGoesAway/Arb. The
// names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Functions, framebuffer, ::testing::Values(qel_fbo_api::arb, qel_fbo_api::ext),
                         [](const auto& info) { return info.param == qel_fbo_api::arb ? "Arb" : "Ext"; });
}
