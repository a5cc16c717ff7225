#include "core/qel_messagebox.h"

#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_text_wrap.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(qel_messagebox, wxDialog)
    EVT_BUTTON(qel_messagebox::id_yes, qel_messagebox::OnYes)
    EVT_BUTTON(qel_messagebox::id_no, qel_messagebox::OnNo)
wxEND_EVENT_TABLE()

qel_messagebox::qel_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                               const wxPoint& pos)
    : wxDialog(parent, wxID_ANY, wxEmptyString, pos, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    // As text, not as a label: a file name's '&' is shown, not taken for a
    // mnemonic and dropped.
    message_ = new wxStaticText(this, wxID_ANY, wxString());
    message_->SetLabelText(wxGetTranslation(message));
    yes_ = new wxButton(this, id_yes, wxGetTranslation("Yes"));
    no_ = new wxButton(this, id_no, wxGetTranslation("No"));
    cancel_ = new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel"));
    SetTitle(wxGetTranslation("Qelvaroth"));

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(message_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 20);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(yes_, 0, wxALL, 2);
    row->Add(no_, 0, wxALL, 2);
    row->Add(cancel_, 0, wxALL, 2);
    column->Add(row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    if (style & wxNO_DEFAULT) {
        no_->SetDefault();
        no_->SetFocus();
    }
    if (!(style & wxCANCEL))
        cancel_->Hide();
    if (style == wxOK) {
        yes_->SetLabel(wxGetTranslation("OK"));
        no_->Hide();
        cancel_->Hide();
    }
    SetSizerAndFit(column);

    qel_configref config;
    SetTitle(wxString("Qelvaroth: ") + wxGetTranslation(caption));
    int y = config->get_int("/dialog_message/", "posy", 50);
    int x = config->get_int("/dialog_message/", "posx", 50);
    const wxPoint at(x, y);
    fit_width(qel_display_area_at(at).GetWidth());
    // A box remembered on a monitor that is gone must still open where the
    // user can answer it.
    Move(qel_clamp_onto_display(at, GetSize()));
}

void qel_messagebox::fit_width(int max_width)
{
    // A file's whole path in an error makes one long line: the box would
    // grow past the screen's edge, or be cut at it by the toolkit with the
    // line's end hidden. Such lines are broken, between folders where
    // possible, until the message fits; the log keeps them whole.
    const int room = max_width - (GetSize().GetWidth() - message_->GetSize().GetWidth());
    if (max_width <= 0 || message_->GetBestSize().GetWidth() <= room)
        return;
    message_->SetLabelText(qel_wrap_lines(message_->GetLabelText(), room,
                                          [this](const wxString& line) { return message_->GetTextExtent(line).x; }));
    GetSizer()->SetSizeHints(this);
}

qel_messagebox::~qel_messagebox()
{
    wxPoint pos = GetPosition();
    qel_configref config;
    config->set_int("/dialog_message/", "posx", pos.x);
    config->set_int("/dialog_message/", "posy", pos.y);
}

void qel_messagebox::OnYes(wxCommandEvent&)
{
    EndModal(wxID_YES);
}

void qel_messagebox::OnNo(wxCommandEvent&)
{
    EndModal(wxID_NO);
}

namespace {
qel_question_function& question_function()
{
    static qel_question_function f;
    return f;
}
}  // namespace

int qel_ask_question(const std::string& message, const std::string& caption, long style)
{
    if (question_function())
        return question_function()(message, caption, style);
    qel_messagebox box(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption), style);
    return box.ShowModal();
}

qel_question_function qel_set_question_function(qel_question_function f)
{
    qel_question_function old = std::move(question_function());
    question_function() = std::move(f);
    return old;
}
