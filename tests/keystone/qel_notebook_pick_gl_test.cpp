// The keystone editor's notebook in a whole widget pass: on each of its
// three fixed pages, the tabs and the page's buttons take the pick at their
// middle, before the notebook panel they lie on.
#include "keystone/qel_keystone2.h"
#include "mixer/qel_mixer_hooks.h"
#include "support/qel_test_interface_gl.h"
#include "support/qel_test_pick.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
// The editor's part as far as this test needs it: the notebook at 0.8 of
// its size from the canvas's bottom left corner.
class notebook_view : public qel_widget {
public:
    explicit notebook_view(qel_notebookpanel<qel_keystone2>& n) : notebook_(n) {}
    int get_type() override { return 1; }
    void draw() override
    {
        glPushMatrix();
        glTranslatef(0.25f, 0.25f, 0.0f);
        glScalef(0.8f, 0.8f, 1.0f);
        notebook_.draw();
        glPopMatrix();
    }

private:
    qel_notebookpanel<qel_keystone2>& notebook_;
};

class NotebookPick : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        qel_interface_gl_test::SetUp();
        if (IsSkipped())
            return;
        registry = std::make_unique<registry_fixture>();
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 64;
            h = 64;
        };
        stage = std::make_unique<qel_keystone2>();
        view = std::make_unique<notebook_view>(stage->notebook());
        view->make_top_level();
    }
    void TearDown() override
    {
        view.reset();
        stage.reset();
        qel_mixer_room_hooks().render_size = nullptr;
        registry.reset();
        qel_interface_gl_test::TearDown();
    }

    std::unique_ptr<registry_fixture> registry;
    std::unique_ptr<qel_keystone2> stage;
    std::unique_ptr<notebook_view> view;
};
}  // namespace

TEST_F(NotebookPick, TheTabsAndEveryPagesButtonsTakeThePickAtTheirMiddle)
{
    qel_notebookpanel<qel_keystone2>& notebook = stage->notebook();
    ASSERT_EQ(notebook.page_count(), 3u);
    const struct {
        int page;
        std::vector<std::string> buttons;
    } pages[] = {
        {0, {"Create Element", "Panorama Wizard", "Add Softedges", "Build"}},
        {1, {"Import from picture", "Export to picture", "Clear Bitmask"}},
        {2, {}},  // IO: the tabs over the map editor
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(notebook.title_at(p.page));
        notebook.set_current(p.page);
        frame();
        frame();
        std::vector<qel_test_picked_control> controls;
        for (size_t i = 0; i < notebook.page_count(); ++i)
            controls.push_back({"tab " + notebook.title_at(static_cast<int>(i)), {notebook.page_at(i).tab.get()}});
        for (const std::string& text : p.buttons)
            controls.push_back({text, {qel_test_drawn_button(text)}});
        qel_test_expect_each_picked(controls, notebook);
    }
}
