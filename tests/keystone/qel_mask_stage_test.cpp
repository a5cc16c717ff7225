// The Bitmap page's mask in the stage's output: a click on the mask's
// centre blanks the output's centre, Undo brings it back, and the mask
// exports as a picture of the render size with alpha.
#include "keystone/qel_keystone_stage_fixture.h"

#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "widgets/qel_undo_history.h"

#include <cstdio>
#include <string>
#include <vector>
#include <wx/defs.h>

namespace {

// No modifier key held: the toolkit's own key state needs its display.
class MaskStage : public keystone_stage_test {
protected:
    void SetUp() override
    {
        ctrl = qel_ctrl_query;
        shift = qel_shift_query;
        qel_ctrl_query = [] { return false; };
        qel_shift_query = [] { return false; };
        keystone_stage_test::SetUp();
    }
    void TearDown() override
    {
        keystone_stage_test::TearDown();
        qel_ctrl_query = ctrl;
        qel_shift_query = shift;
    }
    std::function<bool()> ctrl, shift;
};

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The mask's surface, selected while the mask is painted, is the one mask's
// own: Duplicate says so in a box with a caption of its own and adds
// nothing.
TEST_F(MaskStage, DuplicateOfTheMaskSurfaceSaysItCannotBeDuplicated)
{
    qel_keystone2& s = make_stage();
    std::vector<std::string> asked;
    const qel_question_function previous = qel_set_question_function(
        [&asked](const std::string& message, const std::string& caption, long) {
            asked.push_back(caption + ": " + message);
            return wxID_OK;
        });
    s.select_page(1);
    ASSERT_NE(s.mask().mask_element(), nullptr);
    ASSERT_EQ(s.selected_elements().size(), 1u);
    ASSERT_EQ(s.selected_elements()[0].raw(), s.mask().mask_element());
    const size_t count = s.elements().size();
    s.duplicate_selected_element();
    qel_set_question_function(previous);
    EXPECT_EQ(asked, (std::vector<std::string>{"Duplicate Element: Error: The mask surface cannot be duplicated"}));
    EXPECT_EQ(s.elements().size(), count) << "nothing added";
}

TEST_F(MaskStage, AClickBlanksTheOutputUndoRestoresItAndTheMaskExports)
{
    render_w = 64;
    render_h = 48;
    qel_keystone2& s = make_stage();
    s.select_page(1);
    ASSERT_TRUE(s.mask_mode);
    qel_bitmask& mask = s.mask();
    mask.mode = 0;
    mask.set_pen_size(21);
    mask.set_brightness(1);
    const unsigned white = white_picture(64, 48);
    ASSERT_EQ(at(render(s, white), 32, 24)[0], 255);

    // The mask view fills the target; the pick under its centre, then the
    // click there.
    qel_test_ortho_view(64, 64, 0.0, 1.0, 0.0, 1.0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    mask.pick_at(32, 32);
    ASSERT_NEAR(mask.picked_x, 0.5, 0.02);
    ASSERT_NEAR(mask.picked_y, 0.5, 0.02);
    qel_mouse_event e;
    e.target_rect = qel_rect(0.0f, 0.0f, 64.0f, 64.0f);
    e.x = e.y = 32;
    e.button = 0;
    for (int kind : {qel_mouse_press, qel_mouse_release}) {
        e.kind = kind;
        mask.handle_mouse_event(e);
    }

    // The pick puts the dab's centre within a pixel of the output's; the
    // brush is all but black there.
    std::vector<uint8_t> out = render(s, white);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(at(out, 32, 24)[c], 16) << "channel " << c;
    EXPECT_EQ(at(out, 10, 10)[0], 255);

    // The menu's Undo.
    qel_undo_history::undo();
    out = render(s, white);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(at(out, 32, 24)[c], 255) << "channel " << c;

    qel_temp_dir dir;
    std::string file = (dir / "mask").string();
    ASSERT_TRUE(mask.save_path(file));
    EXPECT_EQ(file, (dir / "mask.png").string());
    EXPECT_EQ(run("identify -format '%m %w %h %[channels]' '" + file + "'"), "PNG 64 48 srgba");
}

}  // namespace
