// The toolkit (wxWidgets with GTK) started once per test process: whole, for
// unit tests that need real windows (needs a display), or its console half
// alone.
#pragma once
#include <wx/init.h>

// Starts the toolkit on first use; false when it can't (no display). It stays
// up until the process ends. The log target active before is kept.
bool qel_test_toolkit_ready();

// True once qel_test_toolkit_ready has started the whole toolkit.
bool qel_test_toolkit_started_whole();

// The toolkit's console half alone (no display, no windows), started on the
// first call and kept for the whole run. A static holds it, so the leak check
// at exit does not count it as lost. Nothing when the whole toolkit is up
// already: a second start sets the toolkit's modules up again and loses the
// first set.
inline void qel_keep_toolkit_started()
{
    static wxInitializer* volatile kept = qel_test_toolkit_started_whole() ? nullptr : new wxInitializer();
    (void)kept;
}
