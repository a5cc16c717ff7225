// The keystone stage as the editor panel makes it, in a real GL context: a
// widget registry in a fresh working folder (the settings land there), a
// render size the test chooses, and one stage. render() runs the stage's
// frame as the render output does and reads the warped picture back.
#pragma once
#include "core/qel_configstore.h"
#include "core/qel_performance_settings.h"
#include "keystone/qel_keystone2.h"
#include "mixer/qel_mixer_hooks.h"
#include "platform/qel_framebuffer.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_widget_fixture.h"

#include <GL/glew.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class keystone_stage_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        registry = std::make_unique<registry_fixture>();
        render_w = 64;
        render_h = 64;
        qel_mixer_room_hooks().render_size = [this](int& w, int& h) {
            w = render_w;
            h = render_h;
        };
    }
    void TearDown() override
    {
        for (unsigned t : textures)
            glDeleteTextures(1, &t);
        stage.reset();
        qel_mixer_room_hooks().render_size = nullptr;
        registry.reset();
        gl.reset();
    }
    // A stage made with the multisampling setting given (none: as stored).
    qel_keystone2& make_stage(int samples = 0)
    {
        {
            qel_configref config;
            config->set_int(qel_performance_settings::path, qel_performance_settings::keystone_samples_key, samples);
        }
        stage = std::make_unique<qel_keystone2>();
        return *stage;
    }
    // A w x h RGBA picture from a pixel function, kept until the test ends.
    template <class F>
    unsigned picture(int w, int h, F colour)
    {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                colour(x, y, &px[(static_cast<size_t>(y) * w + x) * 4]);
        const unsigned t = qel_test_texture(w, h, px.data(), false);
        textures.push_back(t);
        return t;
    }
    unsigned white_picture(int w, int h)
    {
        return picture(w, h, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; });
    }
    // One frame of the stage as the render output and the editor run it:
    // the mixed picture bound, a 0..1 frame of the render size, blending and
    // the depth test on; the warped picture as BGRA bytes, bottom row first.
    std::vector<uint8_t> render(qel_keystone2& s, unsigned mixed)
    {
        const std::vector<uint8_t> grey(static_cast<size_t>(render_w) * render_h * 4, 77);
        const unsigned target = qel_test_texture(render_w, render_h, grey.data(), false);
        textures.push_back(target);
        qel_framebuffer fbo;
        fbo.attach_texture(GL_COLOR_ATTACHMENT0, target);
        fbo.bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glViewport(0, 0, render_w, render_h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, mixed);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        s.render_output(target);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        qel_framebuffer::disable();
        glFinish();
        return qel_read_texture_bgra(target, render_w, render_h);
    }
    const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) const
    {
        return &px[(static_cast<size_t>(y) * render_w + x) * 4];
    }

    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<registry_fixture> registry;
    std::unique_ptr<qel_keystone2> stage;
    std::vector<unsigned> textures;
    int render_w = 64, render_h = 64;
};
