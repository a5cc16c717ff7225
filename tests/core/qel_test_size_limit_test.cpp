// The write under a file size limit runs in a forked child, which shares the
// test's connection to the X display: a request the child sent there came
// to the server as the test's own, and the test's toolkit ended the whole
// test program with an X I/O error in a later test. The child's touch is
// stopped and named, and the test's connection stays whole.
#include "support/qel_test_gl.h"
#include "support/qel_test_size_limit.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>

TEST(FileSizeLimit, AChildThatTouchesTheDisplayIsStoppedAndNamedAndTheTestsConnectionStaysWhole)
{
    QEL_REQUIRE_DISPLAY();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom before = XInternAtom(display, "QEL_SIZE_LIMIT_BEFORE", False);

    // Pure file work answers as always, the display open beside it.
    EXPECT_EQ(qel_run_with_file_size_limit(1024, [] { return std::string("written"); }), "written");
    // A round trip on the shared connection, as a window made in the child
    // would do.
    const std::string answer = qel_run_with_file_size_limit(1024, [&] {
        XSync(display, False);
        return std::string("synced");
    });
    EXPECT_NE(answer.find("the work in the child must not touch the display"), std::string::npos) << answer;

    // The test's own requests still get their own replies.
    for (int i = 0; i < 3; ++i) {
        XSync(display, False);
        EXPECT_EQ(XInternAtom(display, "QEL_SIZE_LIMIT_BEFORE", True), before);
    }
    XCloseDisplay(display);
}
