// The editor's draw of its live clips, in a real GL context: which clips are
// drawn, and when given-up clips go.
#include "show/qel_editor_fixture.h"
#include "support/qel_test_gl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class EditorDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        gl = std::make_unique<qel_test_gl>(64, 64);
        editor = std::make_unique<editor_fixture>();
    }
    void TearDown() override
    {
        editor.reset();
        gl.reset();
    }
    counting_clip& counting(const qel_ptr<qel_clip>& clip) { return *static_cast<counting_clip*>(clip.get()); }

    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<editor_fixture> editor;
};
}

TEST_F(EditorDraw, ARetiredClipIsNotDrawnAndGoesAtTheNextDraw)
{
    counting_editor& e = **editor;
    qel_ptr<qel_clip> a = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> b = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> c = e.new_clip_for_media(nullptr);
    e.draw();  // frame 0: the upkeep also puts one clip into the pool
    ASSERT_EQ(e.pooled_clip_count(), 1u);
    EXPECT_EQ(draws_of(e.made.back()), 0);  // pooled clips are never drawn
    EXPECT_EQ(draws_of(a), 1);
    EXPECT_EQ(draws_of(b), 1);
    EXPECT_EQ(draws_of(c), 1);

    const std::shared_ptr<int> b_draws = counting(b).draws;
    qel_ptr<qel_widget> other_holder = b;
    ASSERT_TRUE(e.retire_clip(b));
    EXPECT_TRUE(b && other_holder);  // still there until the editor draws

    e.draw();
    EXPECT_FALSE(b);
    EXPECT_FALSE(other_holder);
    EXPECT_EQ(*b_draws, 1);
    EXPECT_EQ(draws_of(a), 2);
    EXPECT_EQ(draws_of(c), 2);
}

TEST_F(EditorDraw, ClipsRaisedOrRetiredWhileDrawingAreDrawnAtMostOnceAndNoneIsSkipped)
{
    counting_editor& e = **editor;
    qel_ptr<qel_clip> a = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> b = e.new_clip_for_media(nullptr);
    qel_ptr<qel_clip> c = e.new_clip_for_media(nullptr);
    // While drawn, the first clip raises itself on top and the second
    // retires the third before its turn.
    counting(a).on_draw = [&e, a] { e.raise_clip(a); };
    counting(b).on_draw = [&e, c] { e.retire_clip(c); };
    e.draw();
    counting(a).on_draw = nullptr;
    counting(b).on_draw = nullptr;
    EXPECT_EQ(draws_of(a), 1);
    EXPECT_EQ(draws_of(b), 1);
    EXPECT_EQ(draws_of(c), 0);
    EXPECT_EQ(e.live_clips(), (std::vector<qel_ptr<qel_clip>>{b, a}));

    e.draw();
    EXPECT_FALSE(c);
    EXPECT_EQ(draws_of(a), 2);
    EXPECT_EQ(draws_of(b), 2);
}
