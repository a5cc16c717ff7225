// The fixed type ids of the widget classes (qel_widget::get_type). They decide
// whether labels are translated, which grabbed widgets show drag feedback and
// how a drag's drop target is chosen (ids above 51 are drawn under the mouse
// while dragged). No class uses 2, 18, 25 or 52.
#pragma once

enum qel_widget_type : int {
    qel_type_button = 1,
    qel_type_slider = 3,
    qel_type_linksunten = 4,
    qel_type_layermanager = 5,
    qel_type_layer = 6,
    qel_type_render = 7,
    qel_type_patch = 8,
    qel_type_set = 9,
    qel_type_editor = 10,
    qel_type_track = 11,
    qel_type_choice = 12,
    qel_type_trackmanager = 13,
    qel_type_preloadclip = 14,
    qel_type_preloadbutton = 15,
    qel_type_layerpreviewbutton = 16,
    qel_type_programmablemap = 17,
    qel_type_mapfacet = 19,
    qel_type_spinctrl = 20,
    qel_type_choice2 = 21,
    qel_type_scrollbar = 22,
    qel_type_panel = 23,
    qel_type_playlist = 24,
    qel_type_playlistcontainer = 26,
    qel_type_playlistitem = 27,
    qel_type_intcontrol = 28,
    qel_type_keystone2 = 30,
    qel_type_keystone2pivot = 31,
    qel_type_keystone2pivotcontrol = 32,
    qel_type_keystone2element = 33,
    qel_type_keystone2elementcontrol = 34,
    qel_type_bitmask = 37,
    qel_type_animationcontroller = 40,
    qel_type_splinecontrol = 41,
    qel_type_pivot = 53,
    qel_type_route = 54,
    qel_type_clip = 55,
    qel_type_colorpicker = 35,
    qel_type_colormatrix = 36,
    qel_type_commandreceiver = 38,
    qel_type_navigator = 39,
    qel_type_zoompanctrl = 44,
    qel_type_sequencer = 45,
    qel_type_timeline = 46,
    qel_type_timelinesection = 47,
    qel_type_timeline_navigator = 48,
    qel_type_patchreceiving_textbutton = 49,
    qel_type_sequence_container = 50,
    qel_type_sequence = 51,
};

// Grabbed widgets of these types are drawn under the mouse while dragged.
constexpr int qel_type_drawn_while_dragged_above = 51;
