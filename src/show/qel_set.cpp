#include "show/qel_set.h"

#include "core/qel_configstore.h"
#include "core/qel_log.h"
#include "core/qel_modifier_keys.h"
#include "mixer/qel_patch.h"

#include <algorithm>
#include <filesystem>
#include <wx/intl.h>
#include <wx/utils.h>

qel_set::qel_set(int)
    : qel_filesaveable("set", "*.qes", wxGetTranslation("Please Select a Set File").utf8_string())
{
    init_view();
}

void qel_set::load_default_set()
{
    qel_configref config;
    int type = config->get_int("/windows/defaultset/", "type", 1);
    std::string path = config->get_string("/windows/defaultset/", "defaultsetpath", "");
    std::string file = type == 1 ? ".lastset.qes" : type == 2 ? path : std::string();
    std::error_code ec;
    if (!file.empty() && std::filesystem::exists(file, ec))
        qel_log_not_built("loading sets");
}

void qel_set::save_last_set()
{
    qel_configref config;
    // Writing an empty ".lastset.qes" would destroy the last real set, so the
    // placeholder only says it did nothing.
    if (config->get_int("/windows/defaultset/", "type", 1) == 1)
        qel_log_not_built("saving the last set");
}

bool qel_set::load_replacing(const std::string&)
{
    qel_log_not_built("loading sets");
    return false;
}

// Nothing writes these files yet: a save asks for no name and says so.
std::string qel_set::save_unavailable() const
{
    return "saving set files is not built yet";
}

bool qel_set::save_file(const std::string&)
{
    qel_log_not_built("set files");
    return false;
}

bool qel_set::load_file(const std::string&)
{
    qel_log_not_built("set files");
    return false;
}

void qel_set::clear()
{
    qel_log_not_built("sets");
}

bool qel_set::load_with_dialog()
{
    qel_log_not_built("set files");
    return false;
}

void qel_set::import()
{
    qel_log_not_built("set files");
}

void qel_set::create_patch(int)
{
    qel_log_not_built("patches");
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

// --- The patch list ----------------------------------------------------------------------

qel_set::~qel_set()
{
    // The last first, as the set clears.
    while (!patches_.empty())
        patches_.pop_back();
}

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

void qel_set::set_current_patch(qel_patch* patch)
{
    if (const int index = index_of_patch(patch); index >= 0)
        position_ = index;
    current_patch_ = patch ? qel_ptr<qel_patch>(patch) : qel_ptr<qel_patch>();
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
}

// --- Transport ----------------------------------------------------------------------------

void qel_set::go_first()
{
    qel_log_not_built("set transport");
}

void qel_set::play_next()
{
    qel_log_not_built("set transport");
}

void qel_set::step_prev()
{
    qel_log_not_built("set transport");
}

void qel_set::step_next()
{
    qel_log_not_built("set transport");
}

void qel_set::process_value_selection() {}
