/*
 * Keeps a column of timelines that starts with one and grows by one per button release. Each
 * update moves time first and runs sequences second, while resolve passes the rest of an address
 * to the active timeline.
 */
#include "show/qel_sequencer.h"

#include "core/qel_globals.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <GL/glew.h>
#include <wx/intl.h>

qel_sequencer::qel_sequencer()
{
    const std::string label = wxGetTranslation("Create Timeline").utf8_string();
    create_button.set_label(label);
    create_button.set_text(label);
    create_button.set_bboxx2(14.0f);
    // Id 0 is what on_child_changed compares sender_id with, so the two must change together.
    create_button.set_receiver(qel_ptr<qel_widget>(this), 0);
    timelines_.push_back(std::make_unique<qel_timeline>());
    if (g_widgetreg)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
}

qel_sequencer::~qel_sequencer()
{
    timelines_.clear();
}

void qel_sequencer::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.sender_id) == 0 && static_cast<int>(e.kind) == qel_mouse_release)
        timelines_.push_back(std::make_unique<qel_timeline>());
}

void qel_sequencer::update()
{
    for (auto& t : timelines_)
        t->advance(qel_clock_ms_f);
    for (auto& t : timelines_)
        t->apply_sequences();
}

qel_ptr<qel_widget> qel_sequencer::resolve(qel_address_tokens& tokens)
{
    // Both tokens are taken before any check, so a match leaves the timeline only what follows
    // them.
    const wxString first = wxString::FromUTF8(tokens.next());
    const wxString second = wxString::FromUTF8(tokens.next());
    if (!first.IsSameAs("timeline", false) || !second.IsSameAs("active", false) || timelines_.empty())
        return {};
    qel_timeline* active = qel_timeline::get_active();
    return active ? active->resolve(tokens) : qel_ptr<qel_widget>();
}

void qel_sequencer::draw()
{
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glTranslatef(1.0f, 34.0f - create_button.get_height() - 0.1f, 0.0f);
    for (auto& t : timelines_) {
        t->draw();
        // Steps down by this timeline's height plus a 0.1 gap: after heights 10 and 4, the third
        // starts 14.2 below the first.
        glTranslatef(0.0f, -(t->get_height() + 0.1f), 0.0f);
    }
    glTranslatef(0.0f, 0.0f, -0.01f);
    glPopMatrix();
}
