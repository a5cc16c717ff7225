/*
 * Turns progress reports from a running load into immediate repaints of a dialog. The constructor
 * installs a sink whose methods pass main-thread reports to the static setters, and these find the
 * live dialog through current_. Each setter goes through show_line or show_gauge, which show the
 * dialog if it is due, change one control, wait and repaint. The caller is held up for the pause
 * on each report that finds a dialog.
 */
#include "show/qel_preloadloadprogress.h"

#include "core/qel_configstore.h"
#include "core/qel_main_thread.h"

#include <cmath>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {
constexpr int line_width = 40;
constexpr int gauge_range = 100;
constexpr int pause_ms = 50;
// The lines are built this wide, so that the dialog is fitted to them.
const char* const initial_line = "12345678901234567890123456789012345678901234567890";
}

qel_preloadloadprogress* qel_preloadloadprogress::current_ = nullptr;

qel_preloadloadprogress::qel_preloadloadprogress(wxWindow* parent, wxWindowID id, const wxString&,
                                                 const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, wxGetTranslation("Load Progress"), pos, size, wxDEFAULT_DIALOG_STYLE)
{
    stopwatch.Start();
    // wxST_NO_AUTORESIZE keeps the control at the size of initial_line, so later labels do not
    // move the layout fitted below.
    text1 = new wxStaticText(this, wxID_ANY, initial_line, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    text2 = new wxStaticText(this, wxID_ANY, initial_line, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    gauge1 = new wxGauge(this, wxID_ANY, gauge_range, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    gauge2 = new wxGauge(this, wxID_ANY, gauge_range, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);

    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(text1, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    box->Add(text2, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    box->Add(gauge1, 0, wxALL | wxEXPAND, 10);
    box->Add(gauge2, 0, wxALL | wxEXPAND, 10);
    SetSizer(box);
    box->Fit(this);
    Layout();

    // Installed last, when the lines and gauges exist, because a report goes straight to those
    // pointers.
    previous_sink_ = qel_set_progress_sink(&sink_);
    current_ = this;
}

qel_preloadloadprogress::~qel_preloadloadprogress()
{
    qel_set_progress_sink(previous_sink_);
    if (current_ == this)
        current_ = nullptr;
}

std::function<void(int)>& qel_preloadloadprogress::pause()
{
    static std::function<void(int)> wait = [](int ms) { wxMilliSleep(static_cast<unsigned long>(ms)); };
    return wait;
}

wxString qel_preloadloadprogress::fit_text(const wxString& text)
{
    // The guard also keeps the unsigned subtraction below from wrapping: a text of 3 gets 37
    // blanks, one of 40 comes back unchanged.
    if (text.length() >= static_cast<size_t>(line_width))
        return text.Right(line_width);
    return text + wxString(' ', line_width - text.length());
}

int qel_preloadloadprogress::gauge_value(double fraction)
{
    // Written as a negated comparison so that NaN also gives 0 instead of reaching the cast to
    // int, which is undefined for it.
    if (!(fraction > 0.0))
        return 0;
    if (fraction >= 1.0)
        return gauge_range;
    // Truncated toward zero: 0.999 is 99, never rounded up to full.
    return static_cast<int>(fraction * gauge_range);
}

void qel_preloadloadprogress::show_if_due()
{
    qel_preloadloadprogress* d = current_;
    if (!d || d->IsShown())
        return;
    long delay = 0;
    {
        qel_configref config;
        delay = config->get_int("/performance/", "millis_before_progress_dialog_showing_up", 0);
    }
    // Strictly greater: with a delay of 0, a report within the first millisecond leaves the dialog
    // hidden and a later one shows it.
    if (d->stopwatch.Time() > delay)
        d->Show();
}

void qel_preloadloadprogress::repaint_after_pause()
{
    pause()(pause_ms);
    // Refresh only marks the window as dirty; Update paints it now, without waiting for the event
    // loop.
    Refresh(true);
    Update();
}

// Reads current_ without a check, so callers must have found a dialog first.
void qel_preloadloadprogress::show_gauge(wxGauge* gauge, double fraction)
{
    qel_preloadloadprogress* d = current_;
    show_if_due();
    gauge->SetValue(gauge_value(fraction));
    d->repaint_after_pause();
}

void qel_preloadloadprogress::show_line(wxStaticText* line, const std::string& text)
{
    qel_preloadloadprogress* d = current_;
    show_if_due();
    // SetLabelText shows an ampersand in a file name as it is, where SetLabel would take it for a
    // mnemonic.
    line->SetLabelText(fit_text(wxString::FromUTF8(text)));
    d->repaint_after_pause();
}

void qel_preloadloadprogress::set_progress(double fraction)
{
    if (current_)
        show_gauge(current_->gauge1, fraction);
}

void qel_preloadloadprogress::set_progress2(double fraction)
{
    if (current_)
        show_gauge(current_->gauge2, fraction);
}

void qel_preloadloadprogress::set_text(const std::string& text)
{
    if (current_)
        show_line(current_->text1, text);
}

void qel_preloadloadprogress::set_text2(const std::string& text)
{
    if (current_)
        show_line(current_->text2, text);
}

void qel_preloadloadprogress::sink::set_text1(const std::string& text)
{
    if (qel_is_main_thread())
        set_text(text);
}

void qel_preloadloadprogress::sink::set_text2(const std::string& text)
{
    if (qel_is_main_thread())
        qel_preloadloadprogress::set_text2(text);
}

void qel_preloadloadprogress::sink::set_gauge1(float fraction)
{
    // A report of 0.25 here ends as 25 on gauge2.
    if (qel_is_main_thread())
        set_progress2(fraction);
}

void qel_preloadloadprogress::sink::set_gauge2(float fraction)
{
    if (qel_is_main_thread())
        set_progress(fraction);
}
