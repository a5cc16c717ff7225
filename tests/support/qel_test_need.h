// What a test needs of the machine it runs on: an X display, the toolkit
// started on it, the X font the interface's text is drawn with. `make test`
// (ctest) always gives all three and says so by setting
// QEL_TEST_REQUIRE_DISPLAY=1 for every test: there a test that finds one of
// them missing fails, naming what is missing and why, for a test that skips
// where it is meant to run hides whatever fault it was written to catch. A
// test program run by hand without a display skips such a test with the same
// reason.
//
// Every check of a display, the toolkit or the font goes through
// qel_test_need, and the test then skips as before. Under make test the
// missing need fails the test as it ends, after the skip: a fixture whose
// base skipped still sees IsSkipped() and leaves its own set-up, and the test
// is reported failed, never skipped. The check happens in the listener that
// qel_test_need_install adds (every test program's main does).
#pragma once
#include <gtest/gtest.h>

#include <string>

// Whether this run must have a display, the toolkit and the font
// (QEL_TEST_REQUIRE_DISPLAY set to anything but "" or "0").
bool qel_test_display_required();

// Returns `have`. When it is false, `missing` (what is missing and why) is
// kept for the running test, which then fails as it ends if this run must
// have a display; outside a test it fails the program at once. The failure
// points at the caller.
bool qel_test_need(bool have, const std::string& missing, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE());

// Adds the listener that fails the tests whose needs were missing. Once, in
// main, after the test framework's start.
void qel_test_need_install();

// Skips the current test for want of `have`, saying `why`; fails it instead
// under make test. For a test's body or set-up (it returns from there).
#define QEL_SKIP_UNLESS(have, why)                \
    do {                                          \
        const std::string qel_why_ = (why);       \
        if (!qel_test_need((have), qel_why_))     \
            GTEST_SKIP() << qel_why_;             \
    } while (0)
