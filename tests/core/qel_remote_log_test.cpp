// The log of reports that other machines cause: one line per kind in an
// interval, the text made printable, and never the error report.
#include "core/qel_configstore.h"
#include "core/qel_remote_log.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(RemoteLog, OneLinePerKindInEachInterval)
{
    using clock = qel_remote_log::clock;
    using std::chrono::seconds;
    qel_remote_log log(seconds(10));
    const clock::time_point t0 = clock::now();
    struct step {
        const char* kind;
        int at_s;
        bool allowed;
    };
    const step steps[] = {{"a", 0, true},  {"a", 0, false}, {"b", 1, true},  {"a", 9, false},
                          {"a", 10, true}, {"b", 10, false}, {"b", 11, true}, {"a", 19, false}};
    for (const step& s : steps)
        EXPECT_EQ(log.allow(s.kind, t0 + seconds(s.at_s)), s.allowed) << s.kind << " at " << s.at_s << " s";
}

TEST(RemoteLog, TextIsMadePrintableAndCut)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain /path/to/clip.mov", "plain /path/to/clip.mov"},
        {"line\nbreak\x1b[2J", "line?break?[2J"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad \xff\xfe utf-8 \xc3", "bad ?? utf-8 ?"},
        {"overlong \xc0\xaf and surrogate \xed\xa0\x80", "overlong ?? and surrogate ???"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(qel_remote_log_text(in), out) << in;
    EXPECT_EQ(qel_remote_log_text(std::string(5000, 'x')).size(), 1000u);
    EXPECT_EQ(qel_remote_log_text(std::string(999, 'x') + "\xc3\xa9"), std::string(999, 'x') + "?")
        << "a character that would pass the limit is not cut in two";
}

// A flood of one kind of report writes one log line and leaves the run's
// error counters alone.
TEST(RemoteLog, AFloodWritesOneLineAndNoErrorReport)
{
    qel_temp_dir dir;
    qel_chdir_scope cwd(dir.path());
    qel_configref config;
    qel_remote_log::instance().forget();
    qel_report_capture capture;
    for (int i = 0; i < 1000; ++i)
        qel_log_remote("test flood", "refused number " + std::to_string(i));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"refused number 0"});
    EXPECT_EQ(config->get_int("/stability/", "allerrcount", 0), 0);
    EXPECT_EQ(config->get_string("/stability/", "lasterror", "noerror"), "noerror");
}
