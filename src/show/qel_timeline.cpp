/*
 * Runs and draws a timeline: sections side by side, sequence containers stacked below them, and a
 * navigator that picks which part is visible. The navigator keeps the window as a start and a
 * width, both fractions of the total length, and draw and draw_ruler read them afresh on each
 * pass. advance passes the clock to the sections while the play button runs; apply_sequences turns
 * their summed positions into one fraction and gives it to every container. Drawing starts at the
 * top edge and works downwards, so each part's place depends on the translations made before it.
 */
#include "show/qel_timeline.h"

#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "widgets/qel_gltext.h"
#include "widgets/qel_widget_globals.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <wx/intl.h>
#include <wx/timer.h>
#include <wx/datetime.h>

namespace {

std::string translated(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

// Whether v lies between a and b, whichever order they come in.
bool between(double v, double a, double b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

// Pushes the modelview matrix and pops it however the scope is left, so an
// exception thrown by a member's drawing leaves the matrix stack as found.
struct matrix_scope {
    matrix_scope() { glPushMatrix(); }
    ~matrix_scope() { glPopMatrix(); }
    // A copy would pop the same matrix a second time.
    matrix_scope(const matrix_scope&) = delete;
    matrix_scope& operator=(const matrix_scope&) = delete;
};

// Brings what is drawn next in front of what is already there; the enclosing matrix_scope takes
// the step back.
void nearer()
{
    glTranslatef(0.0f, 0.0f, 0.01f);
}

}  // namespace

// --- Navigator -----------------------------------------------------------------

void qel_timeline_navigator::reset()
{
    // Start 0 and width 1 show the whole length.
    view_width = 1.0;
    view_start = 0.0;
    start_at_press = 0.0f;
    width_at_press = 1.0f;
    mode = none;
}

// A press stores what was grabbed and the window as it stood; each drag is then worked out from
// that press, not from the previous event, so rounding does not build up over a long drag.
void qel_timeline_navigator::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    const float x1 = e.target_rect.x1, x2 = e.target_rect.x2;
    switch (e.kind) {
    case qel_mouse_press: {
        // The window's edges in event coordinates: a target from 100 to 300 with start 0.25 and
        // width 0.5 gives 150 and 250.
        const float s = x1 + (x2 - x1) * static_cast<float>(view_start);
        const float end = x1 + (x2 - x1) * static_cast<float>(view_start + view_width);
        const float x = static_cast<float>(e.x);
        // The edges are tested before the inside, since a point just inside an edge would
        // otherwise move the window instead of resizing it. When both edges are in reach, the left
        // one wins.
        if (std::fabs(x - s) <= edge_grab_px)
            mode = left_edge;
        else if (std::fabs(x - end) <= edge_grab_px)
            mode = right_edge;
        else if (between(x, s, end))
            mode = whole;
        else
            mode = none;
        press_x = e.x;
        start_at_press = static_cast<float>(view_start);
        width_at_press = static_cast<float>(view_width);
        break;
    }
    case qel_mouse_drag: {
        if (x2 == x1)
            break;
        // The drag as a fraction of the navigator's width: 50 pixels on a width of 200 is 0.25.
        const double d = static_cast<double>(e.x - press_x) / (x2 - x1);
        if (mode == whole) {
            view_start = std::clamp(start_at_press + d, 0.0, 1.0);
        } else if (mode == right_edge) {
            // A drag that would put the end before the start or past 1 is ignored, and the last
            // accepted width stays. Start 0.5, width 0.25 and a drag of 0.3 would end at 1.05, so
            // nothing changes.
            if (between(start_at_press + width_at_press + d, start_at_press, 1.0))
                view_width = width_at_press + d;
        } else if (mode == left_edge) {
            const double s = start_at_press + d;
            // Start and width change together so that the right edge stays put: start 0.2 and
            // width 0.5 dragged by 0.1 become 0.3 and 0.4, still ending at 0.7.
            if (between(s, 0.0, start_at_press + width_at_press)) {
                view_start = s;
                view_width = width_at_press - d;
            }
        }
        break;
    }
    case qel_mouse_double_click:
        reset();
        break;
    default:
        break;
    }
}

void qel_timeline_navigator::draw()
{
    matrix_scope matrix;
    qel_set_color({0.4f, 0.4f, 0.4f, 1.0f});
    qel_widget::draw();
    nearer();
    qel_set_color({0.8f, 0.8f, 0.8f, 1.0f});
    draw_outline();
    nearer();
    // The bar is the navigator's own box, shifted and then narrowed. The shift comes before the
    // scale so that it stays in unscaled units: width 20, start 0.25 and view width 0.5 give a
    // shift of 5 and a bar 10 wide.
    glTranslatef(static_cast<float>(get_width() * view_start), 0.0f, 0.0f);
    glScalef(static_cast<float>(view_width), 1.0f, 1.0f);
    qel_set_color({0.5f, 0.0f, 0.0f, 1.0f});
    qel_saved_scissor scissor;
    const qel_rect r = get_screen_rect();
    // Trims the bar by two pixels on each side, which leaves the outline visible.
    qel_save_scissor_intersect(scissor, qel_rect(r.x1 + 2.0f, r.y1 + 2.0f, r.x2 - 2.0f, r.y2 - 2.0f));
    glRectf(bboxx1, bboxy1, bboxx2, bboxy2);
    qel_restore_scissor(scissor);
}

// --- Timeline ------------------------------------------------------------------

qel_timeline::qel_timeline() : patch_button(this)
{
    set_bbox(0.0f, 0.0f, 32.0f, 32.0f);
    go_time_button.set_text(translated("Go Time .."));
    go_time_button.set_bboxx2(8.0f);
    // Needs the button's final width, so it follows set_bboxx2 above.
    navigator.set_bboxx2(30.0f - go_time_button.get_width());
    // The number comes back as sender_id in on_child_changed.
    step_first_button.set_receiver(qel_ptr<qel_widget>(this), 1);
    patch_button.set_text(translated("Drag snapshot (patch) here to create sequence"));
    patch_button.set_bboxx2(32.0f);
    patch_button.set_bboxy2(4.0f);
    patch_button.set_receiver(qel_ptr<qel_widget>(this), 2);
    sections_.push_back(std::make_unique<qel_timelinesection>());
    reset_sections();
    // Enters the timeline into the class-wide member list as well, from which the base destructor
    // picks a successor.
    set_active(this);
}

qel_timeline::~qel_timeline()
{
    // Sections and containers go first, while the buttons and the navigator still exist.
    sections_.clear();
    containers_.clear();
}

void qel_timeline::on_child_changed(const qel_value_event& e)
{
    // Acts on the release alone, so pressing the button does not yet rewind or stop anything.
    if (static_cast<int>(e.sender_id) == 1 && static_cast<int>(e.kind) == qel_mouse_release) {
        reset_sections();
        play_button.set_running(false);
    }
}

void qel_timeline::advance(double clock_ms)
{
    if (!play_button.is_running())
        return;
    for (auto& s : sections_)
        s->advance(clock_ms);
}

double qel_timeline::play_fraction()
{
    // Sections count as one continuous stretch: lengths 4000 and 6000 at positions 4000 and 1000
    // give 5000 / 10000 = 0.5.
    double position = 0.0, length = 0.0;
    for (auto& s : sections_) {
        position += s->get_position();
        length += s->get_length();
    }
    return position / length;
}

void qel_timeline::apply_sequences()
{
    // Taken once, so all containers get the same fraction; this happens whether or not the
    // timeline is running.
    const double f = play_fraction();
    for (auto& c : containers_)
        c->apply(f);
}

qel_ptr<qel_widget> qel_timeline::resolve(qel_address_tokens& tokens)
{
    // Both tokens are consumed even when they do not match; what remains is left for the container
    // to resolve. The comparison ignores case.
    const wxString first = wxString::FromUTF8(tokens.next());
    const wxString second = wxString::FromUTF8(tokens.next());
    if (!first.IsSameAs("sequence_container", false) || !second.IsSameAs("active", false) || containers_.empty())
        return {};
    qel_sequence_container* active = qel_sequence_container::get_active();
    return active ? active->resolve(tokens) : qel_ptr<qel_widget>();
}

void qel_timeline::reset_sections()
{
    for (auto& s : sections_)
        s->reset();
}

double qel_timeline::total_length()
{
    double sum = 0.0;
    for (auto& s : sections_)
        sum += s->get_length();
    return sum;
}

float qel_timeline::total_scope_width(double view_width)
{
    float sum = 0.0f;
    for (auto& s : sections_)
        sum += s->scope_width(view_width);
    return sum;
}

float qel_timeline::sections_height()
{
    float h = 0.0f;
    // Sections stand side by side, so the tallest one counts; containers are stacked, so theirs
    // add up.
    for (auto& s : sections_)
        h = std::max(h, s->panel_height());
    return h;
}

float qel_timeline::containers_height()
{
    float h = 0.0f;
    for (auto& c : containers_)
        h += c->get_height();
    return h;
}

void qel_timeline::add_container(qel_patch* patch)
{
    adopt_container(std::make_unique<qel_sequence_container>(patch));
}

void qel_timeline::adopt_container(std::unique_ptr<qel_sequence_container> container)
{
    containers_.push_back(std::move(container));
}

const char* qel_timeline::ruler_format(double span_ms)
{
    // The visible span decides, not the total length, so zooming in brings finer units.
    if (span_ms < 60000.0)
        return "%Ss:%lms";
    if (span_ms < 3600000.0)
        return "%M:%Ss";
    return "%H:%M:%Ss";
}

void qel_timeline::draw_ruler()
{
    matrix_scope matrix;
    glTranslatef(0.0f, -2.2f, 0.0f);
    const double length = total_length();
    // With a length of 120000 ms, start 0.25 and width 0.5, the ruler runs from 30000 to 90000 ms,
    // and the tick at i = 4 is labelled for 45000 ms.
    const double shown_start = navigator.view_start * length;
    const double shown_span = navigator.view_width * length;
    const char* format = ruler_format(shown_span);
    const float width = get_width();
    const float m = width * 0.01f;
    const float step = (width - 2.0f * m) / 16.0f;
    const float x0 = m + bboxx1;
    qel_set_color({0.8f, 0.8f, 0.8f, 1.0f});
    // Sixteen steps need seventeen ticks; every fourth is tall and labelled, which makes five
    // labels.
    for (int i = 0; i <= 16; ++i) {
        const float x = x0 + static_cast<float>(i) * step;
        glBegin(GL_LINES);
        if (i % 4 != 0) {
            glVertex2f(x, 0.0f);
            glVertex2f(x, 0.25f);
            glEnd();
            continue;
        }
        glVertex2f(x, 0.0f);
        glVertex2f(x, 1.0f);
        glVertex2f(x + 1.0f, 1.0f);
        glVertex2f(x, 1.0f);
        // The line batch must be closed before the label, as OpenGL does not allow glRasterPos
        // between glBegin and glEnd.
        glEnd();
        if (!g_gltext)
            continue;
        const auto ms = static_cast<long long>(shown_span / 16.0 * i + shown_start);
        const wxString label = wxTimeSpan::Milliseconds(wxLongLong(ms)).Format(format);
        glRasterPos2f(bboxx1 + static_cast<float>(i) * step + 1.5f, 0.5f);
        g_gltext->print(label.utf8_string(), 8);
    }
}

void qel_timeline::draw()
{
    {
        matrix_scope matrix;
        // Lowers the box by its own height, so that its top edge lies where drawing starts and the
        // contents hang down from there.
        glTranslatef(0.0f, -get_height(), 0.0f);
        qel_set_color({0.2f, 0.2f, 0.2f, 1.0f});
        qel_widget::draw();
        nearer();
        qel_set_color({0.8f, 0.8f, 0.8f, 1.0f});
        draw_outline();
    }
    qel_saved_scissor scissor;
    qel_save_scissor(scissor);
    // Restores the scissor however draw is left, including by an exception from a member.
    struct scissor_scope {
        qel_saved_scissor& saved;
        ~scissor_scope() { qel_restore_scissor(saved); }
    } restore{scissor};
    scissor_to_screen_rect();
    matrix_scope matrix;
    nearer();
    draw_ruler();

    nearer();
    const float h1 = step_first_button.get_height();
    {
        matrix_scope row;
        glTranslatef(0.0f, -h1, 0.0f);
        const qel_color light{0.8f, 0.8f, 0.8f, 1.0f};
        qel_set_color(light);
        step_first_button.draw_with_outline();
        step_first_button.translate_x(1.0f, 0.0f);
        // A running timeline's play button blinks every ten frames.
        const bool blink = play_button.is_running() && static_cast<int>(std::floor(0.1 * qel_frame_count)) % 2 != 0;
        // Frames 10 to 19 give 1, which is odd and therefore brighter; frames 20 to 29 give 2 and
        // the normal colour.
        qel_set_color(blink ? qel_color{0.9f, 0.9f, 0.9f, 1.0f} : light);
        play_button.draw_with_outline();
        play_button.translate_x(1.0f, 0.0f);
        qel_set_color(light);
        go_time_button.draw_with_outline();
        go_time_button.translate_x(1.0f, 0.0f);
        navigator.draw();
    }

    nearer();
    glTranslatef(0.0f, -(h1 + 3.0f), 0.0f);
    const double view_start = navigator.view_start, view_width = navigator.view_width;
    const float m = get_width() * 0.01f;
    {
        matrix_scope shifted;
        // Scrolls by the zoomed width: a total of 64 with start 0.25 moves everything 16 to the
        // left.
        glTranslatef(-(total_scope_width(view_width) * static_cast<float>(view_start)), 0.0f, 0.0f);
        glTranslatef(m, 0.0f, 0.0f);
        // Leaves one percent of the width free on either side, matching the margin m.
        glScalef(0.98f, 1.0f, 1.0f);
        {
            // Undoes the steps from section to section, so the containers begin at the left edge
            // again.
            matrix_scope sections;
            for (auto& s : sections_) {
                s->draw_in_view(view_start, view_width);
                glTranslatef(s->scope_width(view_width), 0.0f, 0.0f);
            }
        }
        glTranslatef(0.0f, -sections_height(), 0.0f);
        for (auto& c : containers_) {
            qel_set_color({0.9f, 0.9f, 0.9f, 1.0f});
            // Each container is lowered by its own height plus a gap before it is drawn, and the
            // shifts add up down the stack.
            glTranslatef(0.0f, -(c->get_height() + 0.2f), 0.0f);
            c->draw_in_view(view_start, view_width);
        }
    }
    qel_set_color({0.2f, 0.2f, 0.2f, 1.0f});
    // Leaving the scope above undid its drops along with the scroll and the scale, so the
    // containers' height is applied again here and the button stays put when the view scrolls.
    glTranslatef(0.0f, -containers_height(), 0.0f);
    glTranslatef(0.0f, -(patch_button.get_height() + 5.0f + 0.5f), 0.0f);
    patch_button.draw_with_outline();
}
