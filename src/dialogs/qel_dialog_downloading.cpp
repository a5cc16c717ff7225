/*
 * Shows the progress of a shader list fetch and reports how it ended. start creates the fetch and
 * a repeating timer; a tick calls poll, which takes a snapshot of the progress, updates the
 * controls and handles the end. poll and on_cancel share finished_, so that an outcome is dealt
 * with once. After an error or abort the dialog destroys itself; after a successful listing it
 * stays open until the button is pressed.
 */
#include "dialogs/qel_dialog_downloading.h"

#include "core/qel_error.h"
#include "dialogs/qel_shader_list_fetch.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {
constexpr int poll_ms = 50;
}

wxBEGIN_EVENT_TABLE(qel_dialog_downloading, wxDialog)
    EVT_BUTTON(qel_dialog_downloading::id_cancel, qel_dialog_downloading::on_cancel)
    EVT_TIMER(wxID_ANY, qel_dialog_downloading::on_timer)
wxEND_EVENT_TABLE()

qel_dialog_downloading::qel_dialog_downloading(wxWindow* parent, const wxString& server)
    : wxDialog(parent, wxID_ANY, _("Downloading, please be patient ..."), wxDefaultPosition, wxSize(410, 320)),
      server_(server), timer_(this)
{
    SetTitle("Updating shaders ... ");
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Downloading from " + server);
    list = new wxListCtrl(box->GetStaticBox(), id_list, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxBORDER_SUNKEN);
    status = new wxStaticText(box->GetStaticBox(), wxID_ANY, "Asking for the list ...");
    gauge = new wxGauge(box->GetStaticBox(), wxID_ANY, 1);
    cancel_button = new wxButton(box->GetStaticBox(), id_cancel, _("Cancel"));
    box->Add(list, 1, wxEXPAND | wxALL, 5);
    box->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    box->Add(gauge, 0, wxEXPAND | wxALL, 5);
    box->Add(cancel_button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(box);
    Layout();
}

qel_dialog_downloading::~qel_dialog_downloading()
{
    timer_.Stop();
}

// Call this once per dialog: finished_ is not reset here, so a second fetch started after the
// first has ended would not be polled.
void qel_dialog_downloading::start(int timeout_s)
{
    fetch_ = std::make_unique<qel_shader_list_fetch>(server_.utf8_string(), timeout_s);
    timer_.Start(poll_ms);
}

void qel_dialog_downloading::poll()
{
    // Before start there is no fetch to ask. Destroy is deferred for a top-level window, so a tick
    // already queued can still arrive after the end.
    if (!fetch_ || finished_)
        return;
    const qel_shader_list_fetch::progress_state p = fetch_->progress();
    // shown_ carries over between polls so that a pack is handled once: with 3 done and 5 in the
    // snapshot, only indexes 3 and 4 are visited.
    for (; shown_ < p.packs.size(); ++shown_) {
        const long row = list->InsertItem(0, wxString::FromUTF8(p.packs[shown_]));
        list->SetItem(row, 1, "fail: not implemented under linux");
    }
    if (p.lines > 0) {
        gauge->SetRange(static_cast<int>(p.lines));
        gauge->SetValue(static_cast<int>(p.checked));
        status->SetLabel(wxString::Format("Checked %zu of %zu packs", p.checked, p.lines));
    }
    using outcome = qel_shader_list_fetch::outcome;
    if (p.state == outcome::running)
        return;

    // Set before anything is reported, so that a tick arriving during the report cannot handle the
    // same end again.
    finished_ = true;
    timer_.Stop();
    if (p.state == outcome::aborted) {
        qel_report_error("Download aborted");
        Destroy();
        return;
    }
    if (p.state != outcome::listed) {
        qel_report_error(wxString::Format("Downloading shaders from %s failed: %s", server_,
                                          qel_shader_list_fetch::outcome_text(p.state))
                             .utf8_string());
        Destroy();
        return;
    }
    if (p.cut)
        qel_report_error(wxString::Format("The shader list from %s holds more than %zu lines or %zu KB; the rest "
                                          "is left out",
                                          server_, qel_shader_list_fetch::max_list_lines,
                                          qel_shader_list_fetch::max_list_bytes / 1024)
                             .utf8_string());
    status->SetLabel(wxString::Format("%zu packs listed", p.packs.size()));
    // A list without lines never set the range above; a range and value of 1 fill the bar in that
    // case too.
    gauge->SetRange(1);
    gauge->SetValue(1);
    cancel_button->SetLabel(_("Close"));
}

void qel_dialog_downloading::on_timer(wxTimerEvent&)
{
    poll();
}

void qel_dialog_downloading::on_cancel(wxCommandEvent& event)
{
    running = false;
    timer_.Stop();
    // The same button reads "Close" after a listing; finished_ is then true, so no abort is
    // reported.
    if (fetch_ && !finished_) {
        fetch_->cancel();
        finished_ = true;
        qel_report_error("Download aborted");
    }
    Destroy();
    (void)event;
}
