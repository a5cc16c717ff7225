// The program's keystone addresses: "/qel/keystone/<kind>/<n>/pivot/col/<c>/row/<r>"
// reaches the editor's keystone stage through the program's own targets,
// and the keystone animator answers by its name.
#include "app/qel_program_targets.h"

#include "keystone/qel_keystone2pivot.h"
#include "mixer/qel_mixer_hooks.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
// Gives each test a GL context, a widget registry and an editor published through g_editor, then
// points the shared resolver at the program's own targets. The tests resolve address strings and
// compare raw pointers with widgets reached directly through the editor's keystone stage, so a
// match means the very same object.
class KeystoneAddresses : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        registry = std::make_unique<registry_fixture>();
        editor = std::make_unique<qel_editor>();
        g_editor = editor.get();
        qel_address_resolver::set_targets(&qel_program_address_targets());
        resolver = qel_address_resolver::acquire();
    }
    void TearDown() override
    {
        // The resolver is still null if SetUp ended early, and then there is no acquire for this
        // release to pair with.
        if (resolver)
            qel_address_resolver::release();
        qel_address_resolver::set_targets(nullptr);
        // Cleared before the editor is destroyed, so the global never points at a dead editor; the
        // GL context, made first, goes last.
        g_editor = nullptr;
        editor.reset();
        registry.reset();
        gl.reset();
    }
    qel_ptr<qel_widget> resolve(const std::string& address) { return resolver->resolve(address); }

    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<registry_fixture> registry;
    std::unique_ptr<qel_editor> editor;
    qel_address_resolver* resolver = nullptr;
};
}

TEST_F(KeystoneAddresses, AnElementsPivotIsFoundByColumnAndRow)
{
    qel_keystone2& stage = editor->keystone();
    stage.beamers = 2;
    stage.add_softedges = true;
    stage.build_panorama();  // elements of kinds 1, 2, then soft edges 5, 6
    qel_keystone2element& second = *stage.elements()[1];
    // Three points per column tell a swapped column and row apart: column 2, row 3 is index 5,
    // while the swap would give 7.
    second.set_pivot_count(3);
    second.create_pivots();
    struct row {
        const char* address;
        qel_widget* found;
    };
    // Numbers count from 1 within a kind, so softedge/2 is elements()[3], after two elements and
    // the first soft edge. The null rows go past the last column, past the last element, and to a
    // grabber this stage lacks.
    const row table[] = {
        // Column c and row r (1-based) are the point at index c * n + r (0-based).
        {"/qel/keystone/element/2/pivot/col/1/row/1", second.get_pivots()[0].raw()},
        {"/qel/keystone/element/2/pivot/col/2/row/3", second.get_pivots()[1 * 3 + 2].raw()},
        {"/qel/keystone/element/2/pivot/col/3/row/2", second.get_pivots()[2 * 3 + 1].raw()},
        {"/qel/keystone/element/1/pivot/col/2/row/2", stage.elements()[0]->get_pivots()[3].raw()},
        {"/qel/keystone/softedge/2/pivot/col/1/row/1", stage.elements()[3]->get_pivots()[0].raw()},
        {"/qel/keystone/element/2/pivot/col/4/row/1", nullptr},
        {"/qel/keystone/element/3/pivot/col/1/row/1", nullptr},
        {"/qel/keystone/grabber/1/pivot/col/1/row/1", nullptr},
    };
    for (const row& r : table)
        EXPECT_EQ(resolve(r.address).raw(), r.found) << r.address;
    // A further word names the pivot's child.
    EXPECT_TRUE(resolve("/qel/keystone/element/2/pivot/col/2/row/3/xposition"));
}

TEST_F(KeystoneAddresses, TheAnimatorIsFoundByItsName)
{
    // No panorama is built here: the animator must resolve on a freshly made editor.
    EXPECT_EQ(resolve("/qel/keystone_io_animator").raw(),
              static_cast<qel_widget*>(&editor->keystone().animation_controller()));
}
