// The main window over a real editor and set, in a folder of its own, as
// the menu entries and the writers behind them need it.
#pragma once

#include "app/qelFrame.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>

#include <memory>

// A real editor and set as the program's own, and the main window over
// them: opened once the test's context is up, closed before it goes.
class main_window_parts {
protected:
    void open_main_window()
    {
        editor = std::make_unique<qel_editor>();
        g_editor = editor.get();
        set = std::make_unique<qel_set>(0);
        g_set = set.get();
        frame = new qelFrame(nullptr, "test", wxPoint(100, 100), wxSize(1023, 650), wxDEFAULT_FRAME_STYLE);
    }
    void close_main_window()
    {
        delete frame;
        frame = nullptr;
        g_set = nullptr;
        set.reset();
        g_editor = nullptr;
        editor.reset();
    }

    std::unique_ptr<qel_editor> editor;
    std::unique_ptr<qel_set> set;
    qelFrame* frame = nullptr;
};

class menu_frame_test : public ::testing::Test, protected main_window_parts {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
        gl = std::make_unique<qel_test_gl>(64, 64);
        registry = std::make_unique<registry_fixture>();
        open_main_window();
    }
    void TearDown() override
    {
        close_main_window();
        registry.reset();
        gl.reset();
    }

    qel_temp_dir dir;
    qel_chdir_scope cwd{dir.path()};
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<registry_fixture> registry;
};
