/*
 * Runs the Python RTSP script in a child process and collects its stdout through a pipe until end
 * of file, a failed read or the scaled deadline. Whatever arrived by then is returned, so a
 * timeout yields partial text.
 */
#include "support/qel_test_rtsp_client.h"

#include "support/qel_test_time.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

std::string qel_rtsp_client_run(const std::string& address, int port, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> all = {"/usr/bin/python3", std::string(QEL_SOURCE_DIR) + "/tests/support/qel_rtsp_client.py",
                                    address, std::to_string(port)};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must not change from here to the exec.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held this end open, read would never see end of file.
    close(out[1]);
    std::string text;
    const auto until = std::chrono::steady_clock::now() + timeout * qel_test_time_scale();
    while (pid > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    // After a failed fork pid is -1, and kill would signal every process it may.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return text;
}
