// The grabbers' small settings dialogs: "Dialog Grabsize" (two pixel sizes)
// and the two alike settings dialogs of the network and the KUMA grabber
// (grab size, region corner and extent). They only collect values; what a
// grabber does with them is in the plain functions below, so that it can be
// driven without a screen. Main thread only.
#pragma once
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxSpinCtrl;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class qel_keystone2grabber;

// Shows "Dialog Grabsize" whatever title the caller passes.
class qel_dialog_grabber : public wxDialog {
public:
    qel_dialog_grabber(wxWindow* parent, wxWindowID id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    wxSpinCtrl* x_field() { return x_; }
    wxSpinCtrl* y_field() { return y_; }

private:
    wxStaticText* x_label_;
    wxSpinCtrl* x_;
    wxStaticText* y_label_;
    wxSpinCtrl* y_;
    wxButton* ok_;
    wxButton* cancel_;
};

// What the network and KUMA settings dialogs hold.
struct qel_grabber_settings {
    int width = 0;
    int height = 0;
    double corner_x = 0.0;
    double corner_y = 0.0;
    double extent_x = 0.0;
    double extent_y = 0.0;
    // The size fields are disabled once the grabber has a size.
    bool size_editable = true;
};

// The dialogs' own values for a new grabber.
qel_grabber_settings qel_network_grabber_defaults();  // 256 x 256, 0.1, 0.1, 0.25, 0.25
qel_grabber_settings qel_kuma_grabber_defaults();     // 100 x 18, 0.0, 0.0, 1.00, 1.00

// A text field's number: the text read as a decimal number, 0.0 when it is
// not one.
double qel_dialog_number(const std::string& text);

// What a settings dialog shows for the grabber: the defaults while it has no
// size, else its size (not editable) and its rectangle's corner and extent.
qel_grabber_settings qel_grabber_settings_shown(qel_keystone2grabber& grabber, const qel_grabber_settings& defaults);
// OK: the entered size and rectangle; anything else: nothing for a grabber
// that has a size, else a 256 x 256 grab centred at (0.25, 0.25) with half
// extent 0.1.
void qel_apply_grabber_settings(qel_keystone2grabber& grabber, bool ok, const qel_grabber_settings& entered);

// "Network Grabber Settings" and "KUMA Grabber Settings": no Cancel button;
// closing by the frame ends with a result other than OK.
class qel_dialog_settings_grabber : public wxDialog {
public:
    enum class kind { network, kuma };
    qel_dialog_settings_grabber(kind k, wxWindow* parent, wxWindowID id, const wxString& title,
                                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    // Fills the fields ("%f" for the numbers).
    void show_settings(const qel_grabber_settings& s);
    // The fields read back (text fields through qel_dialog_number).
    qel_grabber_settings entered_settings() const;
    wxSpinCtrl* width_field() { return width_; }
    wxSpinCtrl* height_field() { return height_; }
    wxTextCtrl* corner_x_field() { return corner_x_; }
    wxTextCtrl* corner_y_field() { return corner_y_; }
    wxTextCtrl* extent_x_field() { return extent_x_; }
    wxTextCtrl* extent_y_field() { return extent_y_; }
    wxButton* ok_button() { return ok_; }
    wxStaticBox* size_box() { return box_; }

private:
    wxStaticBox* box_;
    wxSpinCtrl* width_;
    wxSpinCtrl* height_;
    wxTextCtrl* corner_x_;
    wxTextCtrl* corner_y_;
    wxTextCtrl* extent_x_;
    wxTextCtrl* extent_y_;
    wxButton* ok_;
};

class qel_dialog_ipgrabber : public qel_dialog_settings_grabber {
public:
    qel_dialog_ipgrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize)
        : qel_dialog_settings_grabber(kind::network, parent, id, title, pos, size)
    {
    }
};

class qel_dialog_kumagrabber : public qel_dialog_settings_grabber {
public:
    qel_dialog_kumagrabber(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize)
        : qel_dialog_settings_grabber(kind::kuma, parent, id, title, pos, size)
    {
    }
};
