#include "support/qel_test_toolkit.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {
bool started_whole = false;
}

bool qel_test_toolkit_started_whole()
{
    return started_whole;
}

bool qel_test_toolkit_ready()
{
    static const bool ready = [] {
        // The toolkit takes over (and deletes) the active log target while it
        // starts; a test's own target must survive that.
        wxLog* previous = wxLog::SetActiveTarget(nullptr);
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
        return ok;
    }();
    return ready;
}
