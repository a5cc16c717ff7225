/*
 * Runs one cell of the cue playlist: firing it starts a clip, a fade, a timer, a command, a
 * keystone load or a conditional jump, chosen by its type. Whatever finishes later is armed as a
 * textual condition, on the clip or on the cell itself, and comes back as an event id through
 * on_child_changed(), which then fades, removes the layer or moves the cue on. Cells reach the
 * rest of the grid through their owner by column and row, and the layer started by one cell is
 * found by others through the owner's set of running cells. Settings travel as XML attributes, for
 * saving as well as for copying between cells. Numbers with a random pool are drawn ahead of use,
 * on loading and again after use.
 */
#include "show/qel_playlistitem.h"

#include "control/qel_control_globals.h"
#include "control/qel_iobase.h"
#include "control/qel_iotimer.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_xml.h"
#include "media/qel_cached_media.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_preloadclip.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <tinyxml.h>
#include <wx/intl.h>

namespace {
// Counts the existing cells, which share one set of controls: the first cell creates the set and
// the last one to go destroys it.
int live_items = 0;

// Re-tests a holding condition that jumps onto its own row (private event).
constexpr int event_retest = 21;

// A whole decimal number filling the text; false for anything else.
bool parse_decimal(const char* text, long long& out)
{
    if (!text || !*text)
        return false;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // error would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // The end pointer must reach the terminator: "12" passes, while "12x" stops at the x and is
    // refused with out left untouched.
    if (errno != 0 || end == text || *end != '\0')
        return false;
    out = v;
    return true;
}

void read_string(const TiXmlElement* e, const char* name, std::string& field)
{
    if (const char* v = e->Attribute(name))
        field = v;
}

void read_int(const TiXmlElement* e, const char* name, int& field)
{
    int v = 0;
    // A missing attribute keeps the field's present value, so the defaults set by reset() survive
    // in files that lack it.
    if (e->Attribute(name, &v))
        field = v;
}

int64_t wall_now_ms()
{
    // The hook, when set, replaces the system clock both for the default date in reset() and for
    // conditions tested without a timer device.
    if (qel_playlistitem::wall_clock_hook)
        return qel_playlistitem::wall_clock_hook();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The time the conditions compare: the timer device's clock (simulated
// while a time warp runs), else the wall clock.
int64_t condition_now_ms()
{
    return g_iotimer ? g_iotimer->current_time() : wall_now_ms();
}

// Milliseconds since local midnight of the day t lies in.
int64_t ms_since_local_midnight(int64_t t_ms)
{
    // Rounds down for times before 1970 too: -1 ms becomes second -1, where plain division would
    // give 0 and, at a day's edge, the wrong day.
    const int64_t seconds = t_ms >= 0 ? t_ms / 1000 : -((-t_ms + 999) / 1000);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Midnight can lie on the other side of a daylight saving change than t, so mktime has to work
    // out the flag for itself.
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    if (midnight == static_cast<std::time_t>(-1))
        return 0;
    // Subtracting from the unrounded time keeps the milliseconds that the conversion to whole
    // seconds dropped.
    return t_ms - static_cast<int64_t>(midnight) * 1000;
}

// Comparison words and direction words share one table, so the same lookup serves both tokens.
// These English spellings are what the running code compares against.
const char* const condition_words[] = {"Before", "After", "Go back", "Go forward"};

std::string translated(const char* english)
{
    return wxGetTranslation(english).utf8_string();
}

// The current opacity of a layer on its slider's 0..1 scale.
double slider_value(qel_widget& slider)
{
    return slider.get_value();
}

void fade_slider(qel_widget& slider, double from, double to, int duration_ms)
{
    // The start value is set at once, so the slider does not stand at its old value until the
    // tween's first step.
    slider.set_value(static_cast<float>(from));
    slider.get_tween().start(qel_clock_ms, from, 0.0, duration_ms, to, qel_tween_linear);
}
}  // namespace

// The names are in English and untranslated; an empty cell or an unknown number gives an empty
// text.
const char* qel_playlistitem_type_name(int type)
{
    switch (type) {
    case qel_playlistitem::type_trigger_clip: return "Trigger Clip";
    case qel_playlistitem::type_fade_clip: return "Fade Clip";
    case qel_playlistitem::type_auto_advance: return "Auto advance";
    case qel_playlistitem::type_clear_clip: return "Clear Clip";
    case qel_playlistitem::type_io_command: return "IO Command";
    case qel_playlistitem::type_load_keystone: return "Load Keystone";
    case qel_playlistitem::type_time_condition: return "Time Condition";
    case qel_playlistitem::type_date_condition: return "Date Condition";
    default: return "";
    }
}

std::function<int64_t()> qel_playlistitem::wall_clock_hook;

qel_playlistitem::qel_playlistitem(qel_playlistcontainer* owner_container, int column, int row)
    : owner(owner_container), PosCol(column), PosRow(row)
{
    // New and cleared cells take their defaults from the same place, so a default changed in
    // reset() holds for both.
    reset();
    if (live_items == 0)
        create_shared_controls();
    ++live_items;
}

qel_playlistitem::~qel_playlistitem()
{
    if (--live_items == 0)
        destroy_shared_controls();
}

int qel_playlistitem::live_count()
{
    return live_items;
}

// Accepts a word in English or in the current language and returns the English one. An empty
// result means that the text is neither, and callers must handle that case.
std::string qel_playlistitem::condition_word(const std::string& text)
{
    for (const char* word : condition_words)
        if (text == word || text == translated(word))
            return word;
    return {};
}

// The way back, for display: a known English word is translated and anything else is shown
// unchanged.
std::string qel_playlistitem::shown_condition_word(const std::string& english)
{
    for (const char* word : condition_words)
        if (english == word)
            return translated(word);
    return english;
}

// Puts the cue's settings back to their defaults. The layer and the armed callbacks are not
// touched, so a cell that is still playing needs reset_running() for those.
void qel_playlistitem::reset()
{
    clear_text();
    Type = type_empty;
    PreloadIndex = none;
    RepeatPlayback = 0;
    FadeInTime = 1000;
    FadeOutTime = 1000;
    ClearOnEnd = true;
    IOCommand.clear();
    KeystoneFilename.clear();
    ClipPlayMode = "oneshot";
    ClipTriggerMode = "manual";
    FadeTargetTime = 1000;
    FadeTargetValue = 0.0;
    auto_start_ms = 0;
    CondJumpAmount = 0;
    // A cleared cell given a fixed number again must not keep drawing from
    // the pool it had before.
    PreloadIndexString.clear();
    CondJumpAmountString.clear();
    CondSwitchToken = "Before";
    CondBackforthToken = "Go back";
    CondDateToken = wall_now_ms();
    CondTimeToken = default_time_ms;
    fired = false;
    waiting = false;
}

void qel_playlistitem::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement e("PlaylistItem");
    e.SetAttribute("PosCol", PosCol);
    e.SetAttribute("PosRow", PosRow);
    e.SetAttribute("Type", Type);
    e.SetAttribute("FadeInTime", FadeInTime);
    e.SetAttribute("FadeOutTime", FadeOutTime);
    e.SetAttribute("PreloadIndex", PreloadIndex);
    e.SetAttribute("ClearOnEnd", ClearOnEnd ? 1 : 0);
    e.SetAttribute("FadeTargetTime", FadeTargetTime);
    e.SetAttribute("RepeatPlayback", RepeatPlayback);
    writeDoubleAttribute(&e, "FadeTargetValue", FadeTargetValue);
    e.SetAttribute("Comment", get_text());
    e.SetAttribute("IOCommand", IOCommand);
    e.SetAttribute("ClipPlayMode", ClipPlayMode);
    e.SetAttribute("ClipTriggerMode", ClipTriggerMode);
    e.SetAttribute("KeystoneFilename", KeystoneFilename);
    e.SetAttribute("PreloadIndexString", PreloadIndexString);
    e.SetAttribute("CondBackforthToken", CondBackforthToken);
    e.SetAttribute("CondJumpAmount", CondJumpAmount);
    e.SetAttribute("CondJumpAmountString", CondJumpAmountString);
    e.SetAttribute("CondSwitchToken", CondSwitchToken);
    e.SetAttribute("CondActionToken", CondActionToken);
    // Whole seconds since 1970 in 64 bits, so dates past 2038 survive; -1
    // stands for any date before 1970.
    const int64_t seconds = CondDateToken < 0 ? -1 : CondDateToken / 1000;
    e.SetAttribute("CondDateToken", std::to_string(seconds));
    // Milliseconds are cut off, so 1500 is stored as 1 and loads again as 1000.
    e.SetAttribute("CondTimeToken", std::to_string(CondTimeToken / 1000));
    // InsertEndChild stores a clone, which is why the element can live on the stack.
    parent->InsertEndChild(e);
}

// Attributes that are absent leave their fields alone. PosCol and PosRow are saved but not read
// back: a cell's place comes from its constructor or its container, so copying settings from
// another cell does not move it.
void qel_playlistitem::load_xml(const TiXmlElement* e, int)
{
    if (!e)
        return;
    try {
        if (const char* comment = e->Attribute("Comment"))
            set_text(comment);
        read_string(e, "IOCommand", IOCommand);
        read_string(e, "ClipPlayMode", ClipPlayMode);
        read_string(e, "ClipTriggerMode", ClipTriggerMode);
        read_string(e, "KeystoneFilename", KeystoneFilename);
        // Files from older versions or another language carry the words
        // translated; they are kept in English so any language runs them.
        std::string word;
        if (const char* v = e->Attribute("CondBackforthToken")) {
            word = condition_word(v);
            // An unknown word is kept as it stands, so saving does not lose it; when the cue runs,
            // such a direction counts as going back.
            CondBackforthToken = word.empty() ? std::string(v) : word;
        }
        if (const char* v = e->Attribute("CondSwitchToken")) {
            word = condition_word(v);
            CondSwitchToken = word.empty() ? std::string(v) : word;
        }
        read_string(e, "CondActionToken", CondActionToken);
        read_string(e, "PreloadIndexString", PreloadIndexString);
        read_string(e, "CondJumpAmountString", CondJumpAmountString);
        read_int(e, "Type", Type);
        read_int(e, "FadeInTime", FadeInTime);
        read_int(e, "FadeOutTime", FadeOutTime);
        read_int(e, "FadeTargetTime", FadeTargetTime);
        int preload = none;
        if (e->Attribute("PreloadIndex", &preload) && preload >= 0)
            PreloadIndex = preload;
        int clear_on_end = 0;
        // Only the low byte decides: 1 means on, while 0 and 256 both mean off.
        if (e->Attribute("ClearOnEnd", &clear_on_end))
            ClearOnEnd = (clear_on_end & 0xff) != 0;
        read_int(e, "CondJumpAmount", CondJumpAmount);
        read_int(e, "RepeatPlayback", RepeatPlayback);
        // Seconds; the range keeps the product in 64 bits.
        constexpr long long seconds_limit = 9000000000000000LL;
        long long seconds = 0;
        // At the limit 9e15 seconds make 9e18 ms, just below the 64-bit maximum of about 9.22e18.
        // The saved -1 for early dates passes and becomes -1000 ms, which is written as -1 again.
        if (parse_decimal(e->Attribute("CondDateToken"), seconds) && seconds > -seconds_limit &&
            seconds < seconds_limit)
            CondDateToken = seconds * 1000;
        if (parse_decimal(e->Attribute("CondTimeToken"), seconds) && seconds > -seconds_limit &&
            seconds < seconds_limit)
            CondTimeToken = seconds * 1000;
        double target = FadeTargetValue;
        if (readDoubleAttribute(e, "FadeTargetValue", &target))
            FadeTargetValue = target;
        // The draws come last because a non-empty pool replaces the fixed number read above.
        roll_preload_index();
        roll_jump_amount();
    } catch (...) {
        // Fields read before the exception keep their new values; nothing is rolled back.
        qel_report_error("qel_playlistitem::load : cannot load");
    }
}

void qel_playlistitem::load_old_row(const TiXmlElement* row)
{
    if (!row)
        return;
    // Each attribute that is missing takes its own default.
    auto text = [row](const char* name) {
        const char* v = row->Attribute(name);
        return std::string(v ? v : "");
    };
    auto number = [row](const char* name, int fallback) {
        int v = 0;
        return row->Attribute(name, &v) ? v : fallback;
    };
    // An old row held several cues at once; the cell's column selects the part that it takes over.
    switch (PosCol) {
    case 0: {
        Type = type_trigger_clip;
        ClearOnEnd = true;
        ClipPlayMode = text("playmode");
        FadeInTime = number("fadeintime", 1000);
        FadeOutTime = number("fadeouttime", 1000);
        // As in the current element, a negative number names no place.
        const int preload = number("preloadnumber", none);
        PreloadIndex = preload >= 0 ? preload : none;
        ClipTriggerMode = "default";
        if (number("crossfade", 0) != 0)
            ClipTriggerMode = "auto";
        // Tested after "crossfade", so the manual mode wins when a row carries both flags.
        if (number("crossfade_manual", 0) != 0)
            ClipTriggerMode = "manual";
        break;
    }
    case 1: {
        const std::string file = text("keystonefile");
        // A file name without this marker leaves the cell empty, in line with load_keystone(),
        // which would not load it either.
        if (file.find("qelkeystone") != std::string::npos) {
            Type = type_load_keystone;
            KeystoneFilename = file;
        }
        break;
    }
    case 2: {
        const std::string command = text("iocommand");
        if (!command.empty()) {
            Type = type_io_command;
            IOCommand = command;
        }
        break;
    }
    default: break;
    }
}

bool qel_playlistitem::copy_from(qel_playlistitem* source)
{
    if (!source || source == this)
        return false;
    const std::string question = translated("Copy/Move entry?");
    if (qel_ask_question(question, question, wxYES_NO) != wxID_YES)
        return false;
    // Shift is read after the question has been answered, so it must be down at that moment to
    // make a copy; otherwise the source is emptied and the entry has moved.
    const bool copy = qel_shift_held();
    // Going through XML carries over the saved settings only: a playing layer and armed callbacks
    // stay with the source. A pool is drawn from anew, so a copy may get another number than its
    // source.
    TiXmlElement transfer("used_for_transfer");
    source->save_xml(&transfer);
    load_xml(transfer.FirstChildElement(), 0);
    if (!copy)
        source->reset();
    return true;
}

bool qel_playlistitem::has_layer() const
{
    return static_cast<bool>(layer);
}

qel_clip* qel_playlistitem::get_clip() const
{
    if (!layer)
        return nullptr;
    return layer->get_clip().raw();
}

// Places are numbered from 1 and the bank from 0, so index 5 reads bank entry 4. An index of 0 or
// none names no place and gives null.
qel_preloadclip* qel_playlistitem::preload() const
{
    if (!g_editor || PreloadIndex < 1)
        return nullptr;
    return g_editor->preloadbank().clip(PreloadIndex - 1);
}

// --- Running ------------------------------------------------------------------------

void qel_playlistitem::execute()
{
    switch (Type) {
    case type_trigger_clip: trigger_clip(); break;
    case type_fade_clip: start_fade(); break;
    case type_auto_advance: start_auto_advance(); break;
    case type_clear_clip: clear_column(); break;
    case type_io_command: send_io_command(); break;
    case type_load_keystone: load_keystone(); break;
    case type_time_condition: test_time_condition(); break;
    case type_date_condition: test_date_condition(); break;
    default: break;
    }
}

// Builds the expression text that the clip evaluates. For the end of a held clip it looks at the
// position: with a fade of 1000 it is "(position_as_ms)>=(end_as_ms - 1000)", and without a fade
// two frames take its place.
std::string qel_playlistitem::clip_condition(int event, bool still_picture) const
{
    if (event == event_end_clip)
        return "(position_as_ms)>=(end_as_ms - " +
               (FadeOutTime < 1 ? std::string("one_frame_in_ms*2") : std::to_string(FadeOutTime)) + ")";
    // The other events measure progress, which is compared with the length of all repeats. In auto
    // mode with RepeatPlayback 2 the end is "end_as_ms*3", less two frames unless the picture is
    // still.
    std::string end = "end_as_ms";
    if (ClipTriggerMode == "auto" || ClipTriggerMode == "default")
        end += "*" + std::to_string(RepeatPlayback + 1);
    if (!still_picture)
        end += "- one_frame_in_ms*2";
    std::string condition = "(progress_as_ms)>=(" + end + ")";
    // The clip-end event comes one fade-out early, so the fade finishes about when the removal
    // condition, which lacks this term, becomes true.
    if (event == event_clip_end)
        condition += "-" + std::to_string(FadeOutTime);
    return condition;
}

void qel_playlistitem::trigger_clip()
{
    qel_preloadclip* place = preload();
    // An unset or empty place makes the cue do nothing: clips already running in the column play
    // on.
    if (!place || !place->get_media())
        return;
    layer = place->trigger();
    if (!layer) {
        qel_report_error("Playlist warning: cannot create layer, layer place probably already taken");
        // A failed start still empties the column, just as a Clear Clip cell would.
        clear_column();
        return;
    }
    // The owner's running set is how Fade Clip and Clear Clip cells find this layer, so the cell
    // registers as soon as the layer exists.
    if (owner)
        owner->set_running(this, true);
    qel_clip* clip = get_clip();
    if (!clip)
        return;
    clip->set_mode_by_name(ClipPlayMode);
    // The place's template holds the opacity to reach; the new layer fades up to it from 0.
    const double target = slider_value(place->template_layer().opacity);
    fade_slider(layer->opacity, 0.0, target, FadeInTime);
    // A manual clip normally plays until a later cue makes it leave. On the last row no cell
    // follows below, so it gets the end conditions as well.
    const bool last = !owner || !owner->cell(PosCol, PosRow + 1);
    if (last || ClipTriggerMode == "default" || ClipTriggerMode == "auto") {
        qel_cached_media* media = clip->get_media();
        const bool still = media && media->getKind() == 4;
        const qel_ptr<qel_widget> self(this);
        clip->add_time_condition(clip_condition(event_clip_end, still), self, event_clip_end);
        // Without ClearOnEnd the layer fades out but stays on its track.
        if (ClearOnEnd)
            clip->add_time_condition(clip_condition(event_remove_layer, still), self, event_remove_layer);
    }
}

void qel_playlistitem::start_fade()
{
    if (!owner)
        return;
    // A fade cell has no clip of its own; it acts on the layers that other cells of its column
    // started. Each starts from its present opacity, so a fade that interrupts another does not
    // jump.
    for (const qel_ptr<qel_playlistitem>& item : owner->running_items(PosCol))
        if (item && item->layer) {
            qel_widget& opacity = item->layer->opacity;
            fade_slider(opacity, slider_value(opacity), FadeTargetValue, FadeTargetTime);
        }
}

void qel_playlistitem::start_auto_advance()
{
    // The start time also serves get_time_ms() for the countdown. Started at 5000 with a target
    // time of 1000, the condition reads "millis > 6000"; the sum is made in 64 bits so that it
    // cannot overflow an int.
    auto_start_ms = qel_clock_ms;
    add_conditional_callback("millis > " + std::to_string(static_cast<int64_t>(auto_start_ms) + FadeTargetTime),
                             qel_ptr<qel_widget>(this), event_auto_advance, true);
    // The callbacks are evaluated by the widget pass.
    if (g_widgetreg && get_id() >= 0)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
    waiting = true;
}

void qel_playlistitem::load_keystone()
{
    if (KeystoneFilename.find("qelkeystone") == std::string::npos || !g_editor)
        return;
    g_editor->load_keystone_file(KeystoneFilename);
}

void qel_playlistitem::send_io_command()
{
    if (!IOCommand.empty())
        simulate_event(IOCommand);
}

void qel_playlistitem::clear_column()
{
    if (owner)
        owner->clear_column(PosCol);
}

// A pool takes precedence over the fixed number. It is drawn on loading and after leaving, not
// when the clip starts, so preroll() and the shown duration refer to the clip that will play next.
void qel_playlistitem::roll_preload_index()
{
    if (!PreloadIndexString.empty())
        PreloadIndex = qel_intcontrol::random_from_pool(PreloadIndexString);
}

// Drawn on loading and after each jump, so the amount for the next jump is already known.
void qel_playlistitem::roll_jump_amount()
{
    if (!CondJumpAmountString.empty())
        CondJumpAmount = qel_intcontrol::random_from_pool(CondJumpAmountString);
}

namespace {
// Whether a condition word (stored in English) holds for the sign of
// now - reference.
bool condition_holds(const std::string& switch_token, int64_t now, int64_t reference)
{
    const std::string word = qel_playlistitem::condition_word(switch_token);
    // Both comparisons are strict: at exactly the reference time neither word holds. An unknown
    // word, or a direction word, never holds.
    if (word == "After")
        return now > reference;
    if (word == "Before")
        return now < reference;
    return false;
}
}  // namespace

bool qel_playlistitem::condition_met() const
{
    // Time conditions compare times of day: 18:00 is 64800000 ms, so "After" holds from the next
    // millisecond until midnight, when the count starts again at 0.
    if (Type == type_time_condition)
        return condition_holds(CondSwitchToken, ms_since_local_midnight(condition_now_ms()), CondTimeToken);
    if (Type == type_date_condition)
        return condition_holds(CondSwitchToken, condition_now_ms(), CondDateToken);
    return false;
}

void qel_playlistitem::test_time_condition()
{
    if (condition_holds(CondSwitchToken, ms_since_local_midnight(condition_now_ms()), CondTimeToken))
        jump();
}

void qel_playlistitem::test_date_condition()
{
    if (condition_holds(CondSwitchToken, condition_now_ms(), CondDateToken))
        jump();
}

void qel_playlistitem::arm_retest()
{
    // The clock must have moved past the present value, so the test runs in a later frame and does
    // not loop within this one.
    add_conditional_callback("millis > " + std::to_string(static_cast<int64_t>(qel_clock_ms)),
                             qel_ptr<qel_widget>(this), event_retest, true);
    if (g_widgetreg && get_id() >= 0)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(this));
}

void qel_playlistitem::jump()
{
    const double s = condition_word(CondBackforthToken) == "Go forward" ? 1.0 : -1.0;
    // Kept because roll_jump_amount() may replace the field before the test for 0 further down.
    const int amount = CondJumpAmount;
    // The extra -1 makes up for go() moving on after the row has fired: from row 5, going back 2
    // sets the pointer to 2, and that step brings it to 3.
    const int target = static_cast<int>(std::trunc(static_cast<double>(PosRow) - 1.0 + s * amount));
    if (owner)
        owner->go_to_row(target, true);
    roll_jump_amount();
    fired = true;
    if (amount == 0) {
        // Jumping onto its own row: only this condition is tested again at
        // the next frame; the row's other cues ran once.
        arm_retest();
        return;
    }
    // A jump to another row does not wait for the operator: the playlist is asked for the next go.
    if (owner && owner->get_playlist())
        owner->get_playlist()->request_go_next();
}

void qel_playlistitem::leave()
{
    if (Type == type_trigger_clip) {
        // A cell whose clip is not playing has nothing to fade, and its drawn number has not been
        // used, so it is kept.
        if (!get_clip())
            return;
        bool goes = true;
        if (owner) {
            // A clip plays on through rows that have no clip in its column as long as a later one
            // does. With clips in rows 2 and 6 and the pointer at 3, row 2 stays; with no clip
            // below it, or once the pointer row has one, it goes.
            const qel_ptr<qel_playlistitem> running_row = owner->cell(PosCol, owner->get_pointer());
            if (!running_row || running_row->Type != type_trigger_clip) {
                for (int r = PosRow + 1; r < owner->row_count(); ++r) {
                    const qel_ptr<qel_playlistitem> later = owner->cell(PosCol, r);
                    if (later && later->Type == type_trigger_clip) {
                        goes = false;
                        break;
                    }
                }
            }
        }
        if (!goes)
            return;
        if (layer && FadeOutTime > 0) {
            qel_widget& opacity = layer->opacity;
            fade_slider(opacity, slider_value(opacity), 0.0, FadeOutTime);
        }
        // This removal depends on the clock and not on the clip's position, so it follows the fade
        // wherever the clip stands. Leaving at 20000 with a fade of 1000 gives "millis > 21000".
        if (ClearOnEnd)
            if (qel_clip* clip = get_clip())
                clip->add_time_condition(
                    "millis > " + std::to_string(static_cast<int64_t>(qel_clock_ms) + FadeOutTime),
                    qel_ptr<qel_widget>(this), event_remove_layer);
    }
    roll_preload_index();
}

void qel_playlistitem::on_clip_end()
{
    if (layer) {
        qel_widget& opacity = layer->opacity;
        fade_slider(opacity, slider_value(opacity), 0.0, FadeOutTime);
    }
    // Clips in "default" mode get this event too, but they only fade out; moving the cue on is
    // left to "auto".
    if (ClipTriggerMode == "auto" && owner)
        owner->advance_once(this);
}

void qel_playlistitem::remove_layer()
{
    if (layer && g_trackmanager)
        g_trackmanager->remove_layer(layer.raw());
}

void qel_playlistitem::on_child_changed(const qel_value_event& e)
{
    // Events and property controls share one range of ids, so the events are handled first and
    // what is left from 0 to 16 belongs to the properties.
    const int id = static_cast<int>(e.sender_id);
    switch (id) {
    case event_clip_end: on_clip_end(); return;
    case event_remove_layer: remove_layer(); return;
    case event_auto_advance:
        // Zero marks the timer as stopped, so get_time_ms() shows the full duration again.
        auto_start_ms = 0;
        if (owner)
            owner->advance_once(this);
        waiting = false;
        return;
    case event_end_clip:
        // The hold is not honoured here: this event is the end of that wait, and honouring it
        // could put the go off once more while the clip still plays.
        if (owner)
            owner->go(false);
        waiting = false;
        return;
    case event_retest:
        // Still on its own row (nothing moved the cursor meanwhile): while
        // the condition holds the cue stays here; once it fails the cue
        // waits on the next row, as after a row whose condition failed.
        if (owner && owner->get_pointer() == PosRow) {
            if (condition_met()) {
                fired = true;
                arm_retest();
            } else {
                owner->go_to_row(PosRow + 1, true);
            }
        }
        return;
    default: break;
    }
    if (id >= 0 && id <= 16)
        on_property_changed(id, static_cast<int>(e.kind));
}

void qel_playlistitem::preroll()
{
    if (Type != type_trigger_clip)
        return;
    // Fills the decoder pool of the media before the cue fires; no layer is made, so nothing
    // appears yet.
    if (qel_preloadclip* place = preload())
        if (qel_cached_media* media = place->get_media())
            media->refillDecoderPool();
}

// Drops a pending auto advance or retest. The conditions armed on a clip belong to that clip and
// stay, as does the layer.
void qel_playlistitem::clear_marks()
{
    clear_conditional_callbacks();
    waiting = false;
}

void qel_playlistitem::reset_running()
{
    // The layer is removed before the pointer is dropped, since the track manager needs it to find
    // the layer.
    if (layer && g_trackmanager)
        g_trackmanager->remove_layer(layer.raw());
    layer = nullptr;
    clear_conditional_callbacks();
    auto_start_ms = 0;
}

void qel_playlistitem::hold(bool on)
{
    if (qel_clip* clip = get_clip())
        clip->hold_mode(on);
}

void qel_playlistitem::arm_clip_end()
{
    qel_clip* clip = get_clip();
    if (!clip)
        return;
    // Arms the wait for a held go: the clip plays to its end, less the fade-out, and the event
    // then fires the pointer row.
    clip->add_time_condition(clip_condition(event_end_clip, false), qel_ptr<qel_widget>(this), event_end_clip);
    waiting = true;
}

int qel_playlistitem::get_time_ms()
{
    switch (Type) {
    case type_trigger_clip:
        // Remaining time while the clip plays, otherwise the full duration of the place, so a
        // waiting cue can show its length.
        if (qel_clip* clip = get_clip())
            return static_cast<int>(clip->get_remaining_ms());
        if (qel_preloadclip* place = preload())
            return static_cast<int>(place->get_duration_ms());
        return 0;
    case type_fade_clip:
        // The fade runs over the target time, not over the trigger's fades.
        return FadeTargetTime;
    case type_auto_advance:
        // Started at 5000 with a target time of 1000, a clock of 5400 leaves 600. A start time of
        // 0 means that the timer is not running.
        if (auto_start_ms > 0)
            return auto_start_ms + FadeTargetTime - qel_clock_ms;
        return FadeTargetTime;
    default: return 0;
    }
}
