#include "show/qel_set.h"

#include "core/qel_configstore.h"
#include "core/qel_frameclock.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_log.h"
#include "core/qel_modifier_keys.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_show_globals.h"
#include "show/qel_show_hooks.h"
#include "widgets/qel_undo_history.h"
#include "widgets/qel_widget_globals.h"

#include <algorithm>
#include <cmath>
#include <wx/intl.h>

std::function<qel_replace_answer(int count, int position)> qel_set::ask_replace;
std::function<std::optional<std::string>(const std::string& offered)> qel_set::ask_name;

qel_set::qel_set(int)
    : qel_filesaveable("set", "*.qes", wxGetTranslation("Please Select a Set File").utf8_string())
{
    set_label(wxGetTranslation("set - drag from layermanager to create snapshots").utf8_string());
    scrollbar.set_label(wxGetTranslation("drag to scroll patches").utf8_string());
    scrollbar.set_value(0.0f);
    play_button.set_fixed_play_symbol(true);
    buttons_ = {&first_button, &play_button, &prev_button, &next_button};
    static const char* const names[] = {"/qel/set/first", "/qel/set/play", "/qel/set/prev", "/qel/set/next"};
    if (g_widgetreg) {
        const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
        for (size_t i = 0; i < buttons_.size(); ++i) {
            buttons_[i]->set_receiver(self, static_cast<int>(i));
            buttons_[i]->set_name(names[i]);
        }
    }
}

qel_set::~qel_set()
{
    if (g_set == this)
        g_set = nullptr;
    // The last first, as the set clears.
    while (!patches_.empty())
        patches_.pop_back();
}

void qel_set::mark_title(bool saved) const
{
    if (const auto& update = qel_show_room_hooks().update_title)
        update(saved);
}

// --- Transport ---------------------------------------------------------------------------

void qel_set::go_first()
{
    make_current(get_patch(0).raw());
    position_ = -1;
    for (auto& patch : patches_)
        patch->open_media();
}

void qel_set::step_next()
{
    position_ = std::min(position_ == none ? 0 : position_ + 1, patch_count() - 1);
    if (qel_patch* patch = get_patch(position_).raw())
        make_current(patch);
}

void qel_set::step_prev()
{
    position_ = std::max(position_ - 1, 0);
    if (qel_patch* patch = get_patch(position_).raw())
        make_current(patch);
}

void qel_set::play_next()
{
    position_ = std::min(position_ == none ? 0 : position_ + 1, patch_count() - 1);
    qel_patch* patch = get_patch(position_).raw();
    if (!patch)
        return;
    make_current(patch);
    // A show may run with no track at all: then there is nowhere to play to.
    if (!g_trackmanager || g_trackmanager->get_track_count() <= 0)
        return;
    if (!patch->keeps_running()) {
        const int count = g_trackmanager->get_track_count();
        g_trackmanager->set_active_track(static_cast<unsigned>((g_trackmanager->get_active_track_index() + 1) % count));
    }
    g_trackmanager->load_patch(patch, g_trackmanager->get_active_track().raw());
}

// --- Control inputs ------------------------------------------------------------------------

void qel_set::set_value(float v)
{
    selection_time_ = qel_clock_ms.load();
    if (v < 1.0f) {
        selection_index_ = std::max(static_cast<int>(std::trunc(v * 128.0f - 1.0f)), 0);
        qel_configref config;
        selection_delay_ = config->get_int(delay_path, delay_key, delay_default);
    } else {
        selection_index_ = static_cast<int>(std::min(std::trunc(v), 2147483520.0f));
        selection_delay_ = 0;
    }
    const int count = patch_count();
    if (count > 0)
        scrollbar.set_value(static_cast<float>(selection_index_) / static_cast<float>(count));
    else
        scrollbar.set_value(selection_index_ == 0 ? 0.0f : 1.0f);
    qel_widget::set_value(v);
}

bool qel_set::handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text)
{
    if (args.empty()) {
        set_value(0.0f);
        return true;
    }
    const size_t at = text.empty() ? 0 : 1;
    if (at >= args.size())
        return false;
    const qel_osc_argument& a = args[at];
    float n = 0.0f;
    if (a.type == 'f')
        n = a.f;
    else if (a.type == 'i')
        n = static_cast<float>(a.i);
    else
        return false;
    // A 1-based patch number; a float below 2 still reads as a normalised
    // value, as controllers that send 0..1 expect.
    set_value(std::max(n - 1.0f, 0.0f));
    return true;
}

void qel_set::handle_io_event(int, int keyB, float, int, int)
{
    {
        qel_configref config;
        if (config->get_int(optimus_path, optimus_key, 0) != 1)
            return;
    }
    switch (keyB) {
    case 1:
        go_first();
        break;
    case 2:
        play_next();
        break;
    case 3:
        step_next();
        break;
    default:
        break;
    }
}

void qel_set::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.kind) != 1)
        return;
    switch (static_cast<int>(e.sender_id)) {
    case report_first:
        go_first();
        break;
    case report_play:
        play_next();
        break;
    case report_prev:
        step_prev();
        break;
    case report_next:
        step_next();
        break;
    default:
        break;
    }
}

void qel_set::process_value_selection()
{
    if (selection_time_ == none || qel_ms_between(selection_time_, qel_clock_ms.load()) <= selection_delay_)
        return;
    selection_time_ = none;
    // The same selection arriving twice in a row (a fader sending its value
    // again) loads once.
    if (selection_index_ == last_selected_index_) {
        last_selected_index_ = none;
        return;
    }
    qel_patch* patch = get_patch(selection_index_).raw();
    if (!patch || !g_trackmanager || g_trackmanager->get_track_count() <= 0)
        return;
    const int chosen = selection_index_;
    g_trackmanager->load_patch(patch, g_trackmanager->get_active_track().raw());
    // Loading makes the patch current, which forgets the last selection:
    // remember it only now.
    last_selected_index_ = chosen;
}

// --- Patches ---------------------------------------------------------------------------

void qel_set::create_patch(int n)
{
    qel_modal_scope modal;
    auto patch = std::make_unique<qel_patch>();
    if (g_trackmanager && n > 0) {
        qel_gl_scope gl;
        g_trackmanager->store_tracks_in_patch(patch.get(), n);
    }
    if (get_current_patch()) {
        const qel_replace_answer answer =
            ask_replace ? ask_replace(patch_count(), position_) : qel_replace_answer{true, false, 0};
        if (!answer.ok)
            return;
        if (answer.replace) {
            qel_patch* target = get_patch(answer.number).raw();
            if (!target)
                return;
            patch->copy_settings_from(*target);
            // One change, one undo state: the list as it stood before. The
            // new patch takes the target's place at once; the target leaves
            // the list now and is destroyed at the next draw.
            push_undo_state();
            qel_patch* made = patch.get();
            // The new patch stands for the old one: were the old one on the
            // tracks, the new one is now (it holds what they show), on the
            // track it was taken on, which need not be the one the old one
            // was played onto.
            const unsigned lineage = lineage_of(target);
            if (n > 0 && g_trackmanager && lineage == on_tracks_.lineage) {
                if (!qel_undo_history::is_stepping() && !undo_states_.empty()) {
                    undo_states_.back().track_lineage = lineage;
                    undo_states_.back().track = on_tracks_track_;
                }
                on_tracks_track_ = g_trackmanager->get_active_track_index();
            }
            join_lineage(made, lineage);
            const auto at = patches_.begin() + index_of_patch(target);
            replaced_.push_back(std::move(*at));
            *at = std::move(patch);
            make_current(made);
            renumber_patches();
            return;
        }
    }
    const std::string offered = wxGetTranslation(std::to_string(patch_count())).utf8_string();
    // Cancel makes no patch; an empty name makes one that shows its number.
    const std::optional<std::string> name = ask_name ? ask_name(offered) : offered;
    if (!name)
        return;
    patch->title.set_text(*name);
    add_patch(std::move(patch));
}

int qel_set::track_count_for_modifiers(bool shift, bool ctrl)
{
    if (ctrl)
        return shift ? 3 : 0;
    return shift ? 2 : 1;
}

void qel_set::create_patch_from_drop()
{
    create_patch(track_count_for_modifiers(qel_shift_held(), qel_ctrl_held()));
}

void qel_set::highlight_patch(qel_patch* patch)
{
    highlighted_ = patch && index_of_patch(patch) >= 0 ? qel_ptr<qel_patch>(patch) : qel_ptr<qel_patch>();
}

void qel_set::destroy_all_patches()
{
    while (!patches_.empty())
        patches_.pop_back();
}

void qel_set::clear()
{
    destroy_all_patches();
    // A new set starts without the routes the tracks' faders had.
    if (g_trackmanager)
        g_trackmanager->drop_fader_routes();
    mark_title(false);
}

// --- The patch list ----------------------------------------------------------------------

qel_ptr<qel_patch> qel_set::get_patch(int index) const
{
    if (index < 0 || index >= patch_count())
        return {};
    return qel_ptr<qel_patch>(patches_[static_cast<size_t>(index)].get());
}

void qel_set::add_patch(std::unique_ptr<qel_patch> patch)
{
    if (!patch)
        return;
    patches_.push_back(std::move(patch));
    renumber_patches();
}

int qel_set::index_of_patch(const qel_patch* patch) const
{
    const auto at = std::find_if(patches_.begin(), patches_.end(), [&](const auto& p) { return p.get() == patch; });
    return at == patches_.end() ? -1 : static_cast<int>(at - patches_.begin());
}

void qel_set::set_current_patch(qel_patch* patch, int track)
{
    make_current(patch);
    on_tracks_ = current_patch_;
    on_tracks_track_ = patch ? track : none;
}

void qel_set::make_current(qel_patch* patch)
{
    if (const int index = index_of_patch(patch); index >= 0)
        position_ = index;
    // Another patch became current (by the buttons, a drop, a value
    // selection): asking again for the patch selected before must load it.
    if (patch != get_current_patch().raw())
        last_selected_index_ = none;
    current_patch_ = know(patch);
}

// --- Lineages -------------------------------------------------------------------------

unsigned qel_set::lineage_of(qel_patch* patch)
{
    for (const known_patch& k : lineages_)
        if (k.patch.raw() == patch)
            return k.lineage;
    join_lineage(patch, 0);
    return lineages_.back().lineage;
}

void qel_set::join_lineage(qel_patch* patch, unsigned lineage)
{
    if (lineage == 0)
        lineage = ++last_lineage_;
    // One patch to a lineage and one lineage to a patch: the patch that
    // stood for it before stands for nothing any more.
    lineages_.erase(std::remove_if(lineages_.begin(), lineages_.end(),
                                   [&](const known_patch& k) {
                                       return !k.patch || k.patch.raw() == patch || k.lineage == lineage;
                                   }),
                    lineages_.end());
    lineages_.push_back({qel_ptr<qel_patch>(patch), lineage});
}

qel_set::known_patch qel_set::know(qel_patch* patch)
{
    if (!patch)
        return {};
    return {qel_ptr<qel_patch>(patch), index_of_patch(patch) >= 0 ? lineage_of(patch) : 0};
}

qel_ptr<qel_patch> qel_set::find(const known_patch& known) const
{
    if (known.lineage == 0)
        return known.patch;
    for (const known_patch& k : lineages_)
        if (k.lineage == known.lineage && k.patch && index_of_patch(k.patch.raw()) >= 0)
            return k.patch;
    return {};
}

void qel_set::move_patch_before(qel_patch* patch, qel_patch* other)
{
    if (!patch || !other || patch == other)
        return;
    const int from = index_of_patch(patch);
    const int to = index_of_patch(other);
    // Only the set's own patches move (it owns them through the list).
    if (from < 0 || to < 0)
        return;
    push_undo_state();
    std::unique_ptr<qel_patch> moved = std::move(patches_[static_cast<size_t>(from)]);
    patches_.erase(patches_.begin() + from);
    const size_t at = std::min(static_cast<size_t>(to), patches_.size());
    patches_.insert(patches_.begin() + static_cast<long>(at), std::move(moved));
    renumber_patches();
}

void qel_set::delete_patch_later(qel_patch* patch)
{
    if (patch)
        deletion_queue_.emplace_back(patch);
}

void qel_set::run_deletions()
{
    // Replaced patches left the list (and the undo history) when they were
    // replaced; only their widgets go now.
    replaced_.clear();
    if (deletion_queue_.empty())
        return;
    push_undo_state();
    while (!deletion_queue_.empty()) {
        qel_patch* patch = deletion_queue_.back().raw();
        deletion_queue_.pop_back();
        if (const int index = patch ? index_of_patch(patch) : -1; index >= 0)
            patches_.erase(patches_.begin() + index);
        renumber_patches();
    }
}

void qel_set::renumber_patches()
{
    for (size_t i = 0; i < patches_.size(); ++i)
        patches_[i]->set_number(static_cast<int>(i));
    mark_title(false);
}

// --- Undo ---------------------------------------------------------------------------------

TiXmlDocument qel_set::get_state()
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlElement(root_name));
    for (auto& patch : patches_)
        patch->store_settings(doc);
    return doc;
}

qel_set::list_state qel_set::take_state()
{
    list_state state{get_state(), {}};
    for (auto& patch : patches_)
        state.lineages.push_back(lineage_of(patch.get()));
    return state;
}

void qel_set::set_state(TiXmlDocument state)
{
    apply_undo_state({std::move(state), {}});
}

void qel_set::apply_undo_state(const list_state& state)
{
    const TiXmlElement* root = state.doc.FirstChildElement(root_name);
    if (!root)
        return;
    qel_gl_scope gl;
    destroy_all_patches();
    size_t i = 0;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement(), ++i) {
        auto patch = std::make_unique<qel_patch>();
        patch->load(*e);
        // Built again, the patch stands for the one the state was taken of.
        join_lineage(patch.get(), i < state.lineages.size() ? state.lineages[i] : 0);
        patches_.push_back(std::move(patch));
    }
    if (state.track_lineage != 0 && state.track_lineage == on_tracks_.lineage)
        on_tracks_track_ = state.track;
    renumber_patches();
}

void qel_set::record_in_history()
{
    if (!g_widgetreg)
        return;
    const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
    // The global history takes a widget's first record as its starting
    // point, not as a change; the set's first record already is one.
    if (!in_history_) {
        qel_undo_history::record(self);
        in_history_ = true;
    }
    qel_undo_history::record(self);
}

void qel_set::push_undo_state()
{
    if (qel_undo_history::is_stepping())
        return;
    undo_states_.push_back(take_state());
    while (static_cast<int>(undo_states_.size()) > qel_undo_limit)
        undo_states_.pop_front();
    redo_states_.clear();
    record_in_history();
}

void qel_set::undo()
{
    step_state(undo_states_, redo_states_);
}

void qel_set::redo()
{
    step_state(redo_states_, undo_states_);
}

void qel_set::step_state(std::deque<list_state>& from, std::deque<list_state>& to)
{
    if (from.empty())
        return;
    const list_state state = from.back();
    from.pop_back();
    // The way back holds the track the step takes away, for the same lineage.
    list_state back = take_state();
    back.track_lineage = state.track_lineage;
    back.track = on_tracks_track_;
    to.push_back(std::move(back));
    apply_undo_state(state);
}
