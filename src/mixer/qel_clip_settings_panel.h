// The clip's settings panel: the widgets of its Media and Effects tabs. Made
// by qel_clip::ensure_panel on first need and owned by the clip. Private to
// the clip's source files. Main thread only.
#pragma once
#include "mixer/qel_clip.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"

#include <array>
#include <memory>
#include <vector>

// Report ids of the settings panel's widgets, as they reach
// qel_clip::on_child_changed.
enum qel_clip_panel_id : int {
    qel_clip_id_first_effect = 10,  // 10..13: effect choice and slot button of slot 0..3
    qel_clip_id_media_tab = 21,
    qel_clip_id_effects_tab = 22,
    qel_clip_id_first_list = 23,  // 23..26: video, live, Flash, pictures
    qel_clip_id_open = 27,
    qel_clip_id_reload = 31,
    qel_clip_id_channel = 34,
    qel_clip_id_volume = 35,
};

constexpr int qel_clip_effect_slots = 4;
constexpr int qel_clip_media_lists = 4;

struct qel_clip::settings_panel {
    settings_panel() : channel(false) {}

    qel_panel panel;
    std::array<qel_choice2, qel_clip_media_lists> media_lists;
    qel_textbutton open_button;
    qel_textbutton reload_button;
    std::array<qel_choice2, qel_clip_effect_slots> effect_choices;
    std::array<qel_textbutton, qel_clip_effect_slots> slot_buttons;
    qel_textbutton media_tab;
    qel_textbutton effects_tab;
    qel_intcontrol channel;
    qel_slider volume;
    // The media information lines; made at the first draw after a media
    // change (built false), dropped at every change.
    std::vector<std::unique_ptr<qel_textbutton>> info_lines;
    bool info_built = false;
};
