/*
 * Runs a helper program under an account without root's rights and hands back its exit code and
 * output. The helper is copied to a folder other users can reach on the first run, and later runs
 * reuse that copy. Folders the helper must write in have to be opened with qel_share_with_probe
 * beforehand.
 */
#include "support/qel_test_probe.h"
#include "support/qel_test_sanitizer.h"

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The same id stands as text in the setpriv command below; the two must stay equal, or
// qel_probe_uid names the wrong user.
const uid_t nobody = 65534;

// Single quotes keep the shell from reading anything inside; a quote in the text closes, escapes
// and reopens them, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The probe is built beside the test programs. The build folder may lie
// where the other user can't reach it (a clone under /root), so the probe
// runs from a copy in a folder of its own under /tmp, removed at exit.
std::string probe_path()
{
    static const std::string copy = [] {
        char self[PATH_MAX];
        // readlink adds no null byte, so the length it returns marks the end of the path.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            throw std::runtime_error("cannot find the test program");
        std::string built(self, static_cast<size_t>(n));
        built = built.substr(0, built.rfind('/') + 1) + "qel_file_probe";
        char folder[] = "/tmp/qel-probe-XXXXXX";
        // mkdtemp makes the folder with mode 0700, which would shut the other user out.
        if (!mkdtemp(folder) || chmod(folder, 0755) != 0)
            throw std::runtime_error("cannot make a folder for the probe");
        const std::string path = std::string(folder) + "/qel_file_probe";
        std::error_code ec;
        std::filesystem::copy_file(built, path, ec);
        if (ec || chmod(path.c_str(), 0755) != 0)
            throw std::runtime_error("cannot copy the probe: " + ec.message());
        // Static because an atexit handler can capture nothing; it is built before the handler is
        // registered, so it is destroyed after the handler runs.
        static const std::string remove_at_exit = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(remove_at_exit, ignored);
        });
        return path;
    }();
    return copy;
}

} // namespace

uid_t qel_probe_uid()
{
    return geteuid() == 0 ? nobody : geteuid();
}

void qel_share_with_probe(const std::string& folder)
{
    if (chmod(folder.c_str(), 0777) != 0)
        throw std::runtime_error("cannot share " + folder);
}

qel_probe_result qel_run_file_probe(const std::vector<std::string>& args)
{
    std::string command;
    if (geteuid() == 0)
        command = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    command += quoted(probe_path());
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    command += " 2>&1";

    qel_probe_result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    // -1 stands for an end without an exit code, and also for a pipe that never opened.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    qel_fail_on_sanitizer_report(result.output, "the file probe");
    return result;
}
