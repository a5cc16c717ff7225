#include "support/qel_test_probe.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const uid_t nobody = 65534;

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

// The probe is built beside the test programs.
std::string probe_path()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the test program");
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "qel_file_probe";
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
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
