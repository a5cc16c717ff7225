// The Playlist tab's look: the item panel at the bottom, above it the
// horizontal scrollbar, the containers side by side with the vertical
// scrollbar, and on top two lines of cue texts around the transport.
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"

#include <GL/glew.h>

// The translations add up: each one starts from the origin the one before left, and the small z
// steps lift later parts above the earlier ones. Moving one part therefore shifts what is drawn
// after it, until the matrix is popped.
void qel_playlist::draw()
{
    qel_playlistcontainer* current = current_container();
    // Without a current container the button keeps the text it had.
    if (current)
        go_to_cue_button.set_text(current->next_cue_label());
    glPushMatrix();
    qel_set_color({0.15f, 0.15f, 0.15f, 1.0f});
    qel_widget::draw();
    glTranslatef(bboxx1 + 0.2f, bboxy1 + 0.2f, 0.01f);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    item_panel.set_bbox(0.0f, 0.0f, panel_width, panel_height);
    item_panel.draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    for (auto& c : containers_) {
        const qel_ptr<qel_playlistitem> item = c->get_active_item();
        if (!item)
            continue;
        item->set_bbox(0.1f, 0.1f, panel_width - 0.1f, panel_height - 0.1f);
        item->draw_properties();
    }
    glTranslatef(0.0f, panel_height + 0.2f, 0.01f);
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    // 28.5 is the width a container gives itself at construction, so the scrollbar keeps that
    // length when there is no container.
    const float container_width = containers_.empty() ? 28.5f : containers_[0]->get_width();
    horizontal_scrollbar.set_bbox(0.0f, 0.0f, container_width, 1.0f);
    horizontal_scrollbar.draw();
    glTranslatef(0.0f, horizontal_scrollbar.get_height() + 0.2f, 0.01f);
    float x = 0.0f;
    float container_height = 16.5f;
    for (auto& c : containers_) {
        const float w = c->get_width();
        const float h = c->get_height();
        container_height = h;
        // The size stays the container's own and only the place changes: at width 28.5 the first
        // starts at x 0 and the second at 28.7.
        c->set_bbox(x, 0.0f, x + w, h);
        qel_set_color({0.25f, 0.25f, 0.25f, 1.0f});
        c->draw();
        x += w + 0.2f;
    }
    qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
    vertical_scrollbar.set_bbox(panel_width - 1.0f, 0.0f, panel_width, container_height);
    vertical_scrollbar.draw();

    // 16.7 is a new container's height of 16.5 plus the usual gap of 0.2.
    glTranslatef(0.0f, 16.7f, 0.02f);
    show_clock_texts(current);
    // Each piece 0.05 after the one before, buttons with their outline.
    auto place = [](qel_widget& w, float& at, float y) {
        // The size is read before set_bbox replaces the box. The calls must come in left to right
        // order, since each moves the shared position on.
        const float width = w.get_width(), height = w.get_height();
        w.set_bbox(at, y, at + width, y + height);
        qel_set_color({0.35f, 0.35f, 0.35f, 1.0f});
        at += width + 0.05f;
    };
    float at = 0.0f;
    place(current_time_text, at, 0.0f);
    current_time_text.draw();
    for (qel_iconbutton* b : transport_buttons_) {
        place(*b, at, 0.0f);
        b->draw_with_outline();
    }
    place(next_time_text, at, 0.0f);
    next_time_text.draw();
    const float second = current_time_text.get_height() + 0.05f;
    at = 0.0f;
    place(current_name_text, at, second);
    current_name_text.draw();
    place(go_to_cue_button, at, second);
    go_to_cue_button.draw();
    place(next_name_text, at, second);
    next_name_text.draw();
    glPopMatrix();
}
