/*
 * Builds a grid with one row for each file of a showfile and lets a button fill the text field
 * beside it. The row number ties everything together: it selects the label, dialog title and
 * wildcard in one table, the field in the array, and the button id, from which on_pick() works the
 * row out again. Paths go in and out as UTF-8, and nothing checks that a file exists.
 */
#include "dialogs/qel_dialogshowfile.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
struct row_text {
    const char* label;
    const char* title;
    const char* wildcard;
};

// Indexed by the row enum, so the entries must stay in its order; a new row needs an entry here as
// well.
const row_text rows[qel_dialogshowfile::row_count] = {
    {"Set File", "Load Set", "*.qes"},
    {"Preload File", "Load Preload", "*.qelpreload"},
    {"Playlist File", "Load Playlist", "*.qelplaylist"},
    {"Keystone File", "Load Keystone", "*.qelkeystone2"},
    {"Midi Mapping", "Load Midi Map", "*.midimappings"},
    {"DMX Mapping", "Load DMX Map", "*.dmxmappings"},
    {"Keyboard Mapping", "Load Keyboard Map", "*.keyboardmappings"},
};
}

// One range entry serves all buttons, from 6999 for the first row to 7011 for the seventh.
wxBEGIN_EVENT_TABLE(qel_dialogshowfile, wxDialog)
    EVT_COMMAND_RANGE(qel_dialogshowfile::picker_id(0), qel_dialogshowfile::picker_id(qel_dialogshowfile::row_count - 1),
                      wxEVT_BUTTON, qel_dialogshowfile::on_pick)
wxEND_EVENT_TABLE()

const char* qel_dialogshowfile::picker_title(int r)
{
    return rows[r].title;
}

const char* qel_dialogshowfile::picker_wildcard(int r)
{
    return rows[r].wildcard;
}

qel_dialogshowfile::qel_dialogshowfile(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetTitle(wxGetTranslation("Showfile Dialog"));
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("File,\nif needed"), wxDefaultPosition,
                               wxDefaultSize, wxALIGN_CENTRE),
              0, wxALL | wxALIGN_CENTER, 8);
    grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("File path")), 0, wxALL | wxALIGN_CENTER, 8);
    grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation("File dialog")), 0, wxALL | wxALIGN_CENTER, 8);
    for (int r = 0; r < row_count; ++r) {
        grid->Add(new wxStaticText(this, wxID_ANY, wxGetTranslation(rows[r].label)), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, 8);
        fields[r] = new wxTextCtrl(this, wxID_ANY, "");
        fields[r]->SetMinSize(wxSize(400, -1));
        grid->Add(fields[r], 0, wxALL | (r == set ? wxEXPAND : 0), 2);
        grid->Add(new wxButton(this, picker_id(r), "..."), 0, wxALL, 2);
    }
    // Three spacers fill an empty grid row; the fourth takes the first cell of the next, so the
    // buttons land in the middle column.
    grid->AddSpacer(8);
    grid->AddSpacer(8);
    grid->AddSpacer(8);
    grid->AddSpacer(0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 2);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 2);
    grid->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(grid);
    grid->Fit(this);
    Layout();
    Centre();
}

void qel_dialogshowfile::set_path(int r, const std::string& path)
{
    // ChangeValue() sends no text event, unlike SetValue().
    fields[r]->ChangeValue(wxString::FromUTF8(path));
}

std::string qel_dialogshowfile::get_path(int r) const
{
    return fields[r]->GetValue().utf8_string();
}

void qel_dialogshowfile::on_pick(wxCommandEvent& event)
{
    // Undoes picker_id(): 7005 gives (7005 - 6999) / 2 = 3, the keystone row.
    const int r = (event.GetId() - picker_id(0)) / 2;
    if (r < 0 || r >= row_count)
        return;
    wxFileDialog dialog(nullptr, wxGetTranslation(rows[r].title), "", "", rows[r].wildcard, wxFD_OPEN);
    // After Cancel the field keeps its old path.
    if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty())
        set_path(r, dialog.GetPath().utf8_string());
}
