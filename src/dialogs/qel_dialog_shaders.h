// The shader management dialog: the installed effect packs, one row each
// (file name, state), where a double click toggles a pack's leading "_" (the
// mark of an inactive pack), and a button that asks the shader update server
// for the list of packs it offers. The dialog renames nothing itself: its
// caller fills the list, runs it modally and on OK renames the packs whose
// row names changed (qelFrame::OnSettingsShaders). Main thread only.
#pragma once
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxComboBox;
class wxListCtrl;
class wxListEvent;

// What a pack file's name says about it, as the list shows it.
enum class qel_pack_state { active, inactive, system };
qel_pack_state qel_shader_pack_state(const std::string& file_name);
// "active", "inactive" or "system".
const char* qel_pack_state_text(qel_pack_state state);
// Packs the program cannot do without: their names hold "sys", or they are
// the pass-through pack "0-No-Effect.fxpack". Never toggled nor renamed.
bool qel_is_protected_pack(const std::string& file_name);

class qel_dialog_shaders : public wxDialog {
public:
    enum { id_list = 20011, id_update = 20012, id_server = 20013 };
    // How long one request to the update server may wait, seconds.
    static constexpr int http_timeout_s = 4;

    // The title given is replaced by "Shader Management".
    qel_dialog_shaders(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    wxListCtrl* list;            // child window: column 0 the file name, 1 its state
    wxButton* update_button;     // child window: "Update Shaders From"
    wxComboBox* server;          // child window: host, or host:port
    wxButton* ok_button;         // child window
    wxButton* cancel_button;     // child window

    void on_item_activated(wxListEvent& event);
    void on_update_shaders(wxCommandEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
