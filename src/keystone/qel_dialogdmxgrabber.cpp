/*
 * Converts between a fixture's sub-fixture list and five layout numbers, draws those numbers as a
 * coloured channel map, and wraps both in a modal dialog. The spin controls hold the working
 * state: show_fixture copies the fixture into them, build_fixture writes them back, and
 * update_preview reads them through layout(). The constructor has to create the controls and the
 * grid's cells before init_grid, which already draws the first preview. qel_open_fixture_dialog
 * drives the whole exchange, while qel_fixturesaver connects the Load and Save buttons to the
 * fixture's own file methods.
 */
#include "keystone/qel_dialogdmxgrabber.h"

#include "core/qel_messagebox.h"
#include "keystone/qel_dmx_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
constexpr int grid_rows = 16;
constexpr int grid_columns = 32;
// 16 * 32 = 512, which has to stay equal to the size of qel_preview_cells, because indexes up to
// universe - 1 go straight into that array.
constexpr int universe = grid_rows * grid_columns;
constexpr int cell_pixels = 20;

void set_cell(qel_preview_cell& cell, const char* text, unsigned char r, unsigned char g, unsigned char b)
{
    cell.text = text;
    cell.background[0] = r;
    cell.background[1] = g;
    cell.background[2] = b;
}
}

// The largest size up to the grid's own at which every three-digit channel
// number fits a cell whole.
static wxFont qel_fixture_grid_font(const wxWindow& measuring, const wxFont& start)
{
    // The cell renderer keeps one pixel free on every side.
    const int room = cell_pixels - 2;
    wxFont font = start;
    // Sizes are tried downwards one point at a time, and the first that fits ends the search. If
    // none does, the font leaves the loop at 4 points, or unchanged when it started below that.
    for (int points = start.GetPointSize(); points >= 4; --points) {
        font.SetPointSize(points);
        int widest = 0, tallest = 0;
        for (char digit = '0'; digit <= '9'; ++digit) {
            int w = 0, h = 0;
            // Each digit is measured as a triple, "000" to "999", since digits may differ in width
            // in a proportional font; the widest triple then stands for all channel numbers up to
            // 512.
            measuring.GetTextExtent(wxString(3, digit), &w, &h, nullptr, nullptr, &font);
            widest = std::max(widest, w);
            tallest = std::max(tallest, h);
        }
        if (widest <= room && tallest <= room)
            break;
    }
    return font;
}

bool qel_fixture_layout_of(const qel_dmx_fixture& fixture, qel_fixture_layout& out)
{
    if (fixture.subfixtures.empty())
        return false;
    out.size_x = fixture.Matrix_XSiyze;
    out.size_y = fixture.Matrix_YSiyze;
    out.start = fixture.Matrix_DMX_Start;
    out.before = 0;
    out.after = 0;
    // Example: ValueTypes 0, 0, 1, 2, 3, 0 give before 2 and after 1. A zero between two colour
    // channels counts as after, and without a colour channel they all count as before.
    bool colour_met = false;
    for (const qel_dmx_fixturechannel& c : fixture.subfixtures.front().channels) {
        if (c.ValueType != 0)
            colour_met = true;
        else if (colour_met)
            ++out.after;
        else
            ++out.before;
    }
    return true;
}

void qel_fixture_build(qel_dmx_fixture& fixture, const qel_fixture_layout& l)
{
    fixture.subfixtures.clear();
    fixture.Matrix_XSiyze = l.size_x;
    fixture.Matrix_YSiyze = l.size_y;
    fixture.Matrix_DMX_Start = l.start;
    // The dialog's spin controls keep these small; a layout from elsewhere
    // is held to what a fixture may describe at all.
    const int64_t pixels = std::min<int64_t>(static_cast<int64_t>(std::max(l.size_x, 0)) * std::max(l.size_y, 0),
                                             static_cast<int64_t>(qel_dmx_fixture::max_subfixtures));
    // Three channels are kept back for the colour, leaving 512 - 3 = 509. before is served first
    // and after gets the rest: before 500 and after 100 become 500 and 9, which fills the 512
    // exactly.
    const int channel_room = static_cast<int>(qel_dmx_fixture::max_channels) - 3;
    const int before = std::clamp(l.before, 0, channel_room);
    const int after = std::clamp(l.after, 0, channel_room - before);
    qel_dmx_subfixture sub;
    for (int i = 0; i < before; ++i) {
        sub.channels.emplace_back();
        sub.channels.back().Name = "pre";
    }
    // These non-zero ValueTypes are what qel_fixture_layout_of looks for to split before from
    // after; with 0 here the split could not be read back.
    for (int colour = 1; colour <= 3; ++colour) {
        sub.channels.emplace_back();
        sub.channels.back().Name = "rgb";
        sub.channels.back().ValueType = colour;
    }
    for (int i = 0; i < after; ++i) {
        sub.channels.emplace_back();
        sub.channels.back().Name = "post";
    }
    // Every pixel gets a copy of the same sub-fixture. With a zero width or height the list ends
    // up empty, and qel_fixture_layout_of then returns false for the fixture.
    fixture.subfixtures.assign(static_cast<size_t>(pixels), sub);
}

bool qel_fixture_preview(const qel_fixture_layout& l, qel_preview_cells& cells)
{
    for (int i = 0; i < universe; ++i) {
        qel_preview_cell& cell = cells[static_cast<size_t>(i)];
        cell = qel_preview_cell{};
        char number[16];
        std::snprintf(number, sizeof number, "%d", i + 1);
        cell.text = number;
    }
    // Negative numbers count as 0. As an example, 10 x 10 pixels with one channel before and one
    // after need 100 * 5 = 500 cells and fit; a second channel before makes it 600, which does
    // not.
    const int64_t pixels = static_cast<int64_t>(std::max(l.size_x, 0)) * std::max(l.size_y, 0);
    const int64_t before = std::max(l.before, 0);
    const int64_t after = std::max(l.after, 0);
    // In 64 bits, and the pixel count bounded first, so no product can
    // overflow whatever numbers a fixture file brought.
    if (pixels > universe || pixels * (before + after + 3) > universe)
        return false;
    // The remainder of a negative start is zero or negative in C++, so 512 is added before the
    // second remainder: -1 becomes 511 and 600 becomes 88. The index is thus within the array from
    // the first cell on.
    int index = ((l.start % universe) + universe) % universe;
    // Hands out the current cell and then moves on, wrapping from 511 to 0. The check above keeps
    // the total at 512 or less, so a wrapped layout cannot reach a cell it has already marked.
    auto at = [&cells, &index]() -> qel_preview_cell& {
        qel_preview_cell& cell = cells[static_cast<size_t>(index)];
        index = (index + 1) % universe;
        return cell;
    };
    for (int64_t p = 0; p < pixels; ++p) {
        for (int64_t i = 0; i < before; ++i)
            set_cell(at(), i == 0 ? "<" : "-", 0, 150, 0);
        set_cell(at(), "r", 200, 0, 0);
        set_cell(at(), "g", 200, 0, 0);
        set_cell(at(), "b", 200, 0, 0);
        for (int64_t i = 0; i < after; ++i)
            set_cell(at(), i == after - 1 ? ">" : "-", 0, 100, 0);
    }
    return true;
}

qel_dialogdmxgrabber::modal_run qel_dialogdmxgrabber::modal_run_;

// The controls sit inside static boxes, and their events reach this table because command events
// travel up the parent windows. A new spin control needs both an id in the enum and an entry here,
// or changing it leaves the preview as it was.
wxBEGIN_EVENT_TABLE(qel_dialogdmxgrabber, wxDialog)
    EVT_SPINCTRL(qel_dialogdmxgrabber::id_size_x, qel_dialogdmxgrabber::on_spin)
    EVT_SPINCTRL(qel_dialogdmxgrabber::id_size_y, qel_dialogdmxgrabber::on_spin)
    EVT_SPINCTRL(qel_dialogdmxgrabber::id_start, qel_dialogdmxgrabber::on_spin)
    EVT_SPINCTRL(qel_dialogdmxgrabber::id_before, qel_dialogdmxgrabber::on_spin)
    EVT_SPINCTRL(qel_dialogdmxgrabber::id_after, qel_dialogdmxgrabber::on_spin)
    EVT_BUTTON(qel_dialogdmxgrabber::id_load, qel_dialogdmxgrabber::on_load_fixture)
    EVT_BUTTON(qel_dialogdmxgrabber::id_save, qel_dialogdmxgrabber::on_save_fixture)
wxEND_EVENT_TABLE()

qel_dialogdmxgrabber::qel_dialogdmxgrabber(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                           const wxSize& size)
    : wxDialog(parent, id, _("DMX Grabber"), pos, size, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    auto* preview_box = new wxStaticBox(this, wxID_ANY, _("DMX Preview"));
    auto* layout_box = new wxStaticBox(this, wxID_ANY, _("Fixture DMX Layout"));
    auto* size_box = new wxStaticBox(this, wxID_ANY, _("Grabber Pixel Size and DMX Channel"));

    auto spin = [](wxWindow* parent, int id, int lo, int hi) {
        return new wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo, hi,
                              0);
    };
    size_caption_ = new wxStaticText(size_box, wxID_ANY, _("Size in Pixels ( X / Y )"));
    // These ranges do not by themselves keep a layout within one universe: 20 x 20 pixels already
    // need 400 * 3 = 1200 channels, so the warning in update_preview can be reached.
    size_x = spin(size_box, id_size_x, 0, 20);
    size_y = spin(size_box, id_size_y, 0, 20);
    start_caption = new wxStaticText(size_box, wxID_ANY, _("DMX Start Channel"));
    start = spin(size_box, id_start, 0, 511);
    load_button = new wxButton(size_box, id_load, _("Load Fixture"));
    save_button = new wxButton(size_box, id_save, _("Save Fixture"));
    before = spin(layout_box, id_before, 0, 128);
    rgb_text_ = new wxStaticText(layout_box, wxID_ANY, _("RGB"));
    after = spin(layout_box, id_after, 0, 128);
    before_caption_ = new wxStaticText(layout_box, wxID_ANY, _("DMX channels before RGB"));
    rgb_caption_ = new wxStaticText(layout_box, wxID_ANY, _("Pixel Color in RGB ( 3 Channels )"));
    after_caption_ = new wxStaticText(layout_box, wxID_ANY, _("DMX channels after RGB"));
    grid = new wxGrid(preview_box, wxID_ANY);
    grid->CreateGrid(grid_rows, grid_columns);

    init_grid();

    auto* size_column = new wxStaticBoxSizer(size_box, wxVERTICAL);
    // Three columns filled row by row: caption, X and Y, then caption, start and the buttons. The
    // two buttons share button_row because they would otherwise take two cells and push one onto a
    // third row.
    auto* size_grid = new wxFlexGridSizer(3, 5, 5);
    size_grid->Add(size_caption_, 0, wxALIGN_CENTER_VERTICAL);
    size_grid->Add(size_x);
    size_grid->Add(size_y);
    size_grid->Add(start_caption, 0, wxALIGN_CENTER_VERTICAL);
    size_grid->Add(start);
    auto* button_row = new wxBoxSizer(wxHORIZONTAL);
    button_row->Add(load_button, 0, wxRIGHT, 5);
    button_row->Add(save_button);
    size_grid->Add(button_row);
    size_column->Add(size_grid, 1, wxEXPAND | wxALL, 5);

    auto* layout_column = new wxStaticBoxSizer(layout_box, wxVERTICAL);
    auto* layout_grid = new wxFlexGridSizer(2, 3, 5, 5);
    layout_grid->Add(before, 0, wxALIGN_CENTER_HORIZONTAL);
    layout_grid->Add(rgb_text_, 0, wxALIGN_CENTER);
    layout_grid->Add(after, 0, wxALIGN_CENTER_HORIZONTAL);
    layout_grid->Add(before_caption_);
    layout_grid->Add(rgb_caption_);
    layout_grid->Add(after_caption_);
    layout_column->Add(layout_grid, 1, wxEXPAND | wxALL, 5);

    auto* settings = new wxBoxSizer(wxVERTICAL);
    settings->Add(size_column, 0, wxEXPAND | wxALL, 5);
    settings->Add(layout_column, 0, wxEXPAND | wxALL, 5);

    auto* preview_column = new wxStaticBoxSizer(preview_box, wxVERTICAL);
    preview_column->Add(grid, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(settings, 2, wxEXPAND);
    top->Add(preview_column, 3, wxEXPAND | wxALL, 5);
    top->Add(buttons, 0, wxALIGN_RIGHT);
    SetSizer(top);
    Layout();
    Centre(wxBOTH);
}

void qel_dialogdmxgrabber::init_grid()
{
    SetTitle(_("DMX Grabber"));
    SetSize(680, 640);
    grid->EnableEditing(false);
    grid->EnableDragRowSize(false);
    grid->EnableDragColSize(false);
    grid->EnableDragGridSize(false);
    grid->SetGridLineColour(wxColour(16, 16, 16));
    grid->SetLabelBackgroundColour(*wxWHITE);
    grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    grid->SetDefaultRowSize(cell_pixels, true);
    grid->SetDefaultColSize(cell_pixels, true);
    grid->SetRowLabelSize(0);
    grid->SetColLabelSize(0);
    grid->SetDefaultCellFont(qel_fixture_grid_font(*grid, grid->GetDefaultCellFont()));
    update_preview();
}

qel_fixture_layout qel_dialogdmxgrabber::layout() const
{
    qel_fixture_layout l;
    l.size_x = size_x->GetValue();
    l.size_y = size_y->GetValue();
    l.start = start->GetValue();
    l.before = before->GetValue();
    l.after = after->GetValue();
    return l;
}

// Sets the controls without redrawing, so a caller that wants the grid to follow calls
// update_preview afterwards, as show_fixture does.
void qel_dialogdmxgrabber::set_layout(const qel_fixture_layout& l)
{
    size_x->SetValue(l.size_x);
    size_y->SetValue(l.size_y);
    start->SetValue(l.start);
    before->SetValue(l.before);
    after->SetValue(l.after);
}

void qel_dialogdmxgrabber::set_start(int s)
{
    start->SetValue(s);
}

int qel_dialogdmxgrabber::get_start() const
{
    return start->GetValue();
}

void qel_dialogdmxgrabber::set_artnet_mode()
{
    for (wxWindow* w : std::initializer_list<wxWindow*>{size_caption_, size_x, size_y, before_caption_, rgb_caption_,
                                                       after_caption_, rgb_text_, load_button, save_button, before,
                                                       after, grid})
        w->Enable(false);
    start->SetRange(0, 254);
    start_caption->SetLabel(_("DMX Start Universe"));
    artnet_mode_ = true;
}

void qel_dialogdmxgrabber::show_fixture()
{
    qel_fixture_layout l;
    if (!fixture_ || !qel_fixture_layout_of(*fixture_, l))
        return;
    set_layout(l);
    update_preview();
}

void qel_dialogdmxgrabber::build_fixture()
{
    if (fixture_)
        qel_fixture_build(*fixture_, layout());
}

void qel_dialogdmxgrabber::update_preview()
{
    qel_preview_cells cells;
    const bool fits = qel_fixture_preview(layout(), cells);
    // Batching holds back repainting until all 512 cells are set. The warning follows EndBatch, so
    // the grid is complete before the message appears.
    grid->BeginBatch();
    for (int i = 0; i < universe; ++i) {
        const qel_preview_cell& c = cells[static_cast<size_t>(i)];
        const int row = i / grid_columns;
        const int column = i % grid_columns;
        grid->SetCellBackgroundColour(row, column, wxColour(c.background[0], c.background[1], c.background[2]));
        grid->SetCellTextColour(row, column, wxColour(c.foreground[0], c.foreground[1], c.foreground[2]));
        grid->SetCellValue(row, column, wxString::FromUTF8(c.text));
    }
    grid->EndBatch();
    if (!fits)
        qel_ask_question(_("Warning: sum greater than one Universe!").utf8_string(),
                         _("Grabber exceeded").utf8_string(), wxOK | wxICON_ERROR);
}

void qel_dialogdmxgrabber::on_spin(wxSpinEvent& event)
{
    // In this mode the start is a universe number and moves no cell in the grid.
    if (event.GetId() == id_start && artnet_mode_)
        return;
    update_preview();
}

void qel_dialogdmxgrabber::on_load_fixture(wxCommandEvent&)
{
    if (!fixture_)
        return;
    qel_fixturesaver saver(*fixture_, this);
    if (saver.load()) {
        show_fixture();
        update_preview();
    }
}

void qel_dialogdmxgrabber::on_save_fixture(wxCommandEvent&)
{
    if (!fixture_)
        return;
    // save_file writes the fixture and not the controls, so the numbers on screen have to go into
    // it first.
    build_fixture();
    qel_fixturesaver saver(*fixture_, this);
    qel_save_asked(saver, true);
}

void qel_dialogdmxgrabber::set_modal_run(modal_run run)
{
    modal_run_ = std::move(run);
}

int qel_dialogdmxgrabber::run_modal()
{
    return modal_run_ ? modal_run_(*this) : ShowModal();
}

qel_fixturesaver::qel_fixturesaver(qel_dmx_fixture& fixture, qel_dialogdmxgrabber* dialog)
    : qel_filesaveable("fixture", "*.qel_dmx_fixture", _("Please Select a Fixture File").utf8_string()),
      fixture_(fixture), dialog_(dialog)
{
}

bool qel_fixturesaver::save_file(const std::string& file)
{
    return fixture_.save_file(file);
}

bool qel_fixturesaver::load_file(const std::string& file)
{
    // A failed read leaves the fixture as it was, so the controls need no refresh.
    if (!fixture_.load_file(file))
        return false;
    if (dialog_)
        dialog_->show_fixture();
    return true;
}

qel_fixture_dialog_result qel_open_fixture_dialog(wxWindow* parent, qel_dmx_fixture* fixture, int start_value,
                                                  bool artnet)
{
    qel_fixture_dialog_result result;
    qel_dialogdmxgrabber dialog(parent, wxID_ANY, _("DMX Grabber"));
    dialog.set_fixture(fixture);
    // The start goes in before show_fixture, which overwrites it with Matrix_DMX_Start when the
    // fixture has sub-fixtures. start_value therefore stays in the control only for a null fixture
    // or one without sub-fixtures.
    dialog.set_start(start_value);
    dialog.show_fixture();
    if (artnet)
        dialog.set_artnet_mode();
    if (dialog.run_modal() != wxID_OK) {
        result.start = start_value;
        return result;
    }
    result.ok = true;
    result.start = dialog.get_start();
    // build_fixture stores the start as Matrix_DMX_Start, which is a channel. In Art-Net mode the
    // control holds a universe, so the fixture is left alone.
    if (!artnet)
        dialog.build_fixture();
    return result;
}
