// layer_test on a current GL context (a 340 x 200 window) with a media manager
// published as g_mediamanager; skipped without a display. Textures made with
// colour_texture are deleted at the end, before the context goes.
#pragma once
#include "qel_layer_fixture.h"

#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "support/qel_test_gl.h"

#include <GL/glew.h>
#include <array>
#include <memory>
#include <vector>

class layer_gl_test : public layer_test {
protected:
    void SetUp() override
    {
        layer_test::SetUp();
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(340, 200);
        manager = std::make_unique<qel_mediamanager>();
        g_mediamanager = manager.get();
    }
    void TearDown() override
    {
        // Tracks and layers go while the context is still there.
        if (gl)
            for (GLuint t : textures)
                glDeleteTextures(1, &t);
        layer_test::TearDown();
        g_mediamanager = nullptr;
        manager.reset();
        gl.reset();
    }

    // A w x h texture of one opaque colour.
    GLuint colour_texture(int w, int h, const std::array<int, 3>& c)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = static_cast<uint8_t>(c[0]);
            pixels[i + 1] = static_cast<uint8_t>(c[1]);
            pixels[i + 2] = static_cast<uint8_t>(c[2]);
            pixels[i + 3] = 255;
        }
        const GLuint t = qel_test_texture(w, h, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(t);
        return t;
    }

    qel_poolref memory;  // outlives the manager's frames
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_mediamanager> manager;
    std::vector<GLuint> textures;
};
