// The playlist cell's property panel: the shared controls, binding them to
// the selected cell, storing what they report, the date and time dialogs,
// and the panel of each cue type.
//
// Binding stores what the number fields clamp: a cell without preload
// becomes place 1, a fade longer than the longest the panel offers becomes
// that longest, a repeat count makes the clip loop. What the panel shows is
// then what the cell runs; a fresh trigger cell would otherwise show place 1
// and trigger nothing.
#include "show/qel_playlistitem_panel.h"

#include "core/qel_configstore.h"
#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "core/qel_messagebox.h"
#include "media/qel_cached_media.h"
#include "show/qel_getdateortimefromuser.h"
#include "show/qel_grid_settings.h"
#include "show/qel_playlistitem.h"
#include "show/qel_preloadclip.h"

#include <GL/glew.h>
#include <wx/app.h>
#include <wx/datectrl.h>
#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

namespace {
// Made by the first cell, deleted with the last. Deliberately not a static
// owner: a cell still alive at exit keeps them, and destroying widgets after
// their registry has gone would not end well.
qel_playlistitem_controls* shared_controls = nullptr;

// Labels, controls and the preview are drawn with this one base colour.
const qel_color panel_grey{0.35f, 0.35f, 0.35f, 1.0f};

// Without a translation wxGetTranslation gives back the text itself, so an untranslated word still
// shows. The widgets take UTF-8 strings.
std::string tr(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

// The box from the drawing position, its height kept. Only a real change
// is passed on: a drop-down list rebuilds its rows on every new width, and
// the widgets that go take the frame's pick boxes with them.
void set_width(qel_widget& w, float width)
{
    // Drawing is positioned by glTranslatef, so a box must start at the origin; its right edge
    // then equals its width. A box from (2, 1) to (7, 2) becomes (0, 0) to (5, 1).
    if (w.bboxx1 != 0.0f || w.bboxy1 != 0.0f)
        w.set_bbox(0.0f, 0.0f, w.bboxx2 - w.bboxx1, w.bboxy2 - w.bboxy1);
    if (w.bboxx2 != width)
        w.set_bboxx2(width);
}

// The control at the current drawing position, in the panel's grey.
void draw_control(qel_widget& w)
{
    qel_set_color(panel_grey);
    w.draw();
}

// Steps the drawing position inside the current matrix. Wrap it in glPushMatrix and glPopMatrix
// where the step must not reach what is drawn next.
void move(float x, float y)
{
    glTranslatef(x, y, 0.0f);
}
}  // namespace

// Sets up what does not depend on a cell: ranges, word lists, fixed widths and help texts. The
// values come later from bind_properties. The lists are handed to the drop-downs by address, which
// is why they are members and not locals.
qel_playlistitem_controls::qel_playlistitem_controls(int max_fade, int fade_step)
    : play_modes{"loop", "oneshot"},
      trigger_modes{"default", "auto", "manual", "manual, end clip"},
      switch_words{tr("Before"), tr("After")},
      backforth_words{tr("Go back"), tr("Go forward")}
{
    // A width of 0 leaves the field at its own width, and a null status leaves its label alone.
    auto number = [](qel_intcontrol& field, int lo, int hi, int step, float width, const char* status) {
        field.min_value = lo;
        field.max_value = hi;
        field.step = step;
        if (width > 0.0f)
            set_width(field, width);
        if (status)
            field.set_label(status);
    };
    number(preload, 1, 250, 1, 5.0f, "The index of the preload triggered by this cel");
    number(fade_in, 0, max_fade, fade_step, 5.0f, "The fade in time for the clip media");
    number(fade_out, 0, max_fade, fade_step, 5.0f, "The fade out time for the clip media");
    number(repeat, 0, 100, 1, 5.0f, "Repeat the playback");
    // No width here: the panels read the fade target field's own width to size the text beside it,
    // and the condition row sets the jump field's width at each draw.
    number(fade_target_time, 0, max_fade, fade_step, 0.0f, nullptr);
    number(jump, 0, 500, 1, 0.0f, nullptr);

    // The play and trigger words stay untranslated because the cell stores them as shown, and
    // draw_trigger_panel compares the stored word with "auto" and "default". The condition words
    // are translated, so they pass through condition_word and shown_condition_word instead.
    play_mode.set_elements(&play_modes);
    play_mode.set_row_count(2);
    trigger_mode.set_elements(&trigger_modes);
    trigger_mode.set_row_count(3);
    switch_choice.set_elements(&switch_words);
    switch_choice.set_row_count(2);
    switch_choice.set_label("Behaviour: choose either 'when' or 'until'");
    backforth_choice.set_elements(&backforth_words);
    backforth_choice.set_row_count(2);

    set_width(clear_on_end, 1.0f);
    io_command.set_label("IO Command to issue");
    set_width(io_command, 10.0f);
    keystone_file.set_label("Keystone file to load");
    set_width(keystone_file, 9.0f);
    fade_target_value.set_title(tr("Fade target value"));
    date_text.set_label("Doubleclick to enter a date");
    time_text.set_label("Doubleclick to enter a time");
    label.set_highlight(false);
}

// bind_properties walks this list to detach and attach the controls. A control left out would show
// its value but would not get the selected cell as its receiver, so a new control needs an entry
// here as well as a case in on_property_changed.
std::vector<std::pair<qel_widget*, int>> qel_playlistitem_controls::in_binding_order()
{
    return {{&clear_on_end, id_clear_on_end},
            {&play_mode, id_play_mode},
            {&trigger_mode, id_trigger_mode},
            {&fade_in, id_fade_in},
            {&fade_out, id_fade_out},
            {&repeat, id_repeat},
            {&preload, id_preload},
            {&io_command, id_io_command},
            {&keystone_file, id_keystone_file},
            {&clear_keystone, id_clear_keystone},
            {&fade_target_time, id_fade_target_time},
            {&fade_target_value, id_fade_target_value},
            {&date_text, id_date},
            {&time_text, id_time},
            {&switch_choice, id_switch},
            {&backforth_choice, id_backforth},
            {&jump, id_jump}};
}

// The pointer is stale once destroy_shared_controls has run, so fetch it for each use and test it
// for null instead of keeping it.
qel_playlistitem_controls* qel_playlistitem_shared_controls()
{
    return shared_controls;
}

// The milliseconds count from the start of 1970 in UTC but are written in local time, so 0 shows
// as 31 December 1969 west of Greenwich. A value wxDateTime holds as invalid gives an empty text.
std::string qel_playlistitem_date_text(int64_t ms_since_1970)
{
    const wxDateTime when{wxLongLong(ms_since_1970)};
    return when.IsValid() ? when.Format("%x").utf8_string() : std::string();
}

// The value is a span, not a clock time: 3723000 gives 01:02:03, and 90000000 gives 25:00:00
// instead of wrapping at midnight.
std::string qel_playlistitem_time_text(int64_t ms_after_midnight)
{
    return wxTimeSpan::Milliseconds(wxLongLong(ms_after_midnight)).Format().utf8_string();
}

// Reads the fade limits from the configuration and builds the set with them. They are read at this
// point alone, so a changed limit shows up when the set is next made.
void qel_playlistitem::create_shared_controls()
{
    namespace s = qel_playlist_grid_settings;
    int max_fade = s::max_fade_default;
    int fade_step = s::max_fade_step_default;
    {
        // The block ends the configuration reference before any widget is built.
        qel_configref config;
        max_fade = config->get_int(s::path, s::max_fade_key, s::max_fade_default);
        fade_step = config->get_int(s::path, s::max_fade_step_key, s::max_fade_step_default);
    }
    // Frees an earlier set if one exists; deleting null does nothing.
    delete shared_controls;
    shared_controls = new qel_playlistitem_controls(max_fade, fade_step);
}

// The pointer goes back to null so that binding, storing and drawing, which test it first, do
// nothing until a new set is made.
void qel_playlistitem::destroy_shared_controls()
{
    delete shared_controls;
    shared_controls = nullptr;
}

// --- Binding ---------------------------------------------------------------------------

void qel_playlistitem::bind_properties()
{
    // Works in four steps: detach the controls, show this cell's values, attach this cell, then
    // store the number fields back. Attaching replaces the previously bound cell, so later edits
    // reach this one.
    qel_playlistitem_controls* c = shared_controls;
    if (!c)
        return;
    // One list serves both loops, so exactly the controls detached here are attached again below.
    const auto controls = c->in_binding_order();
    // Nobody hears the values being shown: a field told a value reports at
    // once, and would store into this cell what another field still shows.
    for (const auto& [control, id] : controls)
        control->set_receiver(nullptr, id);

    c->clear_on_end.set_state(ClearOnEnd);
    c->play_mode.set_selection_by_text(ClipPlayMode);
    c->trigger_mode.set_selection_by_text(ClipTriggerMode);
    c->fade_in.set_int(FadeInTime);
    c->fade_out.set_int(FadeOutTime);
    c->repeat.set_int(RepeatPlayback);
    // The preload and jump fields carry a pool text beside their number. Both halves are shown
    // here and stored back together in on_property_changed.
    c->preload.set_pool(PreloadIndexString);
    c->preload.set_int(PreloadIndex);
    c->jump.set_pool(CondJumpAmountString);
    c->jump.set_int(CondJumpAmount);
    c->io_command.set_text(IOCommand);
    c->keystone_file.set_text(KeystoneFilename);
    c->fade_target_time.set_int(FadeTargetTime);
    c->fade_target_value.set_value(static_cast<float>(FadeTargetValue));
    // The buttons hold formatted text; the cell keeps the numbers, which change through ask_date
    // and ask_time.
    c->date_text.set_text(qel_playlistitem_date_text(CondDateToken));
    c->time_text.set_text(qel_playlistitem_time_text(CondTimeToken));
    // The cell keeps a token while the list holds translated words, so the token is turned into
    // its shown word before it is looked up.
    c->switch_choice.set_selection_by_text(shown_condition_word(CondSwitchToken));
    c->backforth_choice.set_selection_by_text(shown_condition_word(CondBackforthToken));

    // The id given with the cell is what tells the controls apart when a report arrives.
    const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
    for (const auto& [control, id] : controls)
        control->set_receiver(self, id);

    // The values were shown with nobody listening, so that no control
    // stores another's value; now each number field stores what it shows.
    using k = qel_playlistitem_controls;
    // Must equal number_set in on_property_changed, or the calls below would store nothing. The
    // fields already hold their values, so the calls just copy them into the cell. A cell with
    // play mode "oneshot" and a repeat count of 3 leaves this loop with "loop" both shown and
    // stored.
    constexpr int number_set = 2;
    for (int id : {k::id_fade_in, k::id_fade_out, k::id_repeat, k::id_preload, k::id_jump, k::id_fade_target_time})
        on_property_changed(id, number_set);
}

// --- Storing edits ---------------------------------------------------------------------

void qel_playlistitem::on_property_changed(int id, int kind)
{
    // Copies the reporting control's value into this cell. Most ids accept a single kind of report
    // and drop the others, so half-finished edits are not stored. bind_properties also calls this
    // directly, without a report from a control.
    qel_playlistitem_controls* c = shared_controls;
    if (!c)
        return;
    using k = qel_playlistitem_controls;
    // Toggles, drop-downs and the delete button are read on release, number fields on number_set
    // and text fields on text_edited.
    constexpr int release = 1, number_set = 2, text_edited = 9;
    switch (id) {
    case k::id_preload:
        if (kind == number_set) {
            // Number and pool text describe one setting, so they are stored together; the jump
            // field below does the same.
            PreloadIndex = c->preload.get_int();
            PreloadIndexString = c->preload.get_pool();
        }
        break;
    case k::id_play_mode:
        if (kind == release)
            ClipPlayMode = c->play_mode.get_text();
        break;
    case k::id_trigger_mode:
        if (kind == release)
            ClipTriggerMode = c->trigger_mode.get_text();
        break;
    case k::id_fade_in:
        if (kind == number_set)
            FadeInTime = c->fade_in.get_int();
        break;
    case k::id_fade_out:
        if (kind == number_set)
            FadeOutTime = c->fade_out.get_int();
        break;
    case k::id_repeat:
        if (kind == number_set) {
            RepeatPlayback = c->repeat.get_int();
            // Repeating makes sense only for a looping clip.
            if (RepeatPlayback > 0) {
                // List and stored word change together, so panel and cell agree without a report
                // from the list. Setting the count back to 0 leaves the clip looping.
                c->play_mode.set_selection_by_text("loop");
                ClipPlayMode = "loop";
            }
        }
        break;
    case k::id_clear_on_end:
        // The toggle's value is a float; above 0.5 counts as on.
        if (kind == release)
            ClearOnEnd = c->clear_on_end.get_value() > 0.5f;
        break;
    case k::id_io_command:
        if (kind == text_edited)
            IOCommand = c->io_command.get_text();
        break;
    case k::id_keystone_file:
        if (kind == text_edited)
            KeystoneFilename = c->keystone_file.get_text();
        break;
    case k::id_clear_keystone:
        if (kind == release) {
            // The same words serve as question and title. No is the default button, so a stray
            // Enter keeps the entry. On Yes the shown name and the stored one are cleared
            // together.
            const std::string question = tr("Clear entry?");
            if (qel_ask_question(question, question, wxYES_NO | wxNO_DEFAULT) == wxID_YES) {
                c->keystone_file.clear_text();
                KeystoneFilename.clear();
            }
        }
        break;
    case k::id_fade_target_time:
        if (kind == number_set)
            FadeTargetTime = c->fade_target_time.get_int();
        break;
    case k::id_fade_target_value:
        // Every report: a typed number, a press, a drag step or a route
        // changes the fader as much as a release does.
        FadeTargetValue = c->fade_target_value.get_value();
        break;
    case k::id_date:
        // For the date and time buttons this report carries no value to copy; it opens the dialog,
        // which stores the result itself.
        if (kind == number_set)
            ask_date();
        break;
    case k::id_time:
        if (kind == number_set)
            ask_time();
        break;
    case k::id_switch:
        // The reverse of the lookup in bind_properties: the translated word shown becomes the
        // token the cell keeps.
        if (kind == release)
            CondSwitchToken = condition_word(c->switch_choice.get_text());
        break;
    case k::id_backforth:
        if (kind == release)
            CondBackforthToken = condition_word(c->backforth_choice.get_text());
        break;
    case k::id_jump:
        if (kind == number_set) {
            CondJumpAmount = c->jump.get_int();
            CondJumpAmountString = c->jump.get_pool();
        }
        break;
    default:
        break;
    }
}

// --- Date and time dialogs -------------------------------------------------------------

namespace {
// Null when there is no application object or no top window; the dialog is then created without a
// parent.
wxWindow* main_frame()
{
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}
}  // namespace

// Stores a new date when the dialog ends with OK; any other ending leaves the token and the shown
// text as they were.
void qel_playlistitem::ask_date()
{
    qel_getdateortimefromuser dialog(main_frame(), wxID_ANY, _("Enter date"));
    // With an invalid token the picker keeps its own starting date.
    const wxDateTime current{wxLongLong(CondDateToken)};
    if (current.IsValid())
        dialog.date_picker->SetValue(current);
    // Both questions share one dialog class, so the field that does not apply is hidden before it
    // runs.
    dialog.time_field->Hide();
    if (dialog.run() != wxID_OK)
        return;
    // The three calls unwrap the picker's wxDateTime, then its wxLongLong of milliseconds, then
    // the plain 64-bit number.
    CondDateToken = dialog.date_picker->GetValue().GetValue().GetValue();
    // Looked up after the dialog has closed, so no pointer from before it is used.
    if (qel_playlistitem_controls* c = shared_controls)
        c->date_text.set_text(qel_playlistitem_date_text(CondDateToken));
}

// The counterpart of ask_date for the time of day, with the same rule that nothing changes without
// OK.
void qel_playlistitem::ask_time()
{
    qel_getdateortimefromuser dialog(main_frame(), wxID_ANY, _("Enter time as hh:mm:ss"));
    dialog.date_picker->Hide();
    // The field starts with the current time in the hh:mm:ss form the title asks for. Milliseconds
    // are not shown, so 3723500 starts as 01:02:03.
    dialog.time_field->SetValue(wxString::FromUTF8(qel_playlistitem_time_text(CondTimeToken)));
    if (dialog.run() != wxID_OK)
        return;
    // The button's text is formatted from the stored number, so it shows how the entry was
    // understood, not what was typed.
    CondTimeToken = qel_parse_time_ms(dialog.time_field->GetValue().utf8_string());
    if (qel_playlistitem_controls* c = shared_controls)
        c->time_text.set_text(qel_playlistitem_time_text(CondTimeToken));
}

// --- Drawing ---------------------------------------------------------------------------

void qel_playlistitem::draw_label(const std::string& text, float width)
{
    // Draws one text and leaves the drawing position at its right edge, so a control drawn next
    // stands beside it. A single label widget serves the whole panel, so its text and width are
    // set just before it is drawn. Callers pass untranslated text.
    qel_playlistitem_controls* c = shared_controls;
    if (!c)
        return;
    c->label.set_text(tr(text.c_str()));
    qel_set_color(panel_grey);
    set_width(c->label, width);
    c->label.draw_with_outline();
    move(width, 0.0f);
}

// Draws the panel that belongs to the cell's type, working from the top down, so the steps in y
// are negative. Widths follow the cell's current width and are set again on each draw.
void qel_playlistitem::draw_properties()
{
    qel_playlistitem_controls* c = shared_controls;
    if (!c)
        return;
    const float W = get_width();
    const float H = get_height();
    glPushMatrix();
    // In a cell 8 high this puts the origin at 7, and the usual first step of (1, -1) starts the
    // row at 6. The small step in z keeps the panel off the cell's own plane.
    glTranslatef(0.0f, H - 1.0f, 0.01f);
    switch (Type) {
    case type_empty:
        move(1.0f, -1.0f);
        draw_label("Select cel action by right-clicking it", W - 2.0f);
        break;
    case type_trigger_clip:
        draw_trigger_panel(*c);
        break;
    case type_fade_clip:
    case type_auto_advance: {
        move(1.0f, -1.0f);
        // The text takes what the field leaves: in a cell 30 wide with a field 5 wide it gets 21,
        // so the field runs from 22 to 27.
        const float field = c->fade_target_time.get_width();
        set_width(c->fade_target_value, W - 2.0f);
        glPushMatrix();
        draw_label(Type == type_fade_clip ? "Fade duration time (in ms)" : "Auto advance after ( ms )",
                   W - 4.0f - field);
        draw_control(c->fade_target_time);
        glPopMatrix();
        // Auto advance shares the time row but has no target value, so the slider belongs to the
        // fade cell alone.
        if (Type == type_fade_clip) {
            move(0.0f, -c->fade_target_time.get_height());
            draw_control(c->fade_target_value);
        }
        break;
    }
    case type_clear_clip:
        move(1.0f, -1.0f);
        draw_label("This cel will clear running clips in this colon", W - 2.0f);
        break;
    case type_io_command:
        move(1.0f, -1.0f);
        set_width(c->io_command, W - 2.0f);
        draw_control(c->io_command);
        move(0.0f, -c->io_command.get_height());
        draw_label("I/O command: Doubleclick above and enter eg. DMX 255", c->io_command.get_width());
        break;
    case type_load_keystone: {
        move(1.0f, -1.0f);
        // The delete button keeps its width and the file name takes the rest: 27 of 30 with a
        // button 1 wide.
        const float button = c->clear_keystone.get_width();
        set_width(c->keystone_file, W - 2.0f - button);
        glPushMatrix();
        draw_control(c->keystone_file);
        move(c->keystone_file.get_width(), 0.0f);
        draw_control(c->clear_keystone);
        glPopMatrix();
        move(0.0f, -c->keystone_file.get_height());
        draw_label("This cel loads a keystone file", c->keystone_file.get_width() + button);
        break;
    }
    case type_time_condition:
    case type_date_condition: {
        move(1.0f, -1.0f);
        // Four equal columns: in a cell 30 wide each gets 6.5, and the row runs from 1 to 27.
        const float w = (W - 4.0f) * 0.25f;
        qel_textbutton& shown = Type == type_time_condition ? c->time_text : c->date_text;
        qel_widget* row[] = {&c->switch_choice, &shown, &c->backforth_choice, &c->jump};
        glPushMatrix();
        for (qel_widget* w_ : row) {
            set_width(*w_, w);
            draw_control(*w_);
            move(w, 0.0f);
        }
        glPopMatrix();
        move(0.0f, -(c->jump.get_height() + 0.25f));
        // An open list covers the explanation below the row.
        if (!c->switch_choice.get_is_open() && !c->backforth_choice.get_is_open())
            draw_label(Type == type_time_condition ? "This cel is a time-based condition"
                                              : "This cel is a date-based condition",
                       W - 2.0f);
        break;
    }
    default:
        break;
    }
    // Matches the push above the switch. The cases therefore leave by break; a return inside one
    // would unbalance the matrix stack.
    glPopMatrix();
}

// Draws two columns, reading the clip through preload(), which may be null. The first step is made
// without a push of its own and relies on draw_properties to undo it.
void qel_playlistitem::draw_trigger_panel(qel_playlistitem_controls& c)
{
    qel_preloadclip* clip = preload();
    move(1.0f, -0.25f);

    // Left column: one text and its control a row. The index comes first
    // and always shows: a cell whose index names no place (a fresh cell, a
    // bank made smaller) must still be able to name another.
    glPushMatrix();
    const std::pair<const char*, qel_widget*> rows[] = {
        {"Preload Index", &c.preload}, {"Fade in (ms)", &c.fade_in}, {"Fade out (ms)", &c.fade_out}};
    for (const auto& [text, control] : rows) {
        // Without a clip the loop stops at the first row that is not the index, so the index must
        // stay first in the list.
        if (!clip && control != &c.preload)
            break;
        glPushMatrix();
        draw_label(text, 6.0f);
        draw_control(*control);
        glPopMatrix();
        move(0.0f, -control->get_height());
    }
    if (!clip) {
        // Undoes the left column's push before leaving; the rest of the panel needs a clip.
        glPopMatrix();
        return;
    }
    // A clip may have no media; the file name and the preview are then left out, while the
    // settings still show.
    qel_cached_media* media = clip->get_media();
    glPushMatrix();
    draw_label("Clear on end", 12.0f);
    draw_control(c.clear_on_end);
    glPopMatrix();
    if (media) {
        move(0.0f, -c.fade_in.get_height());
        glPushMatrix();
        // The file name goes straight into the label, not through draw_label, which would look it
        // up as text to translate.
        c.label.set_text(media->media_file);
        qel_set_color(panel_grey);
        set_width(c.label, 13.0f);
        c.label.draw_with_outline();
        glPopMatrix();
    }
    glPopMatrix();

    // Right column.
    glPushMatrix();
    // The left column is at most 13 wide (a text of 12 and a toggle of 1), which leaves a gap of
    // 2.
    move(15.0f, 0.0f);
    glPushMatrix();
    draw_label("Item trigger mode", 5.0f);
    draw_control(c.trigger_mode);
    glPopMatrix();
    move(0.0f, -c.clear_on_end.get_height());
    // An open list needs the space below it, so the rows underneath are skipped until it closes.
    // The play mode list further down does the same.
    if (!c.trigger_mode.get_is_open()) {
        glPushMatrix();
        draw_label("Clip play mode", 5.0f);
        draw_control(c.play_mode);
        glPopMatrix();
        move(0.0f, -c.play_mode.get_height());
        if (!c.play_mode.get_is_open()) {
            float last_text = 5.0f;
            // In the manual modes the count is hidden, not reset. last_text remembers the width of
            // the lowest text so that the preview can line up with that row.
            if (ClipTriggerMode == "auto" || ClipTriggerMode == "default") {
                glPushMatrix();
                draw_label("Repeat Count", 6.0f);
                draw_control(c.repeat);
                glPopMatrix();
                last_text = 6.0f;
            }
            if (media) {
                // A 16:9 box four rows high: with rows 1 high it is 4 by about 7.11. Its right
                // edge lies 1 short of the end of the lowest row; with a text of 6 and a list of 5
                // that is 10, so x is about 2.89. The top lies 0.25 below the drawing position.
                const float h = 4.0f * c.play_mode.get_height();
                const float w = h / 9.0f * 16.0f;
                const float x = last_text + c.play_mode.get_width() - w - 1.0f;
                const float y = -h - 0.25f;
                c.preview.set_bbox(x, y, x + w, y + h);
                qel_set_color(panel_grey);
                c.preview.draw_textured(clip->get_preview_texture(), 1.0, 1.0);
            }
        }
    }
    glPopMatrix();
}
