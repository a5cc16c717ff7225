// The codec chooser: asks a person whether a movie file plays through the
// movie decoder ("External Codec") or the program's own cached movie path
// ("Internal Codec"), and whether to remember that for the file. The dialog
// stores nothing; its caller reads the closing code and the check box.
#pragma once
#include "media/qel_codec_chooser.h"

#include <string>
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;

class qel_ffmpegdialog : public wxDialog {
public:
    // Closing codes: the Internal button ends the modal run with id_internal;
    // the External button, Escape and the close box with id_external.
    enum { id_internal = 5100, id_external = 5101 };

    // `movie` is the movie file (a path or its name): the title shows its
    // name with extension and without folder.
    qel_ffmpegdialog(wxWindow* parent, wxWindowID id, const wxString& movie,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // The "Remember for this file" box (checked at first).
    bool remember() const;

    wxButton* external_button;  // child window
    wxButton* internal_button;  // child window
    wxCheckBox* remember_box;   // child window

private:
    void on_internal(wxCommandEvent& event);
    void on_external(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// The dialog as a codec chooser: made without parent for the movie at
// `path`, run modally, destroyed; what the application installs with
// qel_set_codec_chooser. Main thread.
qel_codec_choice qel_run_ffmpegdialog(const std::string& path);
