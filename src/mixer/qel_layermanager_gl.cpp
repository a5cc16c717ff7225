// The layer manager's drawing (GL, main thread, inside the widget pass).
#include "mixer/qel_layermanager.h"

#include "core/qel_gl.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_layerpreviewbutton.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"

#include <GL/glew.h>

namespace {
const qel_color background{0.15f, 0.15f, 0.15f, 1.0f};
const qel_color outline{0.75f, 0.75f, 0.75f, 1.0f};
const qel_color grey{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color active_slot{0.3f, 0.0f, 0.0f, 1.0f};

// Undoes its pushes and depth steps however the drawing is left: a missing
// active track throws the toolkit's "Null pointer" from inside.
class matrix_scope {
public:
    // Pushes and pops whichever matrix stack is current, so the matrix mode must be the same at
    // both ends of the scope.
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
    matrix_scope(const matrix_scope&) = delete;
    matrix_scope& operator=(const matrix_scope&) = delete;
};
}

void qel_layermanager::draw_snapshot_controls()
{
    matrix_scope m;
    qel_set_color(grey);
    snapshot_button_.draw_with_outline();
    glTranslatef(snapshot_button_.get_width() + 0.05f, 0.0f, 0.0f);
    track_count_choice_.draw();
}

void qel_layermanager::draw_slot(int slot, float step)
{
    // This move is not undone here: each slot starts one step above the previous one, and the
    // scope in draw() takes all eight back.
    glTranslatef(0.0f, step, 0.0f);
    qel_gl_lift slot_depth;
    qel_set_color(grey);
    glBegin(GL_LINE_STRIP);
    glVertex2f(0.0f, 0.1f);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(1.0f, 0.1f);
    glEnd();
    qel_layer* layer = g_trackmanager->get_active_track_layer(slot).raw();
    if (!layer || !layer->get_clip())
        return;  // the preview is not drawn, so it cannot be clicked
    qel_set_color(slot == g_trackmanager->get_active_track_slot() ? active_slot : grey);
    qel_layerpreviewbutton& button = preview_button(slot);
    {
        matrix_scope m;
        glTranslatef(0.05f, 0.025f, 0.0f);
        glScalef(0.9f, (step - 0.1f) * 0.9f, 1.0f);
        float u = 1.0f, v = 1.0f;
        qel_track::render_texcoord_scale(u, v);
        // The face's 0.1 rim around the picture shows the slot colour.
        const bool bound = layer->bind_clip_texture();
        button.draw_textured(u, v);
        // bind_clip_texture() leaves the texture matrix and the sampler alone when it returns
        // false, so only a successful bind needs this reset.
        if (bound) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            // The scope's pop must find the modelview stack current.
            glMatrixMode(GL_MODELVIEW);
            qel_unbind_unit_sampler();
        }
        button.draw_outline();
    }
    qel_gl_lift toggle_depth(0.02f);
    matrix_scope m;
    // Placed in slot units after the preview's scope has ended, so the preview's squashed height
    // does not distort the toggle.
    glTranslatef(button.bboxx2 - 0.3f, button.bboxy1 + 0.1f, 0.0f);
    glScalef(0.2f, 0.2f, 1.0f);
    qel_set_color(grey);
    layer->draw_chain_toggle();
}

void qel_layermanager::draw()
{
    qel_set_color(background);
    qel_widget::draw();
    qel_gl_lift panel_depth;
    qel_set_color(outline);
    draw_outline();
    {
        matrix_scope m;
        // Ten steps for eight slots: in a box 10 high the slots start at 1 to 8 above the bottom,
        // leaving one step free at either end.
        const float step = (bboxy2 - bboxy1) / 10.0f;
        glTranslatef(bboxx2 - 1.5f, bboxy1, 0.0f);
        for (int slot = 0; slot < get_layers_per_track(); ++slot)
            draw_slot(slot, step);
    }
    qel_track* track = g_trackmanager ? g_trackmanager->get_active_track().raw() : nullptr;
    matrix_scope m;
    qel_gl_lift front;
    if (track && track->get_active_layer()) {
        // qel_layer::draw() shows the snapshot controls in its own mode row, so this branch does
        // not draw them.
        glTranslatef(bboxx1 + 0.05f, bboxy2 - 0.05f, 0.0f);
        track->draw_active_layer();
    } else {
        glTranslatef(bboxx1 + 0.05f + (bboxx2 - bboxx1) / 2.0f, bboxy2 - 0.30f, 0.0f);
        // The same quarter scale that the layer's mode row applies before drawing these controls.
        glScalef(0.25f, 0.25f, 1.0f);
        draw_snapshot_controls();
    }
}
