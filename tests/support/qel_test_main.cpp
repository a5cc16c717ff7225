// The main of every test program: each run works in a fresh temporary folder,
// so a test that touches "./config/" or other relative paths never writes
// into the source or build tree.
#include "support/qel_test_fs.h"
#include "support/qel_test_need.h"

#include <gtest/gtest.h>
#include <wx/log.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Under make test a test that skips for want of a display fails.
    qel_test_need_install();
    // Log lines go to stderr. The toolkit would otherwise make its GUI
    // target whenever a test leaves none (a capture restoring the empty
    // target it found), and that target shows a modal box for an error line
    // a worker thread logged: it pops up at a later test's idle time, inside
    // that test's own modal dialog, and stops the whole run.
    wxLog::DontCreateOnDemand();
    delete wxLog::SetActiveTarget(new wxLogStderr());
    qel_temp_dir folder;
    qel_chdir_scope inside(folder.path());
    return RUN_ALL_TESTS();
}
