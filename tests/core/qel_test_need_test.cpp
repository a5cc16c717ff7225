// A test that finds no display or no toolkit fails under make test, which
// always gives them, and skips when run by hand without them: checked on
// tests of this program, run again in a process of their own with the
// display taken away or pointing at a server that is not there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {
struct run_result {
    int status = -1;
    std::string output;
};

// This test program run with `filter` and the environment changed by `env`
// (arguments for env(1)).
run_result run_self(const std::string& filter, const std::string& env)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "env -u DISPLAY -u QEL_TEST_REQUIRE_DISPLAY " + env + " '" + self +
                                "' --gtest_filter='" + filter + "' 2>&1; echo \"status=$?\"";
    run_result r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        r.output.append(buffer, n);
    pclose(p);
    const size_t at = r.output.rfind("status=");
    if (at != std::string::npos)
        r.status = std::stoi(r.output.substr(at + 7));
    return r;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The child's output for a failure message, with its skip marks defused:
// ctest takes a test whose output shows one for skipped.
std::string shown(std::string text)
{
    for (size_t at; (at = text.find("[  SKIPPED ]")) != std::string::npos;)
        text.replace(at, 12, "[ skipped ]");
    return text;
}
}  // namespace

TEST(MissingDisplay, FailsTheTestUnderMakeTestWithItsReasonAndSkipsItByHand)
{
    struct row {
        const char* what;
        const char* test;     // a test of this program that needs it
        const char* display;  // env(1) arguments: the display it finds
        const char* reason;   // what the failure names
    };
    const row rows[] = {
        {"the toolkit cannot reach its display", "LogWindowTest.KeepsOnlyTheNewestLines", "DISPLAY=:65000",
         "the X display :65000 took no connection"},
        {"no display for the toolkit", "LogWindowTest.KeepsOnlyTheNewestLines", "", "DISPLAY is not set"},
        {"no display for a GL context", "GLContext.ClearsAndReadsBackPixels", "", "DISPLAY is not set"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const run_result required = run_self(r.test, std::string(r.display) + " QEL_TEST_REQUIRE_DISPLAY=1");
        EXPECT_EQ(required.status, 1) << shown(required.output);
        EXPECT_TRUE(has(required.output, std::string("[  FAILED  ] ") + r.test)) << shown(required.output);
        EXPECT_TRUE(has(required.output, r.reason)) << shown(required.output);
        EXPECT_TRUE(has(required.output, "make test gives every test an X display")) << shown(required.output);
        EXPECT_FALSE(has(required.output, "[  SKIPPED ]")) << shown(required.output);

        const run_result by_hand = run_self(r.test, r.display);
        EXPECT_EQ(by_hand.status, 0) << shown(by_hand.output);
        EXPECT_TRUE(has(by_hand.output, std::string("[  SKIPPED ] ") + r.test)) << shown(by_hand.output);
        EXPECT_FALSE(has(by_hand.output, "[  FAILED  ]")) << shown(by_hand.output);
        EXPECT_TRUE(has(by_hand.output, r.reason)) << shown(by_hand.output);
    }
}
