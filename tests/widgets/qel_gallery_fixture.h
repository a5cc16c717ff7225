// A 340 x 200 GL canvas for drawing controls and reading pixels back: 20
// pixels per GUI unit, the interface's projection, and screen rectangles
// recorded as in the widget pass. A test fixture only.
#pragma once
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_pick.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

class qel_gallery_test : public ::testing::Test {
protected:
    static constexpr float pixels_per_unit = 20.0f;

    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(340, 200);
        qel_view_width = 340;
        qel_view_height = 200;
        glViewport(0, 0, 340, 200);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 17.0, 0.0, 10.0, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        qel_save_gl_view();
        qel_pick_recording = true;
    }
    void TearDown() override
    {
        qel_pick_recording = false;
        qel_clear_pick_boxes();
        qel_view_width = 0;
        qel_view_height = 0;
    }
    // The pixel at a point given in GUI units, once drawing has finished.
    std::array<uint8_t, 4> pixel_at(float ux, float uy, int dx = 0)
    {
        glFinish();
        return gl->pixel(static_cast<int>(ux * pixels_per_unit) + dx, static_cast<int>(uy * pixels_per_unit));
    }

    std::unique_ptr<qel_test_gl> gl;
};
