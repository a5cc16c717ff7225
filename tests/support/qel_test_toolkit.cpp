#include "support/qel_test_toolkit.h"

#include "support/qel_test_need.h"
#include "support/qel_test_time.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {
bool started_whole = false;

// What the toolkit logged while it started: its reason when it could not.
class start_log : public wxLog {
public:
    explicit start_log(std::string& text) : text_(text) {}

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& line) override
    {
        text_ += (text_.empty() ? "" : "; ") + line.ToStdString();
    }

private:
    std::string& text_;  // outlives this target, which the toolkit may delete
};

// Opens the toolkit's X display before the toolkit starts, a few times if
// need be. The X server drops a new connection during its set-up now and
// then while other clients connect (about one in 250 with eight
// clients connecting at once), and the toolkit's start tries once and gives
// up: a test would find "no display" on a display that is there. The display opened here becomes GDK's default,
// which the toolkit's start takes as it is. GDK is already loaded with the
// toolkit; its two entry points are looked up there, so the tests need no
// GTK headers.
bool open_toolkit_display(std::string& why)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "no X display (DISPLAY is not set)";
        return false;
    }
    using set_backends_function = void (*)(const char*);
    using open_function = void* (*)(const char*);
    const auto set_backends = reinterpret_cast<set_backends_function>(dlsym(RTLD_DEFAULT, "gdk_set_allowed_backends"));
    const auto open = reinterpret_cast<open_function>(dlsym(RTLD_DEFAULT, "gdk_display_open"));
    if (!set_backends || !open)
        return true;  // not GTK: the toolkit's start opens its display alone
    set_backends("x11");
    if (qel_test_wait_for([&] { return open(name) != nullptr; }, std::chrono::seconds(3)))
        return true;
    why = std::string("the X display ") + name + " took no connection within 3 s";
    return false;
}
}  // namespace

bool qel_test_toolkit_started_whole()
{
    return started_whole;
}

bool qel_test_toolkit_ready()
{
    static std::string why;
    static const bool ready = [] {
        if (!open_toolkit_display(why))
            return false;
        // The toolkit takes over (and deletes) the active log target while it
        // starts; a test's own target must survive that. What it logs
        // meanwhile is its reason when it fails.
        std::string said;
        wxLog* previous = wxLog::SetActiveTarget(new start_log(said));
        // The program's application object when it is linked in (its start-up
        // handler never runs here), else a plain one: without any the toolkit
        // starts only its console half.
        if (!wxApp::GetInstance() && !wxApp::GetInitializerFunction())
            wxApp::SetInstance(new wxApp());
        int argc = 1;
        char name[] = "qeltest";
        char* argv[] = {name, nullptr};
        bool ok = wxEntryStart(argc, argv);
        started_whole = ok;
        // Never the toolkit's GUI target (see the tests' main).
        delete wxLog::SetActiveTarget(previous ? previous : new wxLogStderr());
        if (!ok)
            why = std::string("the toolkit did not start on the X display ") + std::getenv("DISPLAY") + ": " +
                  (said.empty() ? "it gave no reason" : said);
        return ok;
    }();
    static const bool said_why = ready || std::fprintf(stderr, "%s\n", why.c_str()) >= 0;
    (void)said_why;  // once a run, for a test run by hand that skips
    return qel_test_need(ready, why);
}
