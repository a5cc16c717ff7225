#include "dialogs/qel_dialog_shaders.h"

#include "core/qel_error.h"
#include "dialogs/qel_dialog_downloading.h"

#include <memory>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/protocol/http.h>
#include <wx/sizer.h>
#include <wx/socket.h>
#include <wx/statbox.h>
#include <wx/utils.h>

namespace {

// The host the server box offers: the shader update list is fetched only
// from where the operator points it.
const char* const default_server = "localhost";
constexpr unsigned short http_port = 80;

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "host" or "host:port" of the server box; false for a port that is not one.
bool split_server(const std::string& text, std::string& host, unsigned short& port)
{
    host = text;
    port = http_port;
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return !host.empty();
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::stol(digits);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

const char* protocol_error_text(wxProtocolError error)
{
    switch (error) {
    case wxPROTO_NOERR: return "No error";
    case wxPROTO_NETERR: return "A generic network error occurred.";
    case wxPROTO_PROTERR: return "An error occurred during negotiation";
    case wxPROTO_CONNERR: return "The client failed to connect the server";
    case wxPROTO_INVVAL: return "Invalid value";
    case wxPROTO_NOHNDLR: return "Wrong configuration";
    case wxPROTO_NOFILE: return "The remote file doesn't exist";
    case wxPROTO_ABRT: return "Last action aborted";
    case wxPROTO_RCNCT: return "An error occurred during reconnection";
    case wxPROTO_STREAMING: return "Someone tried to send a command during a transfer";
    }
    return "Unknown error";
}

// The lines of a text, without line ends; a last line end ends no line.
std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Whether a TCP connection to the server can be made within the timeout.
bool server_answers(const std::string& host, unsigned short port)
{
    wxIPV4address address;
    if (!address.Hostname(wxString::FromUTF8(host)) || !address.Service(port))
        return false;
    wxSocketClient socket;
    socket.SetTimeout(qel_dialog_shaders::http_timeout_s);
    const bool connected = socket.Connect(address, true);
    socket.Close();
    return connected;
}

}  // namespace

qel_pack_state qel_shader_pack_state(const std::string& file_name)
{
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
    if (starts_with(name, "_"))
        name.erase(0, 1);
    else
        name.insert(0, "_");
    list->SetItem(row, 0, wxString::FromUTF8(name));
    event.Skip();
}

void qel_dialog_shaders::on_update_shaders(wxCommandEvent& event)
{
    const wxString server_text = server->GetValue();
    // Owned here; the window system's parent link is only for placement.
    auto* downloading = new qel_dialog_downloading(this, server_text);
    downloading->list->ClearAll();
    downloading->list->InsertColumn(0, "Shader name                  ");
    downloading->list->InsertColumn(1, "Success");
    wxBeginBusyCursor();
    downloading->Show();

    std::string host;
    unsigned short port = http_port;
    wxHTTP http;
    // The operator's output keeps running meanwhile: never wait long.
    http.SetTimeout(http_timeout_s);
    std::unique_ptr<wxInputStream> stream;
    wxProtocolError error = wxPROTO_NOERR;
    if (!split_server(server_text.utf8_string(), host, port))
        error = wxPROTO_INVVAL;
    else if (!http.Connect(wxString::FromUTF8(host), port))
        error = wxPROTO_CONNERR;
    else if (!(stream = std::unique_ptr<wxInputStream>(http.GetInputStream("/fxpack.txt"))))
        error = http.GetError();

    if (stream) {
        std::string body;
        char buffer[4096];
        while (!stream->Eof()) {
            stream->Read(buffer, sizeof buffer);
            const size_t got = stream->LastRead();
            if (got == 0)
                break;
            body.append(buffer, got);
        }
        for (const std::string& line : text_lines(body)) {
            // Lets the download window's Cancel through between lines.
            wxSafeYield(downloading, true);
            if (!downloading->running) {
                qel_report_error("Download aborted");
                break;
            }
            if (line.empty())
                continue;
            if (!server_answers(host, port))
                continue;
            const long row = downloading->list->InsertItem(0, wxString::FromUTF8(line));
            downloading->list->SetItem(row, 1, "fail: not implemented under linux");
        }
        event.Skip();
    } else {
        qel_report_error(wxString::Format("Downloading shaders from %s failed: %s", server_text,
                                          protocol_error_text(error))
                             .utf8_string());
    }
    wxEndBusyCursor();
    downloading->Destroy();
}
