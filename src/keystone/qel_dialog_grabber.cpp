// The grabber dialogs and what their answers do.
#include "keystone/qel_dialog_grabber.h"

#include "keystone/qel_keystone2grabber.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

// The controls belong to the dialog as their parent window, which deletes them; the grid passes to
// it in SetSizer. Fit and Centre at the end override the size and position passed in.
qel_dialog_grabber::qel_dialog_grabber(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    x_label_ = new wxStaticText(this, wxID_ANY, _("Grabsize in X"));
    x_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, 0);
    y_label_ = new wxStaticText(this, wxID_ANY, _("Grabsize in Y"));
    y_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, 0);
    ok_ = new wxButton(this, wxID_OK);
    cancel_ = new wxButton(this, wxID_CANCEL);
    SetTitle(_("Dialog Grabsize"));

    // Two columns; the rows follow from the six controls.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    // Cells fill row by row in the order of the Add calls, so each label must come just before its
    // field.
    grid->Add(x_label_, 0, wxALL, 5);
    grid->Add(x_, 0, 0, 0);
    grid->Add(y_label_, 0, wxALL, 5);
    grid->Add(y_, 0, 0, 0);
    grid->Add(ok_, 0, wxALL, 5);
    grid->Add(cancel_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(grid);
    // Centring uses the dialog's size, so the fit to the controls has to come first.
    grid->Fit(this);
    Layout();
    Centre(wxBOTH);
}

// The same values are spelled out as start values in the qel_dialog_settings_grabber constructor,
// so both places must change together. size_editable stays true, as these are for a grabber
// without a size.
qel_grabber_settings qel_network_grabber_defaults()
{
    qel_grabber_settings s;
    s.width = 256;
    s.height = 256;
    s.corner_x = 0.1;
    s.corner_y = 0.1;
    s.extent_x = 0.25;
    s.extent_y = 0.25;
    return s;
}

qel_grabber_settings qel_kuma_grabber_defaults()
{
    qel_grabber_settings s;
    s.width = 100;
    s.height = 18;
    s.corner_x = 0.0;
    s.corner_y = 0.0;
    s.extent_x = 1.0;
    s.extent_y = 1.0;
    return s;
}

// Text that is not wholly a number counts as 0.0: "0.25 " gives 0.25, while "0.25x" and an empty
// text give 0.0. strtod skips leading blanks itself and takes the decimal separator from the C
// locale, as does the snprintf in show_settings, so shown values can be read back.
double qel_dialog_number(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin)
        return 0.0;
    // The whole text must be the number; trailing blanks are fine.
    for (; *end; ++end)
        if (!std::isspace(static_cast<unsigned char>(*end)))
            return 0.0;
    return v;
}

qel_grabber_settings qel_grabber_settings_shown(qel_keystone2grabber& grabber, const qel_grabber_settings& defaults)
{
    int w = 0, h = 0;
    grabber.grab_size(w, h);
    if (w == 0 || h == 0)
        return defaults;
    const auto& p = grabber.get_pivots();
    qel_grabber_settings s;
    s.width = w;
    s.height = h;
    s.size_editable = false;
    // Pivots 1 and 2 are taken as opposite corners relative to the grabber's own position, so the
    // corner adds transX and transY while in the extent they cancel out. With the grabber at 0.25
    // and the pivots at -0.1 and 0.1, the corner is 0.15 and the extent 0.2. With fewer than three
    // pivots all four values stay 0.0.
    if (p.size() >= 3) {
        s.corner_x = grabber.transX + p[1]->transX;
        s.corner_y = grabber.transY + p[1]->transY;
        s.extent_x = p[2]->transX - p[1]->transX;
        s.extent_y = p[2]->transY - p[1]->transY;
    }
    return s;
}

// OK sets size and rectangle even on a grabber that already has them; what show_settings disabled
// in the size fields is still read back and applied.
void qel_apply_grabber_settings(qel_keystone2grabber& grabber, bool ok, const qel_grabber_settings& entered)
{
    if (ok) {
        grabber.set_grab_size(entered.width, entered.height);
        grabber.place_rectangle(entered.corner_x, entered.corner_y, entered.extent_x, entered.extent_y);
        return;
    }
    // Closing the dialog is no answer: a grabber that streams or sends keeps
    // its size and region (a new size would also outgrow the buffers made
    // for the old one); only a new grabber needs something to start with.
    int w = 0, h = 0;
    grabber.grab_size(w, h);
    if (w != 0 && h != 0)
        return;
    // Used for both kinds of dialog; the values in entered are ignored, so the grabber does not
    // start with the defaults it was shown.
    grabber.set_grab_size(256, 256);
    grabber.place_rectangle(0.15, 0.15, 0.2, 0.2);
}

// One constructor serves both dialogs; k picks only the start values, the title and whether OK
// gets the focus.
qel_dialog_settings_grabber::qel_dialog_settings_grabber(kind k, wxWindow* parent, wxWindowID id,
                                                         const wxString& title, const wxPoint& pos,
                                                         const wxSize& size)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    const bool kuma = k == kind::kuma;
    // Both dialogs frame the same fields, so both boxes say what they hold (the
    // network one once showed its layout name, "sizer_1").
    box_ = new wxStaticBox(this, wxID_ANY, _("Grabber Size and Position"));
    // Creation order is also the tab order, so the fields are created in the order in which they
    // stand in the grid.
    auto* width_label = new wxStaticText(this, wxID_ANY, _("Grab width in pixel"));
    width_ = new wxSpinCtrl(this, wxID_ANY, kuma ? wxT("100") : wxT("256"), wxDefaultPosition, wxDefaultSize,
                            wxSP_ARROW_KEYS, 0, 4096, 0);
    auto* height_label = new wxStaticText(this, wxID_ANY, _("Grab height in pixel"));
    height_ = new wxSpinCtrl(this, wxID_ANY, kuma ? wxT("18") : wxT("256"), wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 0, 4096, 0);
    auto* corner_x_label = new wxStaticText(this, wxID_ANY, _("Grab position x"));
    corner_x_ = new wxTextCtrl(this, wxID_ANY, kuma ? wxT("0.0") : wxT("0.1"));
    auto* corner_y_label = new wxStaticText(this, wxID_ANY, _("Grab position y"));
    corner_y_ = new wxTextCtrl(this, wxID_ANY, kuma ? wxT("0.0") : wxT("0.1"));
    auto* extent_x_label = new wxStaticText(this, wxID_ANY, _("Grab section x"));
    extent_x_ = new wxTextCtrl(this, wxID_ANY, kuma ? wxT("1.00") : wxT("0.25"));
    auto* extent_y_label = new wxStaticText(this, wxID_ANY, _("Grab section y"));
    extent_y_ = new wxTextCtrl(this, wxID_ANY, kuma ? wxT("1.00") : wxT("0.25"));
    ok_ = new wxButton(this, wxID_OK);
    SetTitle(kuma ? _("KUMA Grabber Settings") : _("Network Grabber Settings"));
    // The spin controls' text values are only shown until the grabber fills
    // them: set them as numbers as well.
    width_->SetValue(kuma ? 100 : 256);
    height_->SetValue(kuma ? 18 : 256);
    // Focus on OK lets Enter accept the shown values at once; the network dialog keeps the default
    // focus.
    if (kuma)
        ok_->SetFocus();

    auto* outer = new wxStaticBoxSizer(box_, wxVERTICAL);
    // Six pairs of label and field; a further setting needs a seventh row and two more entries in
    // the list below.
    auto* grid = new wxFlexGridSizer(6, 2, 5, 5);
    for (wxWindow* w : {static_cast<wxWindow*>(width_label), static_cast<wxWindow*>(width_),
                        static_cast<wxWindow*>(height_label), static_cast<wxWindow*>(height_),
                        static_cast<wxWindow*>(corner_x_label), static_cast<wxWindow*>(corner_x_),
                        static_cast<wxWindow*>(corner_y_label), static_cast<wxWindow*>(corner_y_),
                        static_cast<wxWindow*>(extent_x_label), static_cast<wxWindow*>(extent_x_),
                        static_cast<wxWindow*>(extent_y_label), static_cast<wxWindow*>(extent_y_)})
        grid->Add(w, 0, 0, 0);
    outer->Add(grid, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_, 0, 0, 0);
    outer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    SetSizer(outer);
    outer->Fit(this);
    Layout();
}

void qel_dialog_settings_grabber::show_settings(const qel_grabber_settings& s)
{
    width_->SetValue(s.width);
    height_->SetValue(s.height);
    width_->Enable(s.size_editable);
    height_->Enable(s.size_editable);
    // "%f" writes six decimals, so 0.1 shows as 0.100000 and a finer value comes back rounded from
    // entered_settings even if the user leaves it alone.
    auto put = [](wxTextCtrl* field, double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", v);
        field->SetValue(wxString::FromUTF8(text));
    };
    put(corner_x_, s.corner_x);
    put(corner_y_, s.corner_y);
    put(extent_x_, s.extent_x);
    put(extent_y_, s.extent_y);
}

// The counterpart of show_settings, giving qel_apply_grabber_settings its input. A text field
// without a valid number comes back as 0.0, with no sign that it was rejected.
qel_grabber_settings qel_dialog_settings_grabber::entered_settings() const
{
    qel_grabber_settings s;
    s.width = width_->GetValue();
    s.height = height_->GetValue();
    // The enabled state is the dialog's only record of this flag, as it keeps no copy of the
    // settings it was given.
    s.size_editable = width_->IsEnabled();
    auto number = [](const wxTextCtrl* field) {
        return qel_dialog_number(field->GetValue().ToStdString(wxConvUTF8));
    };
    s.corner_x = number(corner_x_);
    s.corner_y = number(corner_y_);
    s.extent_x = number(extent_x_);
    s.extent_y = number(extent_y_);
    return s;
}
