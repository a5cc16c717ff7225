// The audio manager against real PortAudio, each case in a probe process of
// its own (tests/probe/qel_audio_probe.cpp): ALSA reads its configuration
// once per process, and what the libraries print goes to the probe's stderr,
// which the test reads. Without sound hardware PortAudio lists no device; an
// ALSA null device, given through HOME, stands in for a sound card.
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_sanitizer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct probe_run {
    int exit_code = -1;
    std::string out, err;
    std::vector<std::string> log_lines;
    std::map<std::string, std::string> values;  // the last value of each "key: value" line
};

std::string probe_program()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "qel_audio_probe";
}

// Runs the probe in `folder` with HOME pointing there; stdout and stderr go
// to files, read after it ends.
probe_run run_probe(const qel_temp_dir& folder, const std::vector<std::string>& args)
{
    const std::string out_file = (folder / "probe.out").string(), err_file = (folder / "probe.err").string();
    const std::string program = probe_program();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(folder.path().c_str()) != 0)
            _exit(90);
        dup2(out, 1);
        dup2(err, 2);
        setenv("HOME", folder.path().c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(91);
    }
    probe_run run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    run.out = qel_read_text_file(out_file);
    run.err = qel_read_text_file(err_file);
    qel_fail_on_sanitizer_report(run.err, "the audio probe");
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "log")
            run.log_lines.push_back(value);
        else
            run.values[key] = value;
    }
    return run;
}

// The two clock readings of a "clock: a b" line, a step apart.
double clock_step(const probe_run& run)
{
    double a = 0, b = 0;
    std::sscanf(run.values.at("clock").c_str(), "%lf %lf", &a, &b);
    return b - a;
}

// A run with an ALSA null device as the default device: it takes any rate
// and has 128 input and 128 output channels, but no hardware. The runs are
// kept short: the null device does not pace the callbacks, which run back
// to back. Anything on stderr, or a failing exit, fails the test.
probe_run run_with_null_device(const std::vector<std::string>& args)
{
    qel_temp_dir folder;
    qel_write_text_file(folder / ".asoundrc", "pcm.!default { type null }\n");
    probe_run run = run_probe(folder, args);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "") << "ALSA and JACK stay quiet";
    return run;
}

bool machine_has_sound_hardware()
{
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    return cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

TEST(AudioDevice, WithoutADeviceTheClockIsAStopwatchAndOneLineSaysSo)
{
    if (machine_has_sound_hardware())
        GTEST_SKIP() << "this machine has sound hardware; the case needs one without";
    qel_temp_dir folder;  // an empty HOME: no ALSA configuration of the user's
    const probe_run run = run_probe(folder, {"150"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "") << "ALSA and JACK stay quiet";
    ASSERT_EQ(run.log_lines.size(), 1u) << run.out;
    EXPECT_NE(run.log_lines[0].find("Audio output not available"), std::string::npos) << run.log_lines[0];
    EXPECT_EQ(run.values.at("stream"), "0");
    EXPECT_EQ(run.values.at("channels"), "0");
    EXPECT_EQ(run.values.at("outputs"), "");
    const double waited = std::atof(run.values.at("waited").c_str());
    EXPECT_NEAR(clock_step(run), waited, 5);
    EXPECT_EQ(run.values.at("stored rate"), "-1") << "nothing stored without a stream";
}

TEST(AudioDevice, ANullDeviceOpensAStreamWhoseTimeIsTheClock)
{
    const probe_run run = run_with_null_device({"150"});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.log_lines.empty()) << run.out;
    EXPECT_EQ(run.values.at("stream"), "1");
    EXPECT_EQ(run.values.at("outputs"), "default    (ALSA)");
    EXPECT_EQ(run.values.at("inputs"), "default    (ALSA)");
    // One mixer per output channel of the device (the null device has 128).
    EXPECT_EQ(run.values.at("channels"), "128");
    // The saved settings have no rate yet: the default devices at 44100 Hz
    // open, and their settings are stored.
    EXPECT_EQ(run.values.at("rate"), "44100");
    EXPECT_EQ(run.values.at("stored rate"), "44100");
    const double waited = std::atof(run.values.at("waited").c_str());
    EXPECT_NEAR(clock_step(run), waited, 30) << "the stream time runs with the wall clock";
}

TEST(AudioDevice, ReopeningChecksPositionsAndKeepsTheClockGoing)
{
    const probe_run run = run_with_null_device({"50", "reopen"});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.values.at("bad output"), "-9996");
    EXPECT_EQ(run.values.at("bad input"), "-9996");
    EXPECT_EQ(run.values.at("output only"), "0");
    EXPECT_EQ(run.values.at("rate"), "48000");
    EXPECT_EQ(run.values.at("channels"), "128");
    EXPECT_EQ(run.values.at("input latency"), "0");
    EXPECT_EQ(run.values.at("restart"), "0");
    EXPECT_EQ(run.values.at("stored rate"), "48000");
    // The clock goes on from where the first stream left it, not from 0.
    double first = 0, before = 0;
    std::sscanf(run.values.at("clock").c_str(), "%lf %lf", &first, &before);
    const double after = std::atof(run.values.at("clock after reopen").c_str());
    EXPECT_GE(after, before);
    EXPECT_LT(after, before + 1000);
    EXPECT_NE(run.values.at("rates").find("44100|48000"), std::string::npos) << run.values.at("rates");
}

// A movie's sound through an emitter into the null device's running stream:
// up to a second of it (48 kHz, resampled to the stream's 44.1 kHz) reaches
// output channel 0, and the stream's own callbacks play from it (what does
// not fit the ring waits in the queue for the writer's next write). A queue
// that grows while the stream plays is halved with a cross-fade, so how much
// of the second arrives depends on how fast the machine decodes: more than
// the ring holds shows the queue fed it.
TEST(AudioDevice, AMoviesSoundIsPlayedByTheNullDevicesStream)
{
    const auto movie = qel_test_movie("tone.mp4");
    ASSERT_FALSE(movie.empty());
    const probe_run run = run_with_null_device({"300", "movie", movie.string()});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.values.at("stream"), "1");
    EXPECT_EQ(run.values.at("movie sound"), "1");
    const double written = std::atof(run.values.at("movie written").c_str());
    const double ring = std::atof(run.values.at("movie ring").c_str());
    EXPECT_GT(ring, 0);
    EXPECT_GT(written, ring) << "more than the ring holds went through the queue";
    EXPECT_LT(written / 2, 44100 + 2048) << "at most a second at the stream's rate";
    const double left = std::atof(run.values.at("movie left").c_str());
    EXPECT_LT(left, written - 2048) << "the callbacks played from it";
}

}  // namespace
