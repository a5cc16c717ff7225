// The program runner fails a test whose program made a sanitizer report, and
// shows the report: a sanitizer build ends the program at its first report,
// but its output sits in a folder the runner deletes, and a test that never
// asks for the exit status would pass. A script stands in for the program,
// printing a report as each sanitizer writes its first line.
#include "support/qel_test_fs.h"
#include "support/qel_test_program.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using ms = std::chrono::milliseconds;

namespace {

// What the stand-in prints, read by the runs below (the statement of
// EXPECT_NONFATAL_FAILURE sees no locals).
std::string planted_output;

std::filesystem::path write_script(const qel_temp_dir& folder, const std::string& name, const std::string& text)
{
    const std::filesystem::path script = folder.path() / name;
    std::ofstream(script) << "#!/bin/sh\ncat <<'EOF'\n" << text << "\nEOF\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// Runs the stand-in `name` printing `text` in the runner until it ends by
// itself.
void run_to_end(qel_test_program& p, const qel_temp_dir& folder, const std::string& name, const std::string& text)
{
    p.use_program(write_script(folder, name, text));
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_exit(ms(20000)).has_value());
}

// Runs a stand-in printing planted_output until it ends by itself.
void run_once()
{
    qel_temp_dir folder;
    qel_test_program p;
    run_to_end(p, folder, "planted", planted_output);
}

// The stand-in with the report, then a clean one in the same runner: the
// restart starts the output afresh, and the first run's report must not be
// lost with it.
void run_then_restart_clean()
{
    qel_temp_dir folder;
    qel_test_program p;
    run_to_end(p, folder, "planted", planted_output);
    run_to_end(p, folder, "clean", "started\nended");
}

}  // namespace

TEST(ProgramRunner, ASanitizerReportInTheProgramsOutputFailsTheTestAndIsShown)
{
    // The first line of each report as the sanitizer prints it, and a line of
    // its stack that the failure must show too.
    const struct {
        const char* report;
        const char* stack_line;
    } cases[] = {
        {"==4711==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000030",
         "#0 0x55d0 in planted_overflow src/core/qel_planted.cpp:12"},
        {"==4711==ERROR: LeakSanitizer: detected memory leaks", "#1 0x55d0 in planted_leak src/core/qel_planted.cpp:20"},
        {"WARNING: ThreadSanitizer: data race (pid=4711)", "#0 planted_race src/core/qel_planted.cpp:31"},
        {"src/core/qel_planted.cpp:40:11: runtime error: signed integer overflow: 2147483647 + 1",
         "#0 0x55d0 in planted_undefined src/core/qel_planted.cpp:40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        planted_output = std::string("Qelvaroth starting\n") + c.report + "\n    " + c.stack_line + "\nSUMMARY: planted";
        EXPECT_NONFATAL_FAILURE(run_once(), c.stack_line);
        EXPECT_NONFATAL_FAILURE(run_then_restart_clean(), c.report);
    }
}

TEST(ProgramRunner, OutputWithoutAReportPassesQuietly)
{
    // Words near the report lines that are not one: the program's own
    // messages may speak of errors and of sanitizers.
    planted_output = "ERROR: cannot open movie\nruntime error count: 0\nAddressSanitizer is not in this build";
    run_once();
    run_then_restart_clean();
}
