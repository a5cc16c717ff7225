// The generator panel's drawing (GL, main thread, inside the widget pass).
#include "control/qel_linksunten.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"

#include <GL/glew.h>
#include <cstdio>

namespace {
const qel_color analyser_grey{0.25f, 0.25f, 0.25f, 1.0f};
const qel_color beat_grey{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color tap_outline{0.8f, 0.8f, 0.8f, 0.8f};
// Once the taps make the tempo the button turns red to say so.
const qel_color tap_outline_counting{0.8f, 0.0f, 0.0f, 0.8f};

// The status line starts this far right of the panel's left edge, past
// the analyser row.
constexpr float status_x = 3.0f;
constexpr float status_height = 0.5f;
// The analyser row: its place and width in all, whatever the channel count.
constexpr float analyser_x = 1.4f;
constexpr float analyser_width = 1.6f;
// The sliders stand this far inside the panel's bottom and top edges.
constexpr float slider_bottom_gap = 0.025f;
constexpr float slider_top_gap = 0.055f;
// The beat slider's left and right edges, measured back from the panel's
// right edge; the tap button stands this much right of it.
constexpr float beat_left = 0.8f;
constexpr float beat_right = 0.5f;
constexpr float tap_shift = 0.4f;
}

void qel_linksunten::draw()
{
    apply_levels();
    // Each layer a little nearer than the one before; the lifts undo
    // themselves in reverse at the end.
    qel_set_color(qel_col_panel);
    qel_widget::draw();
    qel_gl_lift outline_layer;
    qel_set_color(qel_col_light);
    draw_outline();

    bool show_loop = true;
    int source = 0;
    {
        qel_configref config;
        show_loop = config->get_bool(settings_path, "showtimeloop", true);
        source = config->get_int(settings_path, "beatdetectiontype", tempo_detector);
    }

    // In the colour the outline left. It ends where the beat slider begins:
    // the slider is drawn over it, and the line is shortened to what shows.
    qel_gl_lift status_layer;
    status_.set_bbox(0.0f, 0.0f, get_width() - status_x - (show_loop ? beat_left : 0.0f), status_height);
    glPushMatrix();
    glTranslatef(bboxx1 + status_x, bboxy1, 0.0f);
    status_.draw();
    glPopMatrix();

    // The panel once more, unseen: its pick box lies over the status line's,
    // so a drop there lands on the deletion area.
    qel_gl_lift cover_layer;
    qel_set_color(qel_col_clear);
    qel_widget::draw();

    qel_gl_lift analyser_layer;
    draw_analyser_row();

    if (!show_loop)
        return;
    qel_gl_lift beat_layer;
    const float slider_y1 = bboxy1 + slider_bottom_gap;
    const float slider_y2 = bboxy2 - slider_top_gap;
    beat_.set_bbox(bboxx2 - beat_left, slider_y1, bboxx2 - beat_right, slider_y2);
    if (source == tempo_taps) {
        tap_.set_bbox(bboxx2 - beat_left + tap_shift, slider_y1, bboxx2 - beat_right + tap_shift, slider_y2);
        char count[24];
        std::snprintf(count, sizeof count, "%u", static_cast<unsigned>(taps_.size()));
        tap_.set_text(count);
        qel_set_color(taps_.size() < taps_for_tempo ? tap_outline : tap_outline_counting);
        tap_.draw_with_outline();
    }
    // The source read above serves the tempo too: one settings read a frame.
    step_beat_at(bpm_from(source));
    qel_set_color(beat_grey);
    beat_.draw();
}

void qel_linksunten::draw_analyser_row()
{
    if (analyser_.empty())
        return;
    const float width = analyser_width / static_cast<float>(analyser_.size());
    const float x = bboxx1 + analyser_x;
    const float y1 = bboxy1 + slider_bottom_gap;
    const float y2 = bboxy2 - slider_top_gap;
    // The damp controller first, leftmost.
    for (size_t i = 0; i < analyser_.size(); ++i) {
        qel_slider& s = *analyser_[i];
        s.set_bbox(x + width * static_cast<float>(i), y1, x + width * static_cast<float>(i + 1), y2);
        qel_set_color(analyser_grey);
        s.draw();
    }
}
