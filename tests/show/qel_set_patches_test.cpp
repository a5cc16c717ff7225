// The set's list of patches: their order and numbers when one is moved onto
// another, the queue of deletions worked off at the set's draw, and the
// current patch with the play position.
#include "mixer/qel_patch.h"
#include "show/qel_set.h"
#include "support/qel_test_interface_gl.h"
#include "widgets/qel_widget_globals.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Exercises a set's patch list alone, without tracks or a mixer, in a GL test environment with its
// own widget registry. The set owns the patches that fill makes, and the raw pointers fill returns
// serve as their identities: order reads the list back as pointers, so a comparison tells which
// patch stands where, whatever its number or title. Those pointers stay valid until a draw works
// off a queued deletion.
class SetPatches : public qel_interface_gl_test {
protected:
    void SetUp() override
    {
        // A static initialiser runs once per process, so the toolkit is started for the first test
        // and left running for the others.
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        qel_interface_gl_test::SetUp();
        if (!gl)
            return;
        // The registry is made before the set and deleted after it, so it exists for the whole
        // life of the set and its patches.
        g_widgetreg = new qel_widgetreg();
        set = std::make_unique<qel_set>(0);
    }
    void TearDown() override
    {
        set.reset();
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_interface_gl_test::TearDown();
    }
    // n patches with empty titles; returns them in list order.
    std::vector<qel_patch*> fill(int n)
    {
        std::vector<qel_patch*> out;
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<qel_patch>();
            // The pointer is taken before the next line hands ownership to the set.
            out.push_back(p.get());
            set->add_patch(std::move(p));
        }
        return out;
    }
    std::vector<qel_patch*> order() const
    {
        std::vector<qel_patch*> out;
        for (int i = 0; i < set->patch_count(); ++i)
            out.push_back(set->get_patch(i).raw());
        return out;
    }
    // Holds only for patches never given a title of their own: their title is their number as text
    // and changes with it.
    void expect_numbered(const char* what)
    {
        for (int i = 0; i < set->patch_count(); ++i) {
            EXPECT_EQ(set->get_patch(i)->get_number(), i) << what;
            EXPECT_EQ(set->get_patch(i)->title.get_text(), std::to_string(i)) << what;
        }
    }

    std::unique_ptr<qel_set> set;
};

TEST_F(SetPatches, AMovedPatchTakesTheOtherOnesPlaceAndEveryPatchIsRenumbered)
{
    struct move_case {
        const char* what;
        int moved, onto;
        // In each row the moved patch ends at the index the other one had: 1 onto 3 gives {0, 2,
        // 3, 1, 4}, with 1 at index 3.
        std::vector<int> order;  // the original places, in the new order
    };
    const move_case cases[] = {
        {"down onto a later patch: lands behind it", 1, 3, {0, 2, 3, 1, 4}},
        {"up onto an earlier patch: lands in front of it", 3, 1, {0, 3, 1, 2, 4}},
        {"the last onto the first", 4, 0, {4, 0, 1, 2, 3}},
        {"the first onto the fourth", 0, 3, {1, 2, 3, 0, 4}},
        {"the fourth onto the first", 3, 0, {3, 0, 1, 2, 4}},
        {"onto itself", 2, 2, {0, 1, 2, 3, 4}},
    };
    for (const move_case& k : cases) {
        // order returns a copy, and the deletions are only queued here; the draw below empties the
        // list, so the five new patches start at places 0 to 4.
        for (qel_patch* old : order())
            set->delete_patch_later(old);
        set->draw();
        const std::vector<qel_patch*> p = fill(5);
        set->move_patch_before(p[static_cast<size_t>(k.moved)], p[static_cast<size_t>(k.onto)]);
        std::vector<qel_patch*> expected;
        for (int i : k.order)
            expected.push_back(p[static_cast<size_t>(i)]);
        EXPECT_EQ(order(), expected) << k.what;
        expect_numbered(k.what);
    }
    // Null or foreign patches move nothing.
    const std::vector<qel_patch*> before = order();
    qel_patch stranger;
    set->move_patch_before(nullptr, before[0]);
    set->move_patch_before(before[0], nullptr);
    set->move_patch_before(&stranger, before[0]);
    set->move_patch_before(before[0], &stranger);
    EXPECT_EQ(order(), before);
    EXPECT_FALSE(set->get_patch(-1));
    EXPECT_FALSE(set->get_patch(set->patch_count()));
}

TEST_F(SetPatches, QueuedPatchesGoAtTheNextDrawOnceEach)
{
    const std::vector<qel_patch*> p = fill(4);
    // Unlike the raw p[1], this pointer turns empty when the patch is deleted, so it can be tested
    // after the draw.
    const qel_ptr<qel_patch> watched = set->get_patch(1);
    p[1]->title.set_text("kept name");
    set->delete_patch_later(p[1]);
    set->delete_patch_later(p[1]);
    set->delete_patch_later(p[3]);
    EXPECT_EQ(set->patch_count(), 4) << "nothing goes before the draw";
    ASSERT_TRUE(watched);
    set->draw();
    EXPECT_FALSE(watched) << "deleted";
    EXPECT_EQ(order(), (std::vector<qel_patch*>{p[0], p[2]}));
    EXPECT_EQ(set->queued_deletion_count(), 0u);
    // p[2] has moved from place 2 to 1, so its title must now read "1".
    expect_numbered("after deletion");
}

TEST_F(SetPatches, TheLoadedPatchBecomesCurrentAndSetsThePosition)
{
    const std::vector<qel_patch*> p = fill(3);
    EXPECT_EQ(set->get_position(), -33);
    set->set_current_patch(p[2], 0);
    EXPECT_EQ(set->get_current_patch().raw(), p[2]);
    EXPECT_EQ(set->get_position(), 2);
    qel_patch stranger;
    set->set_current_patch(&stranger, 0);
    EXPECT_EQ(set->get_current_patch().raw(), &stranger);
    EXPECT_EQ(set->get_position(), 2) << "a patch outside the list keeps the position";
    set->set_current_patch(p[0], 0);
    set->delete_patch_later(p[0]);
    set->draw();
    EXPECT_FALSE(set->get_current_patch()) << "the current patch goes with its patch";
}
