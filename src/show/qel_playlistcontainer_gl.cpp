// The container's grid: row comments on the left, the cells column by
// column, scrolled by the playlist's scrollbars, and a white bracket around
// the row that fired last (the row above the pointer).
#include "core/qel_gl.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_textbutton.h"

#include <GL/glew.h>
#include <algorithm>

namespace {
float scrollbar_position(qel_scrollbar& bar)
{
    const auto [lo, hi] = bar.get_range();
    return static_cast<float>(lo + (hi - lo) * bar.get_value());
}
}  // namespace

void qel_playlistcontainer::draw()
{
    glPushMatrix();
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_outline();
    qel_saved_scissor scissor;
    // Scrolled cells and the bracket can reach past the container's edges, so the grid is cut to
    // the container's screen rectangle until the old scissor is put back.
    qel_save_scissor_intersect(scissor, get_screen_rect());
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_grid();
    qel_restore_scissor(scissor);
    glPopMatrix();
}

void qel_playlistcontainer::draw_item(qel_playlistitem& item, float x, float y)
{
    item.set_bbox(x, y, x + cell_width, y + 1.0f);
    item.draw_cell();
}

void qel_playlistcontainer::draw_grid()
{
    if (columns_.empty())
        return;
    const float width = get_width();
    const float height = get_height();
    const int rows = row_count();
    const int cols = column_count();
    glPushMatrix();
    glTranslatef(bboxx1 + 0.05f, bboxy1 + height, 0.0f);
    // With 20 rows the grid is 20 * 1.05 = 21 high; in a container 10 high, 11 overflow. A scroll
    // position of 1 shows the top row, 0 lifts the grid by 11 to show the last.
    const float overflow = static_cast<float>(rows) * row_pitch - height;
    if (overflow > 0.0f && playlist_)
        glTranslatef(0.0f, overflow * (1.0f - scrollbar_position(playlist_->vertical_scrollbar)), 0.0f);
    if (playlist_) {
        const float h = scrollbar_position(playlist_->horizontal_scrollbar);
        // The extra half column, 4.025 wide, makes room for the row comments left of the cells.
        glTranslatef(-((static_cast<float>(cols) + 0.5f) * column_pitch - width) * h, 0.0f, 0.0f);
    }
    float shift_y = 0.0f;
    // The same lift as the translation above, kept as a number because the row test below works on
    // coordinates that GL has not yet shifted.
    if (overflow > 0.0f && playlist_)
        shift_y = overflow * (1.0f - scrollbar_position(playlist_->vertical_scrollbar));
    const bool cue_shown = cue_time() > 0;
    for (int r = 0; r < rows; ++r) {
        const float y = -row_pitch * static_cast<float>(r + 1);
        // Rows wholly outside the container are not drawn.
        if (y + shift_y > 0.0f || y + 1.0f + shift_y < -height)
            continue;
        if (qel_editabletextbutton* comment = row_comment(r)) {
            // The pointer names the next row, so the row that fired last is one above it; it turns
            // green only while cue time remains.
            if (cue_shown && r == pointer_ - 1)
                qel_set_color({0.1f, 0.6f, 0.1f, 1.0f});
            else
                qel_set_color({0.5f, 0.5f, 0.5f, 1.0f});
            comment->set_bbox(0.0f, y, comment_width, y + 1.0f);
            comment->draw();
        }
        for (int c = 0; c < cols; ++c) {
            const qel_ptr<qel_playlistitem> item = cell(c, r);
            if (!item)
                continue;
            const float x = comment_width + 0.05f + column_pitch * static_cast<float>(c);
            if (item.raw() == active_item_.raw())
                qel_set_color({0.6f, 0.0f, 0.0f, 1.0f});
            else if (c % 2 == 0)
                qel_set_color({0.3325f, 0.3325f, 0.3325f, 0.95f});
            else
                qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
            draw_item(*item, x, y);
        }
    }
    // The bracket: open on the left, around the row above the pointer.
    glTranslatef(0.0f, 0.0f, 0.01f);
    // With the pointer at 1 this is -1.05, the lower edge of row 0, so the bracket surrounds the
    // fired row and not the next one.
    const float bottom = -row_pitch * static_cast<float>(pointer_);
    const float top = bottom + 1.0f;
    const float right = (static_cast<float>(cols) + 0.5f) * column_pitch - static_cast<float>(cols) * 0.05f + 0.15f;
    qel_set_color({1.0f, 1.0f, 1.0f, 1.0f});
    glBegin(GL_LINE_STRIP);
    glVertex2f(comment_width + 0.05f, top);
    glVertex2f(right, top);
    glVertex2f(right, bottom);
    glVertex2f(comment_width + 0.05f, bottom);
    glEnd();
    glPopMatrix();
}
