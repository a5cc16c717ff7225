// The program's own modal question box, used in place of the toolkit's:
// Yes and No (Cancel only with wxCANCEL; a single "OK" when the style is
// exactly wxOK), titled "Qelvaroth: " + caption, reopening where the user
// last left any box ("/dialog_message/" "posx", "posy"). A message too
// wide for the display the box opens on is broken into shorter lines.
//
// Main thread only. Construct it as a local object, call ShowModal, compare
// the result (wxID_YES, wxID_NO or wxID_CANCEL), let it go: the destructor
// remembers the position.
#pragma once
#include <functional>
#include <string>
#include <wx/dialog.h>

class wxButton;
class wxStaticText;

class qel_messagebox : public wxDialog {
public:
    enum { id_yes = 6999, id_no = 7001 };

    qel_messagebox(wxWindow* parent, const wxString& message, const wxString& caption, long style,
                   const wxPoint& pos = wxDefaultPosition);
    ~qel_messagebox() override;

    virtual void OnYes(wxCommandEvent& event);
    virtual void OnNo(wxCommandEvent& event);

private:
    // Breaks the message's long lines so the box is at most `max_width`
    // pixels wide.
    void fit_width(int max_width);

    wxStaticText* message_;  // child window
    wxButton* yes_;          // child window
    wxButton* no_;           // child window
    wxButton* cancel_;       // child window
    wxDECLARE_EVENT_TABLE();
};

// A question asked of the user in the program's message box, through one
// replaceable function so that whatever asks can be driven without a
// screen: returns wxID_YES, wxID_NO, wxID_CANCEL (or wxID_OK). The
// default shows a qel_messagebox over the main window (no parent).
using qel_question_function = std::function<int(const std::string& message, const std::string& caption, long style)>;
int qel_ask_question(const std::string& message, const std::string& caption, long style);
// Replaces the function; an empty one restores the message box. Returns
// the one it replaced.
qel_question_function qel_set_question_function(qel_question_function f);
