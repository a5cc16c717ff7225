// The track manager's GL side: the panel of tracks side by side and the
// driver's limit on texture-coordinate sets. Main thread, GL current.
#include "mixer/qel_trackmanager.h"

#include "core/qel_gl.h"

#include <GL/glew.h>
#include <GL/glx.h>

int qel_max_texture_coords()
{
    if (!glXGetCurrentContext())
        return 0;
    GLint n = 0;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &n);
    return n > 0 ? n : 0;
}

void qel_trackmanager::draw()
{
    qel_set_color(qel_color{0.15f, 0.15f, 0.15f, 1.0f});
    qel_widget::draw();
    const int n = get_track_count();
    {
        qel_gl_lift tracks_lift;
        if (n > 0) {
            glPushMatrix();
            glTranslatef(bboxx1, bboxy1, 0.0f);
            glScalef(get_width() / static_cast<float>(n), get_height(), 1.0f);
            // Each track draws in its unit box, one column to the right of
            // the one before.
            for (const std::unique_ptr<qel_track>& track : tracks_) {
                track->draw();
                glTranslatef(1.0f, 0.0f, 0.0f);
            }
            glPopMatrix();
        }
        qel_gl_lift outline_lift(2.0f);
        qel_set_color(qel_color{0.75f, 0.75f, 0.75f, 1.0f});
        draw_outline();
    }
}
