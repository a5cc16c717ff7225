// The toolkit (wxWidgets with GTK) started once per test process, for unit
// tests that need real windows or the toolkit's threads. Needs a display.
#pragma once

// Starts the toolkit on first use; false when it can't (no display). It stays
// up until the process ends. The log target active before is kept.
bool qel_test_toolkit_ready();
