// The patch thumbnail (GL, main thread, inside the widget pass).
#include "mixer/qel_patch.h"

#include "core/qel_gl.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <algorithm>
#include <vector>

namespace {
const qel_color body{0.25f, 0.25f, 0.25f, 1.0f};
const qel_color outline{0.75f, 0.75f, 0.75f, 1.0f};
const qel_color grey{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color title_highlight{0.6f, 0.0f, 0.0f, 1.0f};

// Sets the grey first, so the button's fill does not depend on the colour the part before it left
// current.
void draw_with_outline(qel_button& b)
{
    qel_set_color(grey);
    b.draw_with_outline();
}
}

// Takes an RGBA texture from the pool, or generates one when there is no manager or the pool gives
// only its null texture. pooled_texture_ remembers which, because release_preview_texture() has to
// give the texture back to where it came from.
void qel_patch::make_preview_texture()
{
    // A patch made without GL (loading outside the frame makes the context
    // current first) has no thumbnail.
    if (!glXGetCurrentContext())
        return;
    if (g_mediamanager) {
        preview_texture_ = g_mediamanager->get_texture(preview_width, preview_height, qel_usage::held,
                                                       qel_texture_type::raw, GL_RGBA);
        // The null texture is shared, so it must not be painted black or kept here. Getting it
        // counts as a failure, and the zeroed name leads into the branch that generates a texture.
        pooled_texture_ = preview_texture_ != 0 && preview_texture_ != g_mediamanager->null_texture();
        if (!pooled_texture_)
            preview_texture_ = 0;
    }
    if (!preview_texture_) {
        glGenTextures(1, &preview_texture_);
        glBindTexture(GL_TEXTURE_2D, preview_texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, preview_width, preview_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // GL's default minifying filter expects mipmaps. Only level 0 exists here, so without this
        // the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    // A pool texture keeps whatever it showed last: a new patch is black.
    const std::vector<uint8_t> black(static_cast<size_t>(preview_width) * preview_height * 4, 0);
    glBindTexture(GL_TEXTURE_2D, preview_texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The upload replaces pixels only and keeps the storage, so it suits a pool texture and a
    // generated one alike. Alpha is 0 too.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, preview_width, preview_height, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void qel_patch::release_preview_texture()
{
    if (!preview_texture_)
        return;
    // A pool texture whose manager is already gone is merely forgotten: its name belonged to the
    // pool and is not deleted here.
    if (pooled_texture_ && g_mediamanager)
        g_mediamanager->release_texture(preview_texture_);
    else if (!pooled_texture_)
        glDeleteTextures(1, &preview_texture_);
    // The zero makes a second release do nothing and turns later thumbnail reads and writes away.
    preview_texture_ = 0;
}

qel_rgb_picture qel_patch::read_thumbnail() const
{
    qel_rgb_picture picture;
    if (!preview_texture_ || !glXGetCurrentContext())
        return picture;
    picture.width = preview_width;
    picture.height = preview_height;
    picture.rgb.resize(static_cast<size_t>(preview_width) * preview_height * 3);
    glBindTexture(GL_TEXTURE_2D, preview_texture_);
    // The default alignment of 4 would pad RGB rows: a row 5 pixels wide is 15 bytes but would
    // take 16, and the rows would no longer match the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return picture;
}

void qel_patch::write_thumbnail(const qel_rgb_picture& picture)
{
    // The picture is cropped, not scaled. A smaller one covers only the corner at the texture's
    // origin, and the rest keeps what it showed.
    const int w = std::min(picture.width, static_cast<int>(preview_width));
    const int h = std::min(picture.height, static_cast<int>(preview_height));
    // The sizes are tested for being positive before they are multiplied. The buffer must hold the
    // whole picture, not just the cropped part, as the upload steps through it by full rows.
    if (!preview_texture_ || !glXGetCurrentContext() || w <= 0 || h <= 0 ||
        picture.rgb.size() < static_cast<size_t>(picture.width) * picture.height * 3)
        return;
    glBindTexture(GL_TEXTURE_2D, preview_texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Makes GL step by the picture's full rows: when 128 pixels of a row of 200 are used, it skips
    // the other 72. It must go back to 0 afterwards, since the setting would skew later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void qel_patch::draw_patch(bool highlighted)
{
    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    qel_saved_scissor scissor;
    qel_save_scissor(scissor);
    // Far in front of the rest of the interface.
    glTranslatef(0.0f, 0.0f, 20.0f);

    // The box is blended from the position before this frame's step, while the tests of
    // open_position further down read it after the step.
    const float p = open_position;
    step_animation();
    // A linear blend of each edge: closed at 10, open at 50 and p 0.25 gives 7.5 + 12.5 = 20.
    for (size_t i = 0; i < current_box.size(); ++i)
        current_box[i] = (1.0f - p) * closed_box[i] + p * open_box[i];
    set_bbox(current_box[0], current_box[1], current_box[2], current_box[3]);
    const float x1 = current_box[0], y1 = current_box[1], x2 = current_box[2], y2 = current_box[3];
    const float h = y2 - y1;
    // An opening or open patch may reach outside the set panel.
    if (open_position != 0.0f)
        glDisable(GL_SCISSOR_TEST);

    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(body);
    qel_widget::draw();

    glTranslatef(0.0f, 0.0f, 0.01f);
    {
        qel_gl_capability_scope texturing(GL_TEXTURE_2D, true);
        glBindTexture(GL_TEXTURE_2D, preview_texture_);
        qel_set_color(qel_col_white);
        // Maps only the part of a power-of-two pool texture that the picture fills: a width of 96
        // in 128 would give 0.75.
        const float tu = preview_width / qel_next_power_of_two_float(preview_width);
        const float tv = preview_height / qel_next_power_of_two_float(preview_height);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x1, y1);
        glTexCoord2f(0.0f, tv);
        glVertex2f(x1, y2);
        glTexCoord2f(tu, tv);
        glVertex2f(x2, y2);
        glTexCoord2f(tu, 0.0f);
        glVertex2f(x2, y1);
        glEnd();
    }

    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(outline);
    draw_outline();
    glTranslatef(0.0f, 0.0f, 0.01f);

    float m = 0.0f;
    if (open_position == 0.0f) {
        // Closed, the play button fills most of the upper right quarter: with h 100, m is 5 and
        // the button runs from y1 + 60 to y1 + 95.
        m = 0.05f * h;
        play_button.set_bbox((x1 + x2) / 2.0f, y1 + h / 2.0f + 2.0f * m, x2 - m, y2 - m);
        draw_with_outline(play_button);
    } else {
        // Opening or open, both buttons are squares of 4m side by side: with h 200, m is 5, each
        // is 20 wide and 5 lies between them.
        m = 0.025f * h;
        delete_button.set_bbox(x2 - 5.0f * m, y2 - 5.0f * m, x2 - m, y2 - m);
        play_button.set_bbox(x2 - 10.0f * m, y2 - 5.0f * m, x2 - 6.0f * m, y2 - m);
        draw_with_outline(play_button);
        draw_with_outline(delete_button);
    }

    // The title, and fully open the two settings rows above it.
    glPushMatrix();
    glTranslatef(x1 + m, m, 0.0f);
    // The title shrinks to make room for the rows, which appear only once the position is exactly
    // 1.
    const float s = open_position == 1.0f ? 0.125f : 0.3f;
    glPushMatrix();
    glScalef((x2 - x1) - 2.0f * m, s * h, 1.0f);
    qel_set_color(highlighted ? title_highlight : grey);
    title.draw_with_outline();
    glPopMatrix();
    if (open_position == 1.0f) {
        glPushMatrix();
        glScalef(4.0f / 15.0f, s * h, 1.0f);
        // Measured after the scaling, so row and gap are in scaled units, like the translations
        // that use them.
        const float row = title.get_height();
        const float gap = 0.2f * row;
        glTranslatef(0.0f, row + gap, 0.0f);
        glPushMatrix();
        draw_with_outline(keep_running_label);
        glTranslatef(keep_running_label.get_width() + gap, 0.0f, 0.0f);
        draw_with_outline(keep_running_toggle);
        glPopMatrix();
        glTranslatef(0.0f, row + gap, 0.0f);
        // The inner push drops the sideways step after each row, while the upward steps add up.
        glPushMatrix();
        fade_in_time.draw();
        fade_in_time.draw_outline();
        glTranslatef(fade_in_time.get_width() + gap, 0.0f, 0.0f);
        fade_in_mode_choice.draw();
        fade_in_mode_choice.draw_outline();
        glPopMatrix();
        glPopMatrix();
    }
    glPopMatrix();

    qel_restore_scissor(scissor);
    glPopMatrix();
    // Undoes the very first translation, which was made before the matrix was pushed.
    glTranslatef(0.0f, 0.0f, -0.01f);
}
