// "Compress To Hardware": how a new picture sequence goes into the media
// cache, a quality (which DXT coder, or lossless) and a frame rate, with an
// estimate of the time the writing takes. Built, shown modally and destroyed
// by qel_run_compression_dialog on the main thread.
#pragma once
#include <wx/dialog.h>

#include <string>

class wxRadioBox;
class wxScrollEvent;
class wxSlider;
class wxStaticText;
struct qel_compress_request;

class qel_dialog_compressionsettings : public wxDialog {
public:
    enum { id_quality = 6999 };

    qel_dialog_compressionsettings(wxWindow* parent, int id, const wxString& title,
                                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    virtual void on_quality_scroll(wxScrollEvent& event);

    // The quality names and the pixel rates the estimate assumes.
    static std::string quality_name(int quality);
    static long pixels_per_second(int quality);
    // The time writing `frames` frames of width x height takes at that
    // quality, as "%H:%M:%S" (hours go on past 24).
    static std::string estimate_text(int width, int height, int frames, int quality);

    int media_width = 0;
    int media_height = 0;
    int estimate_frames = 0;

    wxStaticText* file_name;   // child window
    wxStaticText* estimate;    // child window
    wxSlider* quality;         // child window
    wxStaticText* quality_label;  // child window
    wxRadioBox* frame_rate;    // child window

private:
    void set_properties();
    void do_layout();
    wxDECLARE_EVENT_TABLE();
};

// Shows the dialog for the request, filled from it; on "Import" stores the
// choices back into it and returns true.
bool qel_run_compression_dialog(qel_compress_request& request);
