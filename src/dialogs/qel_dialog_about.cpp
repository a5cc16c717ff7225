/*
 * Builds the two texts of the about box and the dialog that shows them. The text functions need no
 * window and return plain strings, which the constructor converts to wxString and puts into static
 * texts, one on each notebook page. Construction runs from the outside in, notebook, pages, texts
 * and then the sizers that arrange them, so a parent exists before its children.
 */
#include "dialogs/qel_dialog_about.h"

#include "core/qel_version.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

std::string qel_about_hints_text()
{
    return std::string("Welcome to the settings area of ") + qel_product_name +
           "\n"
           "\n"
           "\n"
           "- Please check the forum at " +
           qel_forum_address +
           " if you have questions.\n"
           "\n"
           "- Some settings need an application restart, marked (r)\n"
           "- Some settings have a performance impact, marked (p)\n"
           "- Some settings have need a lot of system RAM marked (m)\n"
           "- Some settings need a lot of GPU RAM, marked (gm)\n"
           "- Some settings may imply a security risk, marked (s) (opening network ports etc.)\n"
           "\n"
           "- Have fun!";
}

std::string qel_about_text()
{
    // An entry is written after "   - the ", so it carries no article of its own: "TinyXML
    // library" becomes the line "   - the TinyXML library".
    static const char* const libraries[] = {
        "ingenious wxWindows library",
        "amazing ffmpeg library",
        "JPEG Library",
        "FreeImage open source image library (FIPL)",
        "Crashreport library",
        "fast Compression library",
        "fast function evaluator",
        "TinyXML library",
        "OSC library",
        "FBO library",
        "Smartpointer library",
        "gameswf library",
        "tap library",
        "Midi library",
    };
    std::string text = "\n\n";
    text += std::string("You are using ") + qel_product_name + " / Codename '" + qel_release_codename + "' \n";
    text += std::string("\n") + qel_product_name + " " + qel_version_word + qel_product_version + " BUILD " +
            std::to_string(qel_build_number) + "\n";
    text += "\n(please refer to this version on any reports)\n\nThis Software uses\n";
    for (const char* library : libraries)
        text += std::string("   - the ") + library + "\n";
    text += "\nThank you very much for your great libraries and the great support you gave!";
    return text;
}

// The title argument is unnamed and ignored. pos and size reach the base class, but the body then
// sets its own size and centres the window, so neither has a lasting effect.
qel_dialog_about::qel_dialog_about(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                   const wxSize& size)
    : wxDialog(parent, id, wxEmptyString, pos, size)
{
    notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    about_page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    hints_page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    hints_text = new wxStaticText(hints_page, wxID_ANY, wxString::FromUTF8(qel_about_hints_text()),
                                  wxDefaultPosition, wxDefaultSize, 0);
    about_text = new wxStaticText(about_page, wxID_ANY, wxString::FromUTF8(qel_about_text()), wxDefaultPosition,
                                  wxDefaultSize, 0);
    // With an empty label wxWidgets supplies the standard text for these two ids, and wxDialog's
    // own handlers close the dialog for both, so no event table is needed.
    ok_button = new wxButton(this, wxID_OK, wxEmptyString);
    cancel_button = new wxButton(this, wxID_CANCEL, wxEmptyString);

    SetTitle(wxString::Format("About %s", qel_product_name));
    SetSize(wxSize(900, 600));
    Move(wxPoint(100, 100));

    // The page owns its sizer once SetSizer has run. SetSizeHints makes the extent of the text the
    // page's minimum size.
    auto lay_out = [](wxPanel* page, wxStaticText* text, int orientation) {
        auto* sizer = new wxBoxSizer(orientation);
        sizer->Add(text, 0, 0, 0);
        page->SetAutoLayout(true);
        page->SetSizer(sizer);
        sizer->Fit(page);
        sizer->SetSizeHints(page);
    };
    lay_out(hints_page, hints_text, wxHORIZONTAL);
    lay_out(about_page, about_text, wxVERTICAL);
    notebook->AddPage(hints_page, "Hints");
    notebook->AddPage(about_page, "About");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_button, 0, 0, 0);
    buttons->Add(cancel_button, 0, 0, 0);
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the notebook the height left over; the button row keeps its own.
    top->Add(notebook, 1, wxEXPAND, 0);
    top->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetAutoLayout(true);
    SetSizer(top);
    Layout();
    // Centring comes last because it works from the final size; it also overrides the position
    // given to Move above.
    Centre(wxBOTH);
}
