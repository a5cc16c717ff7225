// The main of every test program: each run works in a fresh temporary folder,
// so a test that touches "./config/" or other relative paths never writes
// into the source or build tree.
#include "support/qel_test_fs.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qel_temp_dir folder;
    qel_chdir_scope inside(folder.path());
    return RUN_ALL_TESTS();
}
