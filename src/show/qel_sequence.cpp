/*
 * Plays curves over a timeline span and applies their values to widgets found by address. A
 * container's apply hands the play fraction to its sequences; each evaluates its curve, builds an
 * address from the chosen target text and sets the widget the resolver returns. Incoming addresses
 * run the other way, from container to active sequence to a pivot of its curve. Activating a
 * container activates its last sequence and can send that curve's pivots to motor faders. Drawing
 * also advances the container's opening and closing, so it changes state.
 */
#include "show/qel_sequence.h"

#include "control/qel_control_globals.h"
#include "control/qel_iomidi.h"
#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "mixer/qel_layer_settings.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_timeline.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_pivot.h"

#include <GL/glew.h>
#include <algorithm>
#include <wx/intl.h>
#include <wx/textdlg.h>
#include <wx/app.h>

namespace {

std::string translated(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

std::optional<std::string> ask_custom_receiver_dialog()
{
    // The cast gives null both for no application and for one without a GUI; the prompt then has
    // no parent.
    auto* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    wxWindow* parent = app ? app->GetTopWindow() : nullptr;
    // The toolkit's prompt answers an empty text for Cancel; that empty
    // text is what the list then gets.
    return wxGetTextFromUser(wxGetTranslation("New Receiver"), wxGetTranslation("Enter new receiver"),
                             "Layer 3 - ScaleXY ", parent, 0, 0, true)
        .utf8_string();
}

void send_to_midi_receiver(const std::string& receiver, float value)
{
    if (g_iomidi)
        g_iomidi->send_to_receiver_key(receiver, value);
}

// Compares without regard to case, so "Pivot" and "pivot" are the same address part.
bool token_is(const std::string& token, const char* word)
{
    return wxString::FromUTF8(token).IsSameAs(word, false);
}

}  // namespace

// --- Sequences ---------------------------------------------------------------------

std::function<std::optional<std::string>()> qel_sequence::ask_custom_receiver = ask_custom_receiver_dialog;

// One list for all sequences: a receiver entered in one is also there for sequences built later.
// The function static keeps the vector alive for the lists that are given its address.
std::vector<std::string>& qel_sequence::shared_targets()
{
    static std::vector<std::string> targets;
    return targets;
}

// The order matters: on_child_changed passes the selected index straight to set_curve_mode, so the
// entries must follow the curve's mode numbers.
std::vector<std::string>& qel_sequence::shared_modes()
{
    static std::vector<std::string> modes;
    return modes;
}

// The starting curve has four points, climbing from 0 at a quarter of the span to 1 at its middle.
qel_sequence::qel_sequence()
    : curve({{0.25, 0.0}, {0.333, 0.33}, {0.416, 0.66}, {0.5, 1.0}})
{
    set_bbox(0.0f, 0.0f, 32.0f, 8.0f);
    curve.set_bbox(0.0f, 0.0f, 32.0f, 8.0f);
    curve.set_curve_mode(qel_splinecontrol::wrap);
    curve.set_pivot_guides(false, true);
    set_active(this);

    auto& targets = shared_targets();
    // Filled by the first sequence only; refilling would repeat the entries for each new one. The
    // texts stay in the language in use at that moment.
    if (targets.empty()) {
        for (const char* t : {"Layer 1 - Scale", "Layer 1 - Opacity", "Layer 1 - Rotation", "Layer 1 - TranslationX",
                              "Layer 1 - TranslationY", "Clip 1 - Speed", "Clip 1 - Position", "Custom ..."})
            targets.push_back(translated(t));
    }
    auto& modes = shared_modes();
    if (modes.empty()) {
        for (const char* m : {"Keep value", "Repeat", "Bounce"})
            modes.push_back(translated(m));
    }
    mode_list.set_bboxx2(12.0f);
    mode_list.set_elements(&modes);
    // As many rows as entries, up to 8: the three modes get 3 rows.
    mode_list.set_row_count(std::min(static_cast<int>(modes.size()), 8));
    mode_list.set_receiver(qel_ptr<qel_widget>(this), 1);
    // Must name the same mode as the wrap set on the curve above, since the list and the curve are
    // set separately here.
    mode_list.set_selection(1);
    target_list.set_bboxx2(12.0f);
    target_list.set_elements(&targets);
    target_list.set_row_count(std::min(static_cast<int>(targets.size()), 8));
    target_list.set_receiver(qel_ptr<qel_widget>(this), 0);
    target_list.set_selection(0);
}

qel_sequence::~qel_sequence() = default;

void qel_sequence::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.kind) != qel_mouse_release)
        return;
    const int id = static_cast<int>(e.sender_id);
    if (id == 0) {
        // An ordinary target needs no action, as target_address reads the list's text whenever a
        // value is applied. The literal must match the one in the constructor, because both are
        // translated before they are compared.
        if (target_list.get_text() != translated("Custom ...") || !ask_custom_receiver)
            return;
        const std::string answer = ask_custom_receiver().value_or(std::string());
        shared_targets().push_back(answer);
        // The vector has just grown, so the list is given it again before the new entry is looked
        // up by its text.
        target_list.set_elements(&shared_targets());
        target_list.set_selection(0);
        target_list.set_selection_by_text(answer);
    } else if (id == 1) {
        curve.set_curve_mode(mode_list.get_selection());
    }
}

// Takes the word after the last blank as the property: "Layer 1 - Opacity" gives
// "/qel/track/active/layer/active/Opacity" and "Clip 1 - Speed" ends in "clip/Speed". A text
// without a blank is used whole. The number in the text plays no part, because the address names
// the active track and layer.
std::string qel_sequence::target_address() const
{
    const std::string shown = target_list.get_text();
    std::string address = "/qel/track/active/layer/active/";
    if (shown.find("Clip") != std::string::npos)
        address += "clip/";
    const size_t blank = shown.find_last_of(' ');
    address += blank == std::string::npos ? shown : shown.substr(blank + 1);
    return address;
}

void qel_sequence::apply(double fraction)
{
    // Kept for draw_in_view, which places the play head from it.
    play_position_ = fraction;
    const double v = curve.evaluate(fraction);
    const std::string address = target_address();
    qel_ref<qel_address_resolver> resolver;
    // The address is resolved anew on each call, so a change of target or active layer counts from
    // the next one. An address that resolves to nothing is skipped.
    if (qel_ptr<qel_widget> target = resolver->resolve(address))
        target->set_value(static_cast<float>(v));
}

qel_ptr<qel_widget> qel_sequence::resolve(qel_address_tokens& tokens)
{
    if (!token_is(tokens.next(), "pivot"))
        return {};
    // Taken in separate statements because the order in which call arguments are evaluated is not
    // fixed; "pivot/2/xposition" must give "2" first.
    const std::string number = tokens.next();
    const std::string child = tokens.next();
    return curve.resolve_pivot_path(number, child);
}

void qel_sequence::draw_in_view(double view_start, double view_width)
{
    const float w = static_cast<float>(view_width);
    const float width = get_width();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.02f);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    // Undoes the 1/w stretch the container applies, so the lists keep their size at any zoom.
    // view_width must not be 0, as the offset below divides by it.
    glScalef(w, 1.0f, 1.0f);
    glTranslatef(static_cast<float>(width * 1.02 * (view_start / view_width)), get_height() - target_list.get_height(),
                 0.0f);
    target_list.draw();
    target_list.translate_x(1.0f, 0.0f);
    mode_list.draw();
    glPopMatrix();
    // Moves the box down by the height of the lists, which leaves them standing in a strip of
    // their own above it.
    glTranslatef(0.0f, -target_list.get_height(), 0.0f);
    qel_set_color({0.8f, 0.8f, 0.8f, 1.0f});
    qel_widget::draw();
    qel_set_color({0.9f, 0.9f, 0.9f, 1.0f});
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_outline();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glTranslatef(0.0f, -0.5f * target_list.get_height(), 0.0f);
    qel_set_color({0.2f, 0.2f, 0.2f, 1.0f});
    curve.draw_curve(false);
    // The play head.
    qel_set_color({1.0f, 0.0f, 0.0f, 1.0f});
    glTranslatef(0.0f, 0.0f, 0.01f);
    // At fraction 0.25 and a width of 32 the play head stands at x = 8.
    const float x = static_cast<float>(width * play_position_);
    glBegin(GL_LINES);
    glVertex2f(x, bboxy1 + 0.01f);
    glVertex2f(x, bboxy2 - 0.01f);
    glEnd();
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -0.06f);
    glPopMatrix();
}

// --- Containers --------------------------------------------------------------------

std::function<void(const std::string&, float)> qel_sequence_container::send_to_motor_fader = send_to_midi_receiver;

qel_sequence_container::qel_sequence_container(qel_patch* patch)
{
    construct();
    // Throws a string literal, so only a handler for const char* or a catch-all gets it, not one
    // for std::exception.
    if (!patch)
        throw "Null pointer";
    title.set_text(patch->title.get_text());
}

qel_sequence_container::qel_sequence_container()
{
    construct();
    title.set_text(translated("Timeline sequence"));
}

void qel_sequence_container::construct()
{
    title.set_bboxx2(12.0f);
    title.set_receiver(qel_ptr<qel_widget>(this), 0);
    // Comes before set_active, because on_set_active has nothing to activate while the container
    // is empty.
    add_sequence();
    set_active(this);
}

qel_sequence_container::~qel_sequence_container() = default;

qel_sequence& qel_sequence_container::add_sequence()
{
    // Sequences are held by pointer, so the returned reference stays valid when the vector grows.
    sequences_.push_back(std::make_unique<qel_sequence>());
    return *sequences_.back();
}

void qel_sequence_container::on_set_active()
{
    if (sequences_.empty())
        return;
    qel_sequence& last = *sequences_.back();
    last.set_active(&last);
    qel_configref config;
    // The motor fader setting gates only the sending below; the last sequence has become active
    // either way.
    if (!config->get_bool(qel_layer_settings::midi_path, qel_layer_settings::motor_fader_key,
                          qel_layer_settings::motor_fader_default))
        return;
    const std::string base = "/qel/sequencer/timeline/active/sequence_container/active/sequence/active/pivot/";
    int i = 1;
    for (const qel_ptr<qel_pivot>& pivot : last.curve.pivots()) {
        // Pivots count from 1, so the first is sent as ".../pivot/1/xposition" and
        // ".../pivot/1/yposition", the form the resolve methods take apart.
        const std::string receiver = base + std::to_string(i++);
        if (!pivot)
            throw "Null pointer";
        if (send_to_motor_fader) {
            send_to_motor_fader(receiver + "/xposition", pivot->transX);
            send_to_motor_fader(receiver + "/yposition", pivot->transY);
        }
    }
}

void qel_sequence_container::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (e.kind == qel_mouse_release) {
        set_active(this);
    } else if (e.kind == qel_mouse_double_click) {
        // Reacts only when fully closed or fully open; a double click during the movement changes
        // nothing. The exact comparison holds because draw_in_view clamps to 0 and 1.
        if (openness_ == 0.0f)
            speed_ = 1.0f;
        else if (openness_ == 1.0f)
            speed_ = -1.0f;
    }
}

void qel_sequence_container::add_from_patch(qel_patchreceiving_textbutton& button, qel_patch* patch)
{
    // The patch goes onto the active track before its container is built and handed over.
    if (g_trackmanager && patch)
        g_trackmanager->load_patch(patch, g_trackmanager->get_active_track().raw());
    auto container = std::make_unique<qel_sequence_container>(patch);
    // The timeline takes ownership; without an owner the container is destroyed on return.
    if (qel_timeline* timeline = button.get_owner())
        timeline->adopt_container(std::move(container));
}

void qel_sequence_container::apply(double fraction)
{
    // Runs in list order, so when two sequences share a target the later one sets it last.
    for (auto& s : sequences_)
        s->apply(fraction);
}

qel_ptr<qel_widget> qel_sequence_container::resolve(qel_address_tokens& tokens)
{
    // Tokens are consumed from left to right and checking stops at the first mismatch. Of
    // "sequence/active/pivot/1/xposition" the first two are used up here and the other three by
    // the sequence.
    if (!token_is(tokens.next(), "sequence") || !token_is(tokens.next(), "active") || sequences_.empty())
        return {};
    qel_sequence* active = qel_sequence::get_active();
    if (!active)
        return {};
    return active->resolve(tokens);
}

void qel_sequence_container::draw_in_view(double view_start, double view_width)
{
    const float w = static_cast<float>(view_width);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    const float t0 = openness_;
    // One step per draw; at either end the value is clamped and the speed set to 0, which ends the
    // movement.
    float t = t0 + step_ * speed_;
    if (t < 0.0f || t > 1.0f) {
        speed_ = 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
    }
    openness_ = t;
    // The box lags the openness by one frame.
    current_box_ = qel_rect((1 - t0) * closed_box_.x1 + t0 * open_box_.x1, (1 - t0) * closed_box_.y1 + t0 * open_box_.y1,
                            (1 - t0) * closed_box_.x2 + t0 * open_box_.x2, (1 - t0) * closed_box_.y2 + t0 * open_box_.y2);
    set_bbox(current_box_.x1, current_box_.y1, current_box_.x2, current_box_.y2);

    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.01f);
    glPushMatrix();
    // The title stays at the left edge of the visible window.
    const float title_y = (t == 0.0f ? bboxy1 : bboxy2) - title.get_height();
    // Done before the 1/w scale, so the title is not stretched. With a view start of 0.25 and
    // width of 0.5 it shifts by 0.51 of the container's width.
    glTranslatef(static_cast<float>(get_width() * 1.02 * (view_start / view_width)), title_y, 0.0f);
    qel_set_color({0.2f, 0.2f, 0.2f, 1.0f});
    title.draw_with_outline();
    glPopMatrix();

    glTranslatef(0.0f, -title.get_height(), 0.0f);
    // A view half the span wide (w = 0.5) draws the box at twice its width.
    glScalef(1.0f / w, 1.0f, 1.0f);
    if (is_active())
        qel_set_color({0.98f, 0.47f, 0.0f, 1.0f});
    else
        qel_set_color({0.784f, 0.647f, 0.0f, 1.0f});
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color({0.9f, 0.9f, 0.9f, 1.0f});
    draw_outline();
    const bool open = t == 1.0f;
    if (open) {
        glTranslatef(0.0f, 0.0f, 0.01f);
        glTranslatef(0.0f, bboxy2, 0.0f);
        for (auto& s : sequences_) {
            // The shifts add up, stacking the sequences downwards from the top edge; this relies
            // on draw_in_view leaving the matrix as it found it.
            glTranslatef(0.0f, -s->get_height(), 0.0f);
            s->draw_in_view(view_start, view_width);
        }
    }
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, open ? -0.05f : -0.04f);
    glPopMatrix();
}
