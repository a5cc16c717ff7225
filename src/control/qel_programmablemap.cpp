/*
 * Builds a widget that holds a keyboard keymap and a MIDI keymap and lets a selector choose
 * between them. The constructor fills keymaps_ and map_names_ in step, so a selector row is also
 * the index of its keymap, and on_child_changed stores the chosen row in current_.
 */
#include "control/qel_programmablemap.h"

#include "control/qel_keymap.h"
#include "control/qel_mapfacet.h"
#include "core/qel_helpers.h"

#include <wx/intl.h>

std::function<bool()> qel_programmablemap::preload_tab_shown;
std::function<qel_rect()> qel_programmablemap::editor_box;

namespace {
std::string translated(const char* text)
{
    return wxGetTranslation(text).ToStdString();
}
}

qel_programmablemap::qel_programmablemap(const std::string& skin_folder)
{
    const std::string folder = skin_folder.empty() ? qel_app_path("./skin/") : skin_folder;
    keymaps_.push_back(std::make_unique<qel_keymap>("keyboardmap", folder));
    map_names_.push_back(translated("Keyboard"));
    keymaps_.push_back(std::make_unique<qel_keymap>("midimap", folder));
    map_names_.push_back(translated("Midi"));

    expand_toggle_.set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    selector_.set_bbox(0.0f, 0.0f, 5.0f, 1.0f);
    selector_.set_elements(&map_names_);
    selector_.set_row_count(static_cast<int>(map_names_.size()));
    selector_.set_selection(0);
    selector_.set_receiver(qel_ptr<qel_widget>(this), 0);
    set_label("Drag-Drop IO Programming Map");
    qel_mapfacet::install_linker();
}

qel_programmablemap::~qel_programmablemap() = default;

void qel_programmablemap::on_child_changed(const qel_value_event& e)
{
    if (e.sender_id != 0.0f || e.kind != 1.0f)
        return;
    const int chosen = selector_.get_selection();
    // A selection out of range leaves current_ as it was. The sign is tested first because the
    // cast would turn -1 into a huge index.
    if (chosen >= 0 && static_cast<size_t>(chosen) < keymaps_.size())
        current_ = chosen;
}
