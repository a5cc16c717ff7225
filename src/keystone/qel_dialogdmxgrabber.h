// The fixture layout dialog of a DMX grabber: the pixel matrix, the start
// channel and the channels each pixel has before and after its red, green
// and blue, with a grid of one universe (16 x 32 cells) previewing where the
// channels fall. It loads and saves fixture files through qel_fixturesaver.
// In Art-Net mode only the start universe is editable.
//
// The layout rules are plain functions below, so they can be checked
// without a screen; the dialog only moves numbers between them and its
// controls. Main thread only; built, run modally and destroyed by the
// grabber's "Define Fixture".
#pragma once
#include "core/qel_filesaveable.h"

#include <array>
#include <functional>
#include <string>
#include <wx/dialog.h>

class qel_dmx_fixture;
class wxButton;
class wxGrid;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticBox;
class wxStaticText;

// The few numbers the dialog edits.
struct qel_fixture_layout {
    int size_x = 0;
    int size_y = 0;
    int start = 0;   // 0-based channel (universe in Art-Net mode)
    int before = 0;  // channels before red, green, blue
    int after = 0;   // channels after them
};

// The layout a fixture describes: its matrix size and start, and the
// channels of its first sub-fixture counted as "before" until the first
// colour channel (non-zero ValueType) and "after" from then on. False, with
// `out` untouched, for a fixture without sub-fixtures.
bool qel_fixture_layout_of(const qel_dmx_fixture& fixture, qel_fixture_layout& out);
// Replaces the fixture's matrix and sub-fixtures with size_x x size_y
// sub-fixtures of before "pre", three "rgb" (ValueType 1, 2, 3) and after
// "post" channels. The descriptive fields stay.
void qel_fixture_build(qel_dmx_fixture& fixture, const qel_fixture_layout& layout);

// One cell of the preview grid.
struct qel_preview_cell {
    std::string text;
    unsigned char background[3] = {250, 250, 250};
    unsigned char foreground[3] = {200, 200, 200};
};
using qel_preview_cells = std::array<qel_preview_cell, 512>;
// The grid for a layout: every cell its 1-based number, then, from the
// start channel on (wrapping at 512), each pixel's "<" "-" before cells,
// "r" "g" "b" and "-" ">" after cells. False, with only the numbers, when
// the layout needs more than one universe.
bool qel_fixture_preview(const qel_fixture_layout& layout, qel_preview_cells& cells);

class qel_dialogdmxgrabber : public wxDialog {
public:
    enum {
        id_size_x = 6999,
        id_size_y = 7001,
        id_start = 7003,
        id_load = 7005,
        id_save = 7007,
        id_before = 7009,
        id_after = 7011,
    };

    // The title is always "DMX Grabber".
    qel_dialogdmxgrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Not owned; null until set.
    void set_fixture(qel_dmx_fixture* fixture) { fixture_ = fixture; }
    qel_dmx_fixture* get_fixture() const { return fixture_; }
    // Only the start (as a universe, 0 to 254) and OK and Cancel stay
    // usable; changing the start no longer redraws the grid.
    void set_artnet_mode();
    bool is_artnet_mode() const { return artnet_mode_; }
    // The fixture's layout into the controls (nothing for a fixture without
    // sub-fixtures), then the preview.
    void show_fixture();
    // The controls into the fixture.
    void build_fixture();
    // Refills the grid; warns once per call when the layout needs more than
    // one universe.
    void update_preview();

    qel_fixture_layout layout() const;
    void set_layout(const qel_fixture_layout& l);
    void set_start(int start);
    int get_start() const;

    void on_load_fixture(wxCommandEvent& event);
    void on_save_fixture(wxCommandEvent& event);
    void on_spin(wxSpinEvent& event);

    wxSpinCtrl* size_x;       // child window
    wxSpinCtrl* size_y;       // child window
    wxSpinCtrl* start;        // child window
    wxSpinCtrl* before;       // child window
    wxSpinCtrl* after;        // child window
    wxStaticText* start_caption;  // child window
    wxButton* load_button;    // child window
    wxButton* save_button;    // child window
    wxGrid* grid;             // child window

    // How the dialog is run modally: tests answer in place of a person.
    // Empty: ShowModal.
    using modal_run = std::function<int(qel_dialogdmxgrabber&)>;
    static void set_modal_run(modal_run run);
    int run_modal();

private:
    void init_grid();

    qel_dmx_fixture* fixture_ = nullptr;  // non-owning
    bool artnet_mode_ = false;
    wxStaticText* size_caption_;     // child window
    wxStaticText* rgb_text_;         // child window
    wxStaticText* before_caption_;   // child window
    wxStaticText* rgb_caption_;      // child window
    wxStaticText* after_caption_;    // child window
    static modal_run modal_run_;
    wxDECLARE_EVENT_TABLE();
};

// Loads and saves a fixture file for the dialog, remembering the last file
// and the dialog position under the tag "fixture". Lives for one button
// press.
class qel_fixturesaver : public qel_filesaveable {
public:
    qel_fixturesaver(qel_dmx_fixture& fixture, qel_dialogdmxgrabber* dialog);
    bool save_file(const std::string& file) override;
    // On success the dialog shows the loaded fixture.
    bool load_file(const std::string& file) override;

private:
    qel_dmx_fixture& fixture_;
    qel_dialogdmxgrabber* dialog_;  // non-owning, may be null
};

// What the grabber's "Define Fixture" needs: the dialog over parent with
// the fixture, the start value, the fixture shown and, for the Art-Net send
// type, Art-Net mode; run modally. On OK the start comes back and, unless
// in Art-Net mode, the fixture is rebuilt from the controls (the grabber
// then takes its grab size from the fixture's matrix). Cancel changes
// nothing.
struct qel_fixture_dialog_result {
    bool ok = false;
    int start = 0;
};
qel_fixture_dialog_result qel_open_fixture_dialog(wxWindow* parent, qel_dmx_fixture* fixture, int start, bool artnet);
