// "Load Progress": the modeless window shown while a preload file loads, two
// text lines over two gauges. The preload bank builds one on the stack around
// reading a preload file; while it exists it is the program's progress sink,
// so every progress report made meanwhile (the bank's own, the clip and
// media loaders') lands here. It stays hidden until "/performance/"
// "millis_before_progress_dialog_showing_up" (default 0) has passed since it
// was built, so short loads never show it. Each report waits 50 ms and
// repaints at once, so that the window is seen moving during a load that
// keeps the main thread busy.
//
// Main thread only; one at a time.
#pragma once
#include "core/qel_helpers.h"

#include <functional>
#include <string>
#include <wx/dialog.h>
#include <wx/stopwatch.h>

class wxGauge;
class wxStaticText;

class qel_preloadloadprogress : public wxDialog {
public:
    // Whatever title is given, the dialog shows "Load Progress". Built
    // hidden; becomes the current dialog and the progress sink.
    qel_preloadloadprogress(wxWindow* parent, wxWindowID id, const wxString& title,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    // Gives the progress sink back to the one it replaced.
    ~qel_preloadloadprogress() override;

    // Each does nothing while there is no current dialog.
    static void set_progress(double fraction);   // the upper gauge
    static void set_progress2(double fraction);  // the lower gauge
    static void set_text(const std::string& text);   // the upper line
    static void set_text2(const std::string& text);  // the lower line
    // Shows the hidden dialog once more milliseconds than the configured
    // delay have passed since it was built.
    static void show_if_due();
    static qel_preloadloadprogress* current() { return current_; }

    // A line as shown: exactly 40 characters, a shorter text padded with
    // blanks, a longer one cut to its last 40.
    static wxString fit_text(const wxString& text);
    // A gauge's value for a fraction: fraction x 100 truncated, within 0..100.
    static int gauge_value(double fraction);
    // How a report waits; tests count the waits instead.
    static std::function<void(int ms)>& pause();

    wxStopWatch stopwatch;  // started when the dialog is built
    wxStaticText* text1;
    wxStaticText* text2;
    wxGauge* gauge1;
    wxGauge* gauge2;

private:
    static void show_line(wxStaticText* line, const std::string& text);
    static void show_gauge(wxGauge* gauge, double fraction);
    void repaint_after_pause();

    // The program's progress reports, passed on to the statics: the text
    // lines in order, the first gauge report to the lower gauge and the
    // second to the upper one. Reports from worker threads (the cache
    // writer checks its files too) are dropped: windows belong to the main
    // thread.
    struct sink : qel_progress_sink {
        void set_text1(const std::string& text) override;
        void set_text2(const std::string& text) override;
        void set_gauge1(float fraction) override;
        void set_gauge2(float fraction) override;
    };

    static qel_preloadloadprogress* current_;
    sink sink_;
    qel_progress_sink* previous_sink_ = nullptr;
};
