// A registry with recording test widgets, as start-up builds it: the registry
// first, then the widgets, each registering itself.
#pragma once
#include "core/qel_globals.h"
#include "support/qel_test_fs.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A widget that records what it receives and can be told to fail.
class test_widget : public qel_widget {
public:
    explicit test_widget(int type = 1) : type_(type) {}
    int get_type() override { return type_; }
    void handle_mouse_event(const qel_mouse_event& e) override
    {
        kinds.push_back(e.kind);
        last = e;
        if (on_mouse)
            on_mouse(e);
        qel_widget::handle_mouse_event(e);
    }
    void update() override
    {
        ++updates;
        if (on_update)
            on_update();
        qel_widget::update();
    }
    void draw() override
    {
        ++draws;
        if (on_draw)
            on_draw();
        qel_widget::draw();
    }
    void remember_initial_state() override { calls.push_back("initial"); }
    void remember_state() override { calls.push_back("state"); }
    void on_child_changed(const qel_value_event& e) override { changes.push_back(e); }

    std::vector<int> kinds;
    std::vector<std::string> calls;
    std::vector<qel_value_event> changes;
    qel_mouse_event last;
    int updates = 0;
    int draws = 0;
    std::function<void(const qel_mouse_event&)> on_mouse;
    std::function<void()> on_update;
    std::function<void()> on_draw;

private:
    int type_;
};

class registry_fixture {
public:
    registry_fixture() : cwd_(dir_.path())
    {
        g_widgetreg = new qel_widgetreg();
    }
    ~registry_fixture()
    {
        delete g_widgetreg;
        g_widgetreg = nullptr;
    }

private:
    // Error reports write to the configuration store: keep it in a temp folder.
    qel_temp_dir dir_;
    qel_chdir_scope cwd_;
};
