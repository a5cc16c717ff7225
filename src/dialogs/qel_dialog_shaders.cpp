/*
 * Shows the installed effect packs, lets a double click mark one active or inactive, and opens the
 * window that fetches the update server's list. The pack rules work on the file name alone.
 * on_item_activated applies them to the row's text and touches no file, while on_update_shaders
 * hands the server text to a qel_dialog_downloading and returns without waiting for the list. The
 * constructor leaves the pack list without columns or rows, so its caller has to add both before
 * there is a row to toggle.
 */
#include "dialogs/qel_dialog_shaders.h"

#include "core/qel_error.h"
#include "dialogs/qel_dialog_downloading.h"

#include <string>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

// The host the server box offers: the shader update list is fetched only
// from where the operator points it.
const char* const default_server = "localhost";

bool starts_with(const std::string& text, const std::string& prefix)
{
    // compare looks at no more than prefix.size() characters of the text, so a text shorter than
    // the prefix simply compares unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

qel_pack_state qel_shader_pack_state(const std::string& file_name)
{
    // The underscore is tested first: "_sys1.fxpack" reads as inactive here, although
    // qel_is_protected_pack still guards it, because that one finds "sys" anywhere in the name.
    if (starts_with(file_name, "_"))
        return qel_pack_state::inactive;
    if (starts_with(file_name, "sys") || file_name == "0-No-Effect.fxpack")
        return qel_pack_state::system;
    return qel_pack_state::active;
}

const char* qel_pack_state_text(qel_pack_state state)
{
    switch (state) {
    case qel_pack_state::inactive: return "inactive";
    case qel_pack_state::system: return "system";
    case qel_pack_state::active: break;
    }
    // The return stands after the switch so that a value outside the enum also gets a text.
    return "active";
}

bool qel_is_protected_pack(const std::string& file_name)
{
    // Without the pass-through pack every display effect is missing.
    return file_name.find("sys") != std::string::npos || file_name == "0-No-Effect.fxpack";
}

wxBEGIN_EVENT_TABLE(qel_dialog_shaders, wxDialog)
    EVT_LIST_ITEM_ACTIVATED(qel_dialog_shaders::id_list, qel_dialog_shaders::on_item_activated)
    EVT_BUTTON(qel_dialog_shaders::id_update, qel_dialog_shaders::on_update_shaders)
wxEND_EVENT_TABLE()

qel_dialog_shaders::qel_dialog_shaders(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                       const wxSize& size)
    : wxDialog(parent, id, "Shader Management", pos, size)
{
    auto* box = new wxStaticBoxSizer(
        wxVERTICAL, this, "Installed Shaders (Effects). Doubleclick to toggle activation. (r)");
    auto* panel = new wxPanel(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxBORDER_NONE);
    list = new wxListCtrl(panel, id_list, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
    auto* panel_sizer = new wxBoxSizer(wxVERTICAL);
    panel_sizer->Add(list, 1, wxEXPAND);
    panel->SetSizer(panel_sizer);
    box->Add(panel, 1, wxEXPAND | wxALL, 5);

    update_button = new wxButton(this, id_update, "Update Shaders From");
    const wxString choices[] = {default_server};
    server = new wxComboBox(this, id_server, wxEmptyString, wxDefaultPosition, wxSize(220, -1), 1, choices,
                            wxCB_DROPDOWN);
    // Puts the default host into the edit part, which was created empty; on_update_shaders reads
    // the server from there.
    server->SetSelection(0);
    auto* update_row = new wxBoxSizer(wxHORIZONTAL);
    update_row->Add(update_button, 0, wxALL, 5);
    update_row->Add(server, 0, wxALL, 5);

    ok_button = new wxButton(this, wxID_OK, "OK");
    cancel_button = new wxButton(this, wxID_CANCEL, "Cancel");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_button, 0, wxALL, 5);
    buttons->Add(cancel_button, 0, wxALL, 5);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(box, 1, wxEXPAND | wxALL, 5);
    column->Add(update_row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(column);
    SetSize(wxSize(900, 500));
    Layout();
    Centre(wxBOTH);
}

void qel_dialog_shaders::on_item_activated(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row < 0 || row >= list->GetItemCount())
        return;
    std::string name = list->GetItemText(row, 0).utf8_string();
    if (qel_is_protected_pack(name)) {
        qel_report_error("Please do not delete or alter this system shader");
        return;
    }
    // The toggle is its own reverse: "blur.fxpack" becomes "_blur.fxpack", and the next double
    // click brings "blur.fxpack" back.
    if (starts_with(name, "_"))
        name.erase(0, 1);
    else
        name.insert(0, "_");
    list->SetItem(row, 0, wxString::FromUTF8(name));
    event.Skip();
}

void qel_dialog_shaders::on_update_shaders(wxCommandEvent& event)
{
    // The list comes on a thread of its own: the dialog (and the output
    // behind it) stays live, the download window shows the progress and
    // its Cancel stops the fetch.
    auto* downloading = new qel_dialog_downloading(this, server->GetValue());
    // ClearAll drops columns as well as rows, so both columns are added anew, and this happens
    // before the fetch starts so that they are there for its results.
    downloading->list->ClearAll();
    downloading->list->InsertColumn(0, "Shader name                  ");
    downloading->list->InsertColumn(1, "Success");
    // Show does not block, so the window lives on after this handler returns; that is why it is
    // made with new and not as a local object.
    downloading->Show();
    downloading->start(http_timeout_s);
    event.Skip();
}
