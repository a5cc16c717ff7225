// The property panel every playlist cell shares: one set of controls for the
// whole program, made by the first cell and destroyed with the last. The
// selected cell binds them to itself; each control then reports its edits
// to that cell with its own report id (the id_ numbers below). Main thread
// only.
#pragma once
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_texturedbutton.h"

#include <cstdint>
#include <string>
#include <vector>

struct qel_playlistitem_controls {
    enum report_id : int {
        id_preload = 0,
        id_play_mode = 1,
        id_trigger_mode = 2,
        id_fade_in = 3,
        id_fade_out = 4,
        id_repeat = 5,
        id_clear_on_end = 6,
        id_io_command = 7,
        id_keystone_file = 8,
        id_clear_keystone = 9,
        id_fade_target_time = 10,
        id_fade_target_value = 11,
        id_date = 12,
        id_time = 13,
        id_switch = 14,
        id_backforth = 15,
        id_jump = 16,
    };
    static constexpr const char* keystone_wildcard = "Keystone files (*.qelkeystone2)|*.qelkeystone2";

    // max_fade and fade_step bound the three time fields.
    qel_playlistitem_controls(int max_fade, int fade_step);

    qel_intcontrol preload{true};
    qel_choice2 play_mode;
    qel_choice2 trigger_mode;
    qel_intcontrol fade_in{false};
    qel_intcontrol fade_out{false};
    qel_intcontrol repeat{false};
    qel_choice clear_on_end;
    qel_editabletextbutton io_command;
    qel_filenamebutton keystone_file{keystone_wildcard};
    qel_deletebutton clear_keystone;
    qel_intcontrol fade_target_time{false};
    qel_slider_ext fade_target_value;
    qel_textbutton date_text;
    qel_textbutton time_text;
    qel_choice2 switch_choice;
    qel_choice2 backforth_choice;
    qel_intcontrol jump{true};
    // Every panel text is drawn through this unlit button.
    qel_textbutton label;
    // The trigger panel's preview of the preload clip.
    qel_texturedbutton preview;

    // The four lists the drop-downs show (the condition words translated).
    std::vector<std::string> play_modes;
    std::vector<std::string> trigger_modes;
    std::vector<std::string> switch_words;
    std::vector<std::string> backforth_words;

    // The controls in the order the cell binds them, with their ids.
    std::vector<std::pair<qel_widget*, int>> in_binding_order();
};

// The shared controls while any cell lives; null before the first cell and
// after the last.
qel_playlistitem_controls* qel_playlistitem_shared_controls();

// How the panel writes a date (local time, "%x") and a time of day
// (hours:minutes:seconds).
std::string qel_playlistitem_date_text(int64_t ms_since_1970);
std::string qel_playlistitem_time_text(int64_t ms_after_midnight);
