/*
 * Drives a list of cue containers, one of which is current, from buttons, control input and time
 * code. Buttons and containers report to on_child_changed, which sorts the events and calls the
 * transport methods; these move the current container's row pointer, start or stop items and
 * refresh the cue texts. Time code and rewind requests are only stored on arrival, and update()
 * acts on them later. Loading a file or filling from the preload wizard changes the containers and
 * ends in rewind(), so that pointer, texts and time code start afresh.
 */
#include "show/qel_playlist.h"

#include "control/qel_control_globals.h"
#include "control/qel_iotimer.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "show/qel_dialog_preload2playlist.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"
#include "show/qel_grid_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>
#include <wx/textdlg.h>

namespace playlist_grid = qel_playlist_grid_settings;
namespace preload_grid = qel_preload_grid_settings;

namespace {

std::optional<std::string> ask_cue_with_dialog()
{
    wxTextEntryDialog dialog(nullptr, wxGetTranslation("Enter row number or name"), wxGetTranslation("Go to cue"),
                             wxString(), wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetValue().utf8_string();
}

// With no places both ranges shrink to 1..1, so the operator can still answer 1;
// create_from_preloads() then cuts the amount to 0. The amount's range is set before its value, so
// that a large value is not held to the control's former limit.
std::optional<qel_preload_wizard_answer> ask_wizard_with_dialog(int places, int amount)
{
    qel_dialog_preload2playlist dialog(nullptr, wxID_ANY, wxGetTranslation("Preload to Playlist"));
    dialog.start_preload->SetRange(1, std::max(places, 1));
    dialog.amount->SetRange(1, std::max(places, 1));
    dialog.amount->SetValue(amount);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.answer();
}

// A negative setting counts as 0, so the product is never below 0. With the defaults it is 5 * 3 =
// 15 places.
int default_place_count()
{
    // The bank's grid as the editor builds it.
    qel_configref config;
    return std::max(config->get_int(preload_grid::path, preload_grid::rows_key, preload_grid::rows_default), 0) *
           std::max(config->get_int(preload_grid::path, preload_grid::cols_key, preload_grid::cols_default), 0);
}
}  // namespace

std::function<std::optional<std::string>()> qel_playlist::ask_cue = ask_cue_with_dialog;
std::function<std::optional<qel_preload_wizard_answer>(int, int)> qel_playlist::ask_preload_wizard =
    ask_wizard_with_dialog;
std::function<int()> qel_playlist::preload_place_count = default_place_count;
// Starts empty. Until it is set, create_from_preloads() counts no filled places and offers 0 as
// the amount.
std::function<bool(int)> qel_playlist::preload_place_has_media;
std::function<void()> qel_playlist::show_tab;

std::string qel_format_time_span(long long ms)
{
    const bool negative = ms < 0;
    // Adding 1 before the negation and again after it keeps the smallest long long from
    // overflowing. For -3725000 this gives 3724999 + 1 = 3725000, shown as "-01:02:05". Hours are
    // not wrapped at a day: 90000000 ms is "25:00:00".
    const unsigned long long a = negative ? static_cast<unsigned long long>(-(ms + 1)) + 1 : static_cast<unsigned long long>(ms);
    const unsigned long long seconds = a / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu", negative ? "-" : "", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// --- GoToCue ---------------------------------------------------------------------------

void qel_gotocue_button::set_value(float v)
{
    qel_widget::set_value(v);
    // Kind 4 marks the value as a cue number, which the playlist goes to and starts at once. An
    // event of kind 1 under the same id makes it ask the operator for a cue instead.
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), v, 0.0f, 4.0f});
}

// A number from outside is the cue to go to: it reaches the playlist once,
// through set_value, and no second report follows.
bool qel_gotocue_button::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    // A message without arguments counts as cue number 1.
    if (args.empty()) {
        set_value(1.0f);
        return true;
    }
    float v = 0.0f;
    // An argument that yields no number changes nothing and sends no report.
    if (!qel_osc_value_argument(args, text, v))
        return false;
    set_value(v);
    return true;
}

// --- Construction ------------------------------------------------------------------------

qel_playlist::qel_playlist()
    : qel_filesaveable("playlist", "*.qelplaylist", wxGetTranslation("Please Select a Playlist").utf8_string())
{
    if (g_widgetreg)
        g_widgetreg->add_to_update_set(qel_ptr<qel_widget>(static_cast<qel_widget*>(this)));
    go_to_cue_button.font_size = 14;
    go_to_cue_button.set_bbox(0.0f, 0.0f, 3.0f, 2.0f);
    for (qel_textbutton* t : {&current_time_text, &next_time_text}) {
        t->font_size = 16;
        t->set_bbox(0.0f, 0.0f, 8.8f, 1.5f);
        t->set_text("00:00:00");
    }
    for (qel_textbutton* t : {&current_name_text, &next_name_text}) {
        t->font_size = 14;
        t->set_bbox(0.0f, 0.0f, 13.3f, 2.0f);
        t->set_text(wxGetTranslation("(no clip)").utf8_string());
    }
    item_panel.set_bbox(0.0f, 0.0f, panel_width, panel_height);
    item_panel.store_default_size();
    item_panel.lock_x = true;
    item_panel.lock_y = true;
    play_button.set_fixed_play_symbol(true);

    // One container exists from the start, so index 0 is usable at once. It has to come before the
    // scroll bars, which take their lengths from it.
    qel_playlistcontainer* first = add_container();
    vertical_scrollbar.set_bbox(0.0f, 0.0f, 1.0f, first->get_height());
    vertical_scrollbar.set_value(1.0f);
    // Drawn as a vertical track, the 28.5 x 1 bar would round its ends
    // with discs of half its width and bury the item panel under them.
    horizontal_scrollbar.set_horizontal(true);
    horizontal_scrollbar.set_bbox(0.0f, 0.0f, first->get_width(), 1.0f);
    horizontal_scrollbar.set_value(0.0f);
    current_index_ = 0;
    incoming_timecode_ = no_timecode;
    last_timecode_ = no_timecode;

    struct wiring {
        qel_iconbutton* button;
        const char* name;
        int id;
    };
    // The id given here comes back as sender_id in on_child_changed, where the switch picks the
    // action; the name is the one the button is known by as a child.
    const wiring transport[] = {
        {&step_first_button, "GoToStart", report_first}, {&step_prev_button, "GoToPrev", report_prev},
        {&play_button, "Play", report_play},             {&skip_to_next_button, "SkipToNext", report_skip},
        {&pause_button, "Pause", report_pause},          {&step_next_button, "GoToNext", report_next},
    };
    const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
    for (const wiring& w : transport) {
        w.button->set_receiver(self, w.id);
        add_child(w.name, w.button);
        w.button->set_bbox(0.0f, 0.0f, 1.95f, 1.5f);
        transport_buttons_.push_back(w.button);
    }
    // Wired apart from the table because it has its own box, set above, and does not belong in
    // transport_buttons_.
    go_to_cue_button.set_receiver(self, report_gotocue);
    add_child("GoToCue", &go_to_cue_button);
    // The cue number shows in the button; its label is only its name.
    go_to_cue_button.clear_text();
}

qel_playlist::~qel_playlist()
{
    // The containers were built with a pointer to this playlist, so they go first, while its
    // buttons and texts still exist.
    remove_containers();
}

// --- Containers ----------------------------------------------------------------------------

qel_playlistcontainer* qel_playlist::add_container()
{
    auto container = std::make_unique<qel_playlistcontainer>(this);
    qel_playlistcontainer* raw = container.get();
    containers_.push_back(std::move(container));
    // Comes after the push, so that the count less one is the container's own index: the third one
    // reports as 2. on_child_changed uses that id to make it current.
    raw->set_receiver(qel_ptr<qel_widget>(static_cast<qel_widget*>(this)), container_count() - 1);
    return raw;
}

// Leaves current_index_ as it was; a caller that fills the list again has to set it, as
// load_file() does.
void qel_playlist::remove_containers()
{
    while (!containers_.empty())
        containers_.pop_back();
}

qel_playlistcontainer* qel_playlist::container(int i) const
{
    return i >= 0 && i < container_count() ? containers_[static_cast<size_t>(i)].get() : nullptr;
}

qel_playlistcontainer* qel_playlist::current_container() const
{
    return valid_index() ? containers_[static_cast<size_t>(current_index_)].get() : nullptr;
}

// Applies the configured grid to every container, 3 columns by 20 rows when nothing is stored.
void qel_playlist::clear()
{
    qel_configref config;
    const int cols = config->get_int(playlist_grid::path, playlist_grid::cols_key, playlist_grid::cols_default);
    const int rows = config->get_int(playlist_grid::path, playlist_grid::rows_key, playlist_grid::rows_default);
    for (auto& c : containers_)
        c->set_grid(cols, rows);
}

void qel_playlist::select_container(int i)
{
    // An index out of range selects the first container; it is not refused.
    current_index_ = i >= 0 && i < container_count() ? i : 0;
}

int qel_playlist::current_cue_time()
{
    qel_playlistcontainer* c = current_container();
    return c ? c->cue_time() : 0;
}

// --- Transport -----------------------------------------------------------------------------

void qel_playlist::rewind()
{
    if (containers_.empty())
        return;
    // Makes the first container current and resets only that one, while the priming at the end
    // covers all. The reset comes before the texts, which are read from the row pointer.
    current_index_ = 0;
    containers_[0]->reset();
    update_cue_texts();
    vertical_scrollbar.set_value(1.0f);
    {
        // Both codes have to go. A kept last_timecode_ would make update() refuse a show that
        // starts again at lower times, and a kept incoming code would be accepted and applied
        // again in the next update(). Only the incoming one is shared through the mutex.
        std::lock_guard<std::mutex> lock(timecode_mutex_);
        incoming_timecode_ = no_timecode;
    }
    last_timecode_ = no_timecode;
    prime_all();
}

void qel_playlist::update_cue_texts()
{
    qel_playlistcontainer* c = current_container();
    if (!c)
        return;
    // The pointer names the next row, and the row before it is the current one: at pointer 3 the
    // texts show row 2 as current and row 3 as next. No pointer counts as 0, which makes the
    // current row -1. Where cell() gives no item, name and time are both cleared.
    const int p = c->get_pointer() == qel_playlistcontainer::none ? 0 : c->get_pointer();
    auto show = [c](int row, qel_textbutton& name, qel_textbutton& time) {
        if (const qel_ptr<qel_playlistitem> item = c->cell(0, row)) {
            name.set_text(c->row_name(row));
            time.set_text(qel_format_time_span(item->get_time_ms()));
        } else {
            name.clear_text();
            time.clear_text();
        }
    };
    show(p - 1, current_name_text, current_time_text);
    show(p, next_name_text, next_time_text);
}

void qel_playlist::show_clock_texts(qel_playlistcontainer* current)
{
    // During a warp both time fields belong to the simulated date and time. The early return keeps
    // the cue time below from overwriting the date.
    if (g_iotimer && g_iotimer->is_warping()) {
        current_time_text.set_text(g_iotimer->warp_date_text());
        next_time_text.set_text(g_iotimer->warp_time_text());
        showing_warp_ = true;
        return;
    }
    if (showing_warp_) {
        // The warp has ended (stopped from the menu, or at its limit): its
        // last simulated time would stand there frozen, passing for the
        // clock, until the next cue. The cue texts come back at once.
        showing_warp_ = false;
        current_time_text.clear_text();
        next_time_text.clear_text();
        update_cue_texts();
    }
    if (current) {
        const int ms = current->cue_time();
        // At 0 or less the field keeps what update_cue_texts() put there.
        if (ms > 0)
            current_time_text.set_text(qel_format_time_span(ms));
    }
}

void qel_playlist::stop_all()
{
    // The flag is cleared together with the button. If it stayed set, the next press of Pause
    // would pass false to pause_running() and pause nothing.
    paused_ = false;
    pause_button.set_paused(false);
    for (auto& c : containers_)
        c->stop_items();
}

void qel_playlist::prime_all()
{
    for (auto& c : containers_)
        c->prime_items();
}

void qel_playlist::play()
{
    if (qel_playlistcontainer* c = current_container())
        c->go(true);
}

void qel_playlist::toggle_pause()
{
    // The container gets the new state before the flag takes it: with paused_ false it is told
    // true, and then the flag becomes true.
    if (qel_playlistcontainer* c = current_container())
        c->pause_running(!paused_);
    paused_ = !paused_;
}

void qel_playlist::step_back()
{
    qel_playlistcontainer* c = current_container();
    // At row 0 the pointer stays, but the texts are still refreshed and all containers primed.
    if (c && c->get_pointer() > 0)
        c->step_back();
    update_cue_texts();
    prime_all();
}

void qel_playlist::step_forward()
{
    qel_playlistcontainer* c = current_container();
    // The pointer may move one past the last row: with 20 rows it still steps from 19, but not
    // from 20. No priming happens here, unlike in step_back(); the Next button's branch does it
    // beforehand.
    if (c && c->get_pointer() < c->row_count())
        c->step_next();
    play_button.set_running(false);
    pause_button.set_paused(false);
    update_cue_texts();
}

void qel_playlist::go_to_previous()
{
    play_button.set_running(false);
    if (valid_index())
        step_back();
}

void qel_playlist::skip_to_next()
{
    paused_ = false;
    pause_button.set_paused(false);
    // Stopping has to come before go(true), or it could also end the cue just started.
    for (auto& c : containers_)
        c->stop_items();
    if (valid_index()) {
        step_forward();
        current_container()->go(true);
    }
}

void qel_playlist::request_rewind()
{
    // Only leaves a mark, so the widgets are not touched from the caller. Several requests before
    // the next update() lead to one rewind.
    rewind_pending_.store(true);
}

void qel_playlist::set_external_timecode(const std::string& text)
{
    {
        // A newer code replaces one not yet used, and update() checks whether it is valid. The
        // lock covers just the assignment, so logging does not hold up a reader.
        std::lock_guard<std::mutex> lock(timecode_mutex_);
        incoming_timecode_ = text;
    }
    // Time code comes 25 to 30 times a second for as long as the show runs:
    // a line now and then says it arrives, without filling the log.
    qel_log_remote("playlist time code", "playlist: external time code " + text);
}

std::string qel_playlist::external_timecode() const
{
    // Gives a copy of the last code received, even one update() has refused; after a rewind it is
    // no_timecode.
    std::lock_guard<std::mutex> lock(timecode_mutex_);
    return incoming_timecode_;
}

// --- Per frame and input -------------------------------------------------------------------

void qel_playlist::update()
{
    bool accepted = false;
    {
        std::lock_guard<std::mutex> lock(timecode_mutex_);
        // A valid code is taken if no valid one came before or if it is not earlier than the last.
        // The comparison is of text, so it follows time only while valid codes have padded fields
        // of fixed width. An equal code passes too, and the incoming one is not cleared, so each
        // update() applies the latest code again.
        if (!incoming_timecode_.empty() && qel_timecode_is_valid(incoming_timecode_) &&
            (!qel_timecode_is_valid(last_timecode_) ||
             std::strcmp(incoming_timecode_.c_str(), last_timecode_.c_str()) >= 0)) {
            last_timecode_ = incoming_timecode_;
            accepted = true;
        }
    }
    // Applied outside the lock, so that a sender of time code need not wait for the cues.
    // last_timecode_ is used because the incoming text may have changed since. All containers get
    // it, not only the current one.
    if (accepted)
        for (auto& c : containers_)
            c->apply_timecode(last_timecode_);
    // Comes after the time code, so a rewind asked for in the same frame has the last word. The
    // exchange reads and clears in one step, so a request arriving later is kept for the next
    // update().
    if (rewind_pending_.exchange(false) && valid_index())
        rewind();
    if (go_next_pending_) {
        // Cleared before go(true), so that a mark set while the cue starts is kept for the next
        // update().
        go_next_pending_ = false;
        if (qel_playlistcontainer* c = current_container())
            c->go(true);
    }
}

// Sorts by kind first and then by sender. Under kind 1 the button ids and the container indexes
// share one switch, and the buttons are matched first, so the report ids must stay clear of the
// indexes in use.
void qel_playlist::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (kind == report_changed) {
        update_cue_texts();
        return;
    }
    if (kind == 4 && id == report_gotocue) {
        if (qel_playlistcontainer* c = current_container()) {
            // The fraction is cut off, so 4.7 goes to row 4.
            c->go_to_row(static_cast<int>(e.value), true);
            c->go(true);
        }
        return;
    }
    if (kind != 1)
        return;
    switch (id) {
    case report_first:
        stop_all();
        if (valid_index())
            rewind();
        return;
    case report_prev:
        stop_all();
        go_to_previous();
        return;
    case report_play: play(); return;
    case report_pause: toggle_pause(); return;
    case report_next:
        stop_all();
        prime_all();
        if (valid_index())
            step_forward();
        return;
    case report_skip: skip_to_next(); return;
    case report_gotocue:
        // The modal scope covers only the question. Cancel leaves the pointer alone, and after an
        // answer no go(true) follows here, unlike for a number of kind 4.
        if (valid_index() && ask_cue) {
            std::optional<std::string> answer;
            {
                qel_modal_scope modal;
                answer = ask_cue();
            }
            if (answer)
                current_container()->go_to_named_row(*answer, true);
        }
        return;
    default:
        // Another id is a container's index, and its report makes that container current; an id
        // outside the list is ignored.
        if (id >= 0 && id < container_count())
            current_index_ = id;
        return;
    }
}

void qel_playlist::handle_io_event(int, int keyB, float, int, int)
{
    {
        qel_configref config;
        // Any destination other than 0 means these keys are not for the playlist, so not even its
        // tab is brought up.
        if (config->get_int("/io/optimus", "optimus_destination", 0) != 0)
            return;
    }
    if (show_tab)
        show_tab();
    // 1 steps back, 2 starts the cue and 3 steps forward; another key only shows the tab.
    switch (keyB) {
    case 1:
        play_button.set_running(false);
        if (valid_index())
            step_back();
        break;
    case 2:
        if (qel_playlistcontainer* c = current_container())
            c->go(true);
        break;
    case 3:
        if (valid_index())
            step_forward();
        break;
    default: break;
    }
}

// --- Create from preloads ----------------------------------------------------------------

void qel_playlist::create_from_preloads()
{
    qel_modal_scope modal;
    const int places = preload_place_count ? std::max(preload_place_count(), 0) : 0;
    int filled = 0;
    // Counts the unbroken run of filled places from the first and stops at a gap: media in places
    // 0, 1, 2 and 4 gives 3.
    while (filled < places && preload_place_has_media && preload_place_has_media(filled))
        ++filled;
    if (!ask_preload_wizard)
        return;
    const std::optional<qel_preload_wizard_answer> answer = ask_preload_wizard(places, filled);
    if (!answer)
        return;
    qel_preload_wizard_answer a = *answer;
    // Only the places from the start on exist: the run of cells never
    // names a place past the last.
    a.start_preload = std::max(a.start_preload, 1);
    // With 15 places, a start of 12 and an amount of 10, 15 - 12 + 1 = 4 cells remain. A start of
    // 20 gives -4, which the inner max turns into 0, so the upper bound is never below the lower
    // one that clamp needs.
    a.amount = std::clamp(a.amount, 0, std::max(places - a.start_preload + 1, 0));
    fill_from_wizard(a);
}

void qel_playlist::fill_from_wizard(const qel_preload_wizard_answer& a)
{
    qel_playlistcontainer* c = current_container();
    if (!c)
        return;
    {
        qel_configref config;
        const int cols = config->get_int(playlist_grid::path, playlist_grid::cols_key, playlist_grid::cols_default);
        const int rows = config->get_int(playlist_grid::path, playlist_grid::rows_key, playlist_grid::rows_default);
        // The grid grows when the run is longer than the configured rows: 20 configured and 30
        // asked for gives 30. At least one column is needed, as the cues go into column 0.
        c->set_grid(std::max(1, cols), std::max(rows, a.amount));
    }
    static const char* const trigger_modes[] = {"default", "auto", "manual", "manual, end clip"};
    for (int j = 0; j < a.amount; ++j) {
        const qel_ptr<qel_playlistitem> item = c->cell(0, j);
        if (!item)
            continue;
        item->Type = qel_playlistitem::type_trigger_clip;
        // Row 0 takes the start place and each row below the next one: from start 5, row 2 gets 7.
        item->PreloadIndex = a.start_preload + j;
        item->ClearOnEnd = true;
        item->FadeInTime = a.fade_in_ms;
        item->FadeOutTime = a.fade_out_ms;
        // A loop mode other than "loop" becomes "oneshot", whereas a fade mode outside 0..3 leaves
        // the item's trigger mode as it was.
        item->ClipPlayMode = a.loop_mode == "loop" ? "loop" : "oneshot";
        if (a.fade_mode >= 0 && a.fade_mode < 4)
            item->ClipTriggerMode = trigger_modes[a.fade_mode];
    }
    rewind();
}

// --- The playlist file -------------------------------------------------------------------

bool qel_playlist::save_file(const std::string& file)
{
    std::string problem;
    try {
        TiXmlDocument doc(file);
        TiXmlElement root("qelvaroth_playlist_file");
        root.SetAttribute("QelvarothPlaylistVersion2", 1918);
        for (auto& c : containers_)
            c->save_xml(&root);
        // The document stores a copy of root, so the containers must have written into it before
        // this.
        doc.InsertEndChild(root);
        if (qel_save_document(doc, file, &problem))
            return true;
    } catch (...) {
        problem = "its cues could not be stored";
    }
    qel_report_error(wxGetTranslation("Could not save playlist").utf8_string() + " " + file + ": " + problem);
    return false;
}

std::string qel_playlist::check_file(const std::string& file)
{
    return qel_document_problem(file, "qelvaroth_playlist_file", "not a playlist file");
}

bool qel_playlist::load_file(const std::string& file)
{
    // Read apart first: a file that is no playlist changes nothing.
    auto refuse = [&file](const std::string& reason) {
        qel_report_error("Could not load playlist " + file + ": " + reason);
        return false;
    };
    TiXmlDocument doc;
    std::string problem;
    const qel_load_status status = qel_load_document(doc, file, &problem);
    if (status != qel_load_status::loaded)
        return refuse(problem.empty() ? "not a playlist file" : qel_load_reason(status, problem, "not a playlist file"));
    const TiXmlElement* root = doc.FirstChildElement("qelvaroth_playlist_file");
    if (!root)
        return refuse("not a playlist file");
    std::string failure;
    try {
        qel_gl_scope gl;
        // Rewinds the old containers while they still exist; the rewind further down is for the
        // loaded ones.
        if (valid_index())
            rewind();
        // Read once, so that all containers of this load get the same number.
        const int generation = qel_clock_ms.load();
        // The first matching element decides the layout for the whole file. The loops then take
        // every element that follows it, whatever its name.
        if (const TiXmlElement* first = root->FirstChildElement("QelvarothPlaylistContainerVersion2")) {
            remove_containers();
            for (const TiXmlElement* e = first; e; e = e->NextSiblingElement())
                add_container()->load_xml(e, generation);
        } else if (const TiXmlElement* old = root->FirstChildElement("playlistcontainer")) {
            remove_containers();
            for (const TiXmlElement* e = old; e; e = e->NextSiblingElement())
                add_container()->load_old_layout(e);
        }
        // Set here as well because rewind() is skipped for an empty list, and an index from a
        // longer list could lie past the end.
        current_index_ = 0;
        if (!containers_.empty())
            rewind();
        return true;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (const char* text) {
        // The widget system throws plain text. A null or empty text, like an unknown exception,
        // ends up as "damaged playlist" below.
        failure = text ? text : "";
    } catch (...) {
    }
    return refuse(failure.empty() ? "damaged playlist" : failure);
}
