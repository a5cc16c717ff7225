// A 340 x 200 GL canvas on which whole widget passes run as the render event
// runs them (20 pixels per unit, 10 units high). A test fixture only.
#pragma once
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_pick.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

class qel_interface_gl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(340, 200);
        qel_view_width = 340;
        qel_view_height = 200;
        // The frame-rate text shows once 50 frames are counted: a test sees
        // only its own frames, however many the tests before it drew.
        qel_reset_frame_times();
    }
    void TearDown() override
    {
        qel_view_width = 0;
        qel_view_height = 0;
        qel_pick_boxes.clear();
        qel_reset_frame_times();
    }
    // One frame as the render event draws it: the interface frame, then the
    // widget pass.
    void frame()
    {
        glClearColor(0, 0, 0, 1);
        qel_begin_interface_frame();
        qel_draw_widgets();
        glFinish();
    }

    std::unique_ptr<qel_test_gl> gl;
};
