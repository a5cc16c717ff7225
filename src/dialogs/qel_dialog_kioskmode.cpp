/*
 * Offers the shows of a kiosk list and the way out of kiosk mode. The constructor loads the list
 * through qel_load_kiosk_file, which reads the bytes under a size limit and passes them on to
 * qel_read_kiosk_entries for parsing. entries_ and the choice control are filled in the same
 * order, so one selection index serves for both. on_select runs an entry's command and
 * on_end_kiosk tests the typed password; both close with wxID_OK, so qel_run_kiosk_dialog goes by
 * the leave member and not by the modal result.
 */
#include "dialogs/qel_dialog_kioskmode.h"

#include "control/qel_iobase.h"
#include "core/qel_xml.h"
#include "dialogs/qel_password_protector.h"

#include <cerrno>
#include <cstdio>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

namespace {
const char* const kiosk_file = "kioskmode.xml";

std::string attribute(const TiXmlElement& e, const char* name)
{
    // Attribute gives null when the attribute is missing, and a std::string must not be built from
    // null.
    const char* text = e.Attribute(name);
    return text ? text : "";
}

// The whole file, or nothing when it is missing, unreadable or larger than
// a kiosk list can be.
bool read_small_file(const std::string& path, std::string& out)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    out.clear();
    char buffer[16384];
    bool ok = true;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        // Tested before the append, so out never grows past the limit. A file of exactly 1048576
        // bytes is taken; one byte more ends the loop with ok false, and out then holds only a
        // part, which the caller must drop.
        if (out.size() + n > qel_kiosk_file_limit) {
            ok = false;
            break;
        }
        out.append(buffer, n);
    }
    // fread gives 0 at the end of the file and on a read error alike; only ferror tells a complete
    // text from a broken one.
    if (std::ferror(in))
        ok = false;
    std::fclose(in);
    return ok;
}
}  // namespace

std::vector<qel_kiosk_entry> qel_read_kiosk_entries(const char* data, size_t size)
{
    std::vector<qel_kiosk_entry> entries;
    // Tested here as well, for callers that bring a text already in memory and did not come
    // through read_small_file.
    if (size > qel_kiosk_file_limit)
        return entries;
    TiXmlDocument doc;
    if (!qel_parse_document(doc, data, size))
        return entries;
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return entries;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        entries.push_back({attribute(*e, "EntryTitle"), attribute(*e, "EntryCommand"),
                           attribute(*e, "EntryDescription")});
    return entries;
}

std::vector<qel_kiosk_entry> qel_load_kiosk_file(const std::string& path)
{
    std::string text;
    if (!read_small_file(path, text))
        return {};
    return qel_read_kiosk_entries(text.data(), text.size());
}

wxBEGIN_EVENT_TABLE(qel_dialog_kioskmode, wxDialog)
    EVT_CHOICE(qel_dialog_kioskmode::id_show_list, qel_dialog_kioskmode::on_show_chosen)
    EVT_BUTTON(qel_dialog_kioskmode::id_select, qel_dialog_kioskmode::on_select)
    EVT_BUTTON(qel_dialog_kioskmode::id_end, qel_dialog_kioskmode::on_end_kiosk)
wxEND_EVENT_TABLE()

qel_dialog_kioskmode::qel_dialog_kioskmode(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                           const wxSize& size)
    : wxDialog(parent, id, "Kiosk Mode", pos, size)
{
    // The two boxes are made first because they are the parents of the controls inside them.
    leave_box = new wxStaticBox(this, wxID_ANY, "Leave Kiosk Mode");
    show_box = new wxStaticBox(this, wxID_ANY, "Select show");
    show_list = new wxChoice(show_box, id_show_list);
    show_list->SetMinSize(wxSize(300, -1));
    description = new wxTextCtrl(show_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY);
    description->SetMinSize(wxSize(300, 200));
    select_button = new wxButton(show_box, id_select, "Select");
    password = new wxTextCtrl(leave_box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    end_button = new wxButton(leave_box, id_end, "End Kiosk Mode");

    auto* shows = new wxStaticBoxSizer(show_box, wxVERTICAL);
    shows->Add(show_list, 0, wxEXPAND);
    shows->Add(description, 1, wxEXPAND);
    shows->Add(select_button, 0, wxALIGN_CENTER_HORIZONTAL);
    auto* leaving = new wxStaticBoxSizer(leave_box, wxHORIZONTAL);
    leaving->Add(password, 1, wxEXPAND | wxALL, 5);
    leaving->Add(end_button, 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(shows, 1, wxEXPAND);
    top->Add(leaving, 0, wxEXPAND);
    SetSizerAndFit(top);
    Centre();

    leave = false;
    entries_ = qel_load_kiosk_file(kiosk_file);
    for (const qel_kiosk_entry& entry : entries_)
        show_list->Append(wxString::FromUTF8(entry.title));
    if (!entries_.empty()) {
        show_list->SetSelection(0);
        // Setting the selection in code sends no event, so the handler is called directly to show
        // the first description.
        wxCommandEvent none;
        on_show_chosen(none);
    }
}

void qel_dialog_kioskmode::on_show_chosen(wxCommandEvent&)
{
    const int chosen = show_list->GetSelection();
    // GetSelection gives -1 when nothing is chosen, and that must not reach entries_ as an index.
    if (entries_.empty() || chosen < 0 || static_cast<size_t>(chosen) >= entries_.size())
        return;
    description->Clear();
    description->SetValue(wxString::FromUTF8(entries_[static_cast<size_t>(chosen)].description));
}

void qel_dialog_kioskmode::on_select(wxCommandEvent&)
{
    const int chosen = show_list->GetSelection();
    if (entries_.empty() || chosen < 0 || static_cast<size_t>(chosen) >= entries_.size())
        return;
    // An empty list has returned before this check. A refusal leaves the dialog open, so the
    // operator can try again or choose another show.
    if (!qel_settings_password_granted())
        return;
    // The executor reports a command it cannot read itself.
    simulate_event(entries_[static_cast<size_t>(chosen)].command);
    EndDialog(wxID_OK);
}

void qel_dialog_kioskmode::on_end_kiosk(wxCommandEvent&)
{
    // Checked against the text already typed here; no prompt comes.
    qel_password_protector protector(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, wxEmptyString);
    protector.set_entry(password->GetValue().utf8_string());
    leave = protector.check();
    // An unattended kiosk is left only this way: who left it, and who tried,
    // shows in the log.
    if (leave)
        wxLogMessage("kiosk mode ended from the kiosk dialog");
    else
        wxLogMessage("kiosk mode goes on: the password typed to end it was refused");
    EndDialog(wxID_OK);
}

bool qel_run_kiosk_dialog(wxWindow* parent)
{
    qel_dialog_kioskmode dialog(parent, wxID_ANY, "Kiosk Mode");
    dialog.ShowModal();
    return dialog.leave;
}
