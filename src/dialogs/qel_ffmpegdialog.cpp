/*
 * Puts the codec question in a modal window and turns its closing code and check box into a codec
 * choice. The runner at the end builds the dialog on the stack, blocks in ShowModal and reads the
 * check box before the dialog is destroyed. Both button handlers and the close handler do no more
 * than end that modal run with one of two codes.
 */
#include "dialogs/qel_ffmpegdialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

wxBEGIN_EVENT_TABLE(qel_ffmpegdialog, wxDialog)
    EVT_BUTTON(qel_ffmpegdialog::id_internal, qel_ffmpegdialog::on_internal)
    EVT_BUTTON(qel_ffmpegdialog::id_external, qel_ffmpegdialog::on_external)
    EVT_CLOSE(qel_ffmpegdialog::on_close)
wxEND_EVENT_TABLE()

qel_ffmpegdialog::qel_ffmpegdialog(wxWindow* parent, wxWindowID id, const wxString& movie, const wxPoint& pos,
                                   const wxSize& size)
    : wxDialog(parent, id, wxFileName(movie).GetFullName(), pos, size)
{
    auto* heading = new wxStaticText(this, wxID_ANY, _("Choose Internal vs. External Codec"), wxDefaultPosition,
                                     wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // GetFont gives a copy, so the larger bold face reaches the heading alone and the other labels
    // keep the dialog's font.
    wxFont bold = GetFont();
    bold.SetPointSize(10);
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    heading->SetFont(bold);
    auto* external_text = new wxStaticText(this, wxID_ANY, _("External Codec:\n  - No capture process\n  - Audio\n"));
    auto* internal_text = new wxStaticText(this, wxID_ANY,
                                           _("Internal Codec:\n  - Full Performance\n  - Full Speed Control incl. "
                                             "Slomo\n  - Capture process needed\n  - No Audio\n"));
    // 180 is a floor for the width; -1 leaves the height to the text's own best size.
    external_text->SetMinSize(wxSize(180, -1));
    internal_text->SetMinSize(wxSize(180, -1));
    auto* advice = new wxStaticText(this, wxID_ANY, _("In Doubt, Choose 'External'"));
    external_button = new wxButton(this, id_external, _("External Codec"));
    internal_button = new wxButton(this, id_internal, _("Internal Codec"));
    remember_box = new wxCheckBox(this, wxID_ANY, _("Remember for this file"));
    remember_box->SetValue(true);
    // Escape answers as the External button does.
    SetEscapeId(id_external);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(heading, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 2);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);
    auto* texts = new wxBoxSizer(wxHORIZONTAL);
    texts->Add(external_text, 1, wxALL, 2);
    texts->Add(internal_text, 1, wxALL, 2);
    column->Add(texts, 0, wxEXPAND);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);
    column->Add(advice, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    column->Add(new wxStaticLine(this), 0, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(external_button, 0, wxALL, 2);
    buttons->Add(internal_button, 0, wxALL, 2);
    buttons->Add(remember_box, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    // Must follow the last Add, since it sizes the window to what the sizer then holds; Centre
    // comes after it to work with the final size.
    SetSizerAndFit(column);
    Centre();
    SetFocus();
}

bool qel_ffmpegdialog::remember() const
{
    return remember_box->GetValue();
}

void qel_ffmpegdialog::on_internal(wxCommandEvent&)
{
    // EndModal is valid only while ShowModal runs; without a modal run the click does nothing.
    if (IsModal())
        EndModal(id_internal);
}

void qel_ffmpegdialog::on_external(wxCommandEvent&)
{
    if (IsModal())
        EndModal(id_external);
}

void qel_ffmpegdialog::on_close(wxCloseEvent& event)
{
    // A modal run has to end through EndModal so that ShowModal returns; otherwise Skip hands the
    // event on to wxDialog's own handling.
    if (IsModal())
        EndModal(id_external);
    else
        event.Skip();
}

qel_codec_choice qel_run_ffmpegdialog(const std::string& path)
{
    qel_ffmpegdialog dialog(nullptr, wxID_ANY, wxString::FromUTF8(path));
    qel_codec_choice choice;
    choice.internal = dialog.ShowModal() == qel_ffmpegdialog::id_internal;
    // Read whatever the answer was: Escape with the box left checked gives internal false and
    // remember true.
    choice.remember = dialog.remember();
    return choice;
}
