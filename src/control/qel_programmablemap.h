// The on-screen controller map ("Drag-Drop IO Programming Map"): a picture
// of the computer keyboard or of a MIDI control surface whose controls are
// live facets, chosen in a selector and shown over the editor panel while
// the editor shows its preload tab. Collapsed it is a thin strip; expanded
// it shows the picture and its facets.
//
// A top-level widget made once at start-up after the IO devices (its facets
// bind to them), drawn last; main thread only, GL current while it is made.
#pragma once
#include "core/qel_rect.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class qel_keymap;

class qel_programmablemap : public qel_widget {
public:
    // skin_folder with its trailing separator; empty means the program's
    // "skin" folder. Loads "keyboardmap" and "midimap" from it.
    explicit qel_programmablemap(const std::string& skin_folder = "");
    ~qel_programmablemap() override;

    int get_type() override { return qel_type_programmablemap; }
    // Nothing unless the editor shows its preload tab.
    void draw() override;
    // The map's draw outlines itself.
    void draw_outline() override {}
    // The selector released on an entry shows that map.
    void on_child_changed(const qel_value_event& e) override;

    // What the map needs of the editor panel, installed by the start-up
    // owner: whether its preload tab shows (empty: never) and its box.
    static std::function<bool()> preload_tab_shown;
    static std::function<qel_rect()> editor_box;

    size_t keymap_count() const { return keymaps_.size(); }
    qel_keymap& keymap(size_t index) { return *keymaps_.at(index); }
    int current_map() const { return current_; }
    bool is_expanded() { return expand_toggle_.get_value() > 0.5f; }
    qel_choice2& selector() { return selector_; }
    qel_openpanelchoice& expand_toggle() { return expand_toggle_; }

private:
    void draw_picture();

    qel_choice2 selector_;
    qel_openpanelchoice expand_toggle_;
    std::vector<std::string> map_names_;
    std::vector<std::unique_ptr<qel_keymap>> keymaps_;
    int current_ = 0;
};
