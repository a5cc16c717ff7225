/*
 * Asks for the quality and frame rate of a compression job and shows a time estimate that follows
 * the slider. qel_run_compression_dialog copies the request into the controls and the public media
 * fields, calls the scroll handler once to fill the labels, and copies the choices back only after
 * OK. The slider position is the quality number throughout: it indexes both the name table and the
 * rate table.
 */
#include "dialogs/qel_dialog_compressionsettings.h"

#include "media/qel_compress_entry.h"

#include <cstdio>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>

// The slider must be created with id_quality, or its movements would not reach the handler and the
// labels would not follow it.
wxBEGIN_EVENT_TABLE(qel_dialog_compressionsettings, wxDialog)
    EVT_COMMAND_SCROLL(qel_dialog_compressionsettings::id_quality, qel_dialog_compressionsettings::on_quality_scroll)
wxEND_EVENT_TABLE()

qel_dialog_compressionsettings::qel_dialog_compressionsettings(wxWindow* parent, int id, const wxString& title,
                                                               const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // This text, the estimate, the quality label and the title in set_properties are placeholders
    // that qel_run_compression_dialog replaces before the dialog is shown.
    file_name = new wxStaticText(this, wxID_ANY, "langerdateinamenmitextr", wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL);
    estimate = new wxStaticText(this, wxID_ANY, "00:00:00", wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    quality = new wxSlider(this, id_quality, 0, 0, 3);
    quality_label = new wxStaticText(this, wxID_ANY, "label_1");
    const wxString rates[] = {"25", "30", "60"};
    frame_rate = new wxRadioBox(this, wxID_ANY, "FPS", wxDefaultPosition, wxDefaultSize, 3, rates, 0,
                                wxRA_SPECIFY_COLS);
    // Minimum sizes have to be set before do_layout, whose Fit call derives the dialog's size from
    // them.
    set_properties();
    do_layout();
}

void qel_dialog_compressionsettings::set_properties()
{
    SetTitle("dialog_1");
    file_name->SetMinSize(wxSize(200, 16));
    const wxFont bold(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
    file_name->SetFont(bold);
    estimate->SetMinSize(wxSize(80, -1));
    estimate->SetFont(bold);
    quality->SetMinSize(wxSize(200, -1));
    quality_label->SetMinSize(wxSize(80, -1));
    frame_rate->SetSelection(0);
}

void qel_dialog_compressionsettings::do_layout()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND, 0);
    auto* names = new wxBoxSizer(wxHORIZONTAL);
    names->Add(file_name, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    names->Add(estimate, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(names, 0, wxEXPAND, 0);
    column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND, 0);
    auto* slider_row = new wxBoxSizer(wxHORIZONTAL);
    slider_row->Add(quality, 1, wxALL, 5);
    slider_row->Add(quality_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(slider_row, 0, wxEXPAND, 0);
    column->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND, 0);
    column->Add(frame_rate, 0, wxALL | wxEXPAND, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* import = new wxButton(this, wxID_OK, "Import");
    import->SetDefault();  // Return imports
    buttons->Add(import, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Do not import"), 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    SetSizer(column);
    column->Fit(this);
    Layout();
    Centre();
}

std::string qel_dialog_compressionsettings::quality_name(int q)
{
    static const char* const names[] = {"Very Fast", "Fast", "Excellent", "Lossless"};
    return q >= 0 && q <= 3 ? names[q] : std::string();
}

long qel_dialog_compressionsettings::pixels_per_second(int q)
{
    static const long rates[] = {5242880, 1920000, 409600, 26214400};
    // A quality outside 0 to 3 falls back to the first rate, which keeps the divisor in
    // estimate_text above zero.
    return q >= 0 && q <= 3 ? rates[q] : rates[0];
}

std::string qel_dialog_compressionsettings::estimate_text(int width, int height, int frames, int q)
{
    // In long double: 1000 x pixels x frames overflows 32 bits long before
    // a large sequence does.
    const long double ms = 1000.0L * width * height / pixels_per_second(q) * frames;
    // Parts of a second are dropped, not rounded. For example, 1920 x 1080 at quality 1 is
    // 2,073,600 pixels against 1,920,000 a second, or 1080 ms a frame; 1000 frames give 1,080,000
    // ms, 1080 s and the text "00:18:00".
    const long long total_s = static_cast<long long>(ms) / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total_s / 3600, total_s / 60 % 60, total_s % 60);
    return text;
}

void qel_dialog_compressionsettings::on_quality_scroll(wxScrollEvent&)
{
    const int q = quality->GetValue();
    estimate->SetLabel(estimate_text(media_width, media_height, estimate_frames, q));
    quality_label->SetLabel(quality_name(q));
}

bool qel_run_compression_dialog(qel_compress_request& request)
{
    qel_dialog_compressionsettings dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, wxEmptyString);
    dialog.SetTitle("Compress To Hardware");
    dialog.quality->SetValue(request.quality);
    // frames_per_second holds the index of the radio button, not a rate: 0, 1 and 2 stand for 25,
    // 30 and 60. The clamp keeps the selection valid, so a request holding 30 would select index
    // 2.
    dialog.frame_rate->SetSelection(std::min(std::max(request.frames_per_second, 0), 2));
    dialog.file_name->SetLabel(wxString::FromUTF8(request.media_name));
    dialog.media_width = request.width;
    dialog.media_height = request.height;
    dialog.estimate_frames = 1000;
    // SetValue sends no scroll event, so the handler is called by hand. It reads the three media
    // fields, which therefore have to be filled first.
    wxScrollEvent scroll;
    dialog.on_quality_scroll(scroll);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    request.quality = dialog.quality->GetValue();
    request.frames_per_second = dialog.frame_rate->GetSelection();
    return true;
}
