// The modal "Expression Editor" in which the user edits one route's
// expression: a text with favourite expressions, two sliders that build
// base + range * x, an option to apply the text while typing, a syntax
// status and OK / OK + add to favourites / Cancel. Main thread only; built,
// shown and destroyed within qel_edit_route_expression.
//
// Typed texts are checked with a parser of the dialog's own, so a bad text
// never stops the route; Cancel gives the route back the expression it had
// when the dialog opened.
#pragma once
#include <memory>
#include <string>
#include <wx/dialog.h>

class qel_expression;
class qel_route;
class wxCheckBox;
class wxComboBox;
class wxScrollEvent;
class wxSlider;
class wxTextCtrl;

class qel_routedialog : public wxDialog {
public:
    enum { id_help = 6999, id_expression = 7000, id_status = 7001, id_favourites = 7003 };

    // route: not owned; outlives the dialog.
    qel_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, qel_route* route,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~qel_routedialog() override;

    // The expression box's text.
    std::string get_expression() const;
    // Either slider moved: the text becomes "base + range*x" and is checked.
    virtual void on_slider(wxScrollEvent& event);

    // Child windows, owned by the dialog.
    wxSlider* base_slider = nullptr;
    wxSlider* range_slider = nullptr;
    wxComboBox* expression_box = nullptr;
    wxCheckBox* typing_check = nullptr;
    wxTextCtrl* status_field = nullptr;

private:
    void on_text(wxCommandEvent& event);
    void on_typing_check(wxCommandEvent& event);
    void on_favourites(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    // Checks the box's text and, with the options on, applies it.
    void check_text();

    qel_route* route_;
    std::unique_ptr<qel_expression> checker_;
    std::string opening_expression_;
};

// The two numbers of the first "base + range*x" (or "base - range*x", any
// blanks around the sign and before "*x") in a text, as the dialog's
// sliders read them, each with its own sign; false when the text holds
// none. Time in proportion to the text's length.
bool qel_find_linear_expression(const std::string& text, std::string& base, std::string& range);

// What a route's maximize button and double click open: the dialog at the
// remembered "/dialogroute/" position, run modally; on OK the position is
// stored and the text becomes the route's expression. The application
// installs it as the toolkit's edit_route_expression hook.
void qel_edit_route_expression(qel_route& route);
