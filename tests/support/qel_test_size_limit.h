// A write that fails part-way, as on a disk that fills during a save: the
// work runs in a child process whose files may grow to a given size at
// most, with SIGXFSZ ignored, so a write past it fails with EFBIG instead
// of ending the process. Header only: few tests use it.
#pragma once
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `work` in a forked child under the limit and returns the text it
// returned; a child that ends another way returns a text saying how. The
// child touches nothing of the parent's but memory: it leaves with _exit.
inline std::string qel_run_with_file_size_limit(rlim_t limit, const std::function<std::string()>& work)
{
    int answer_pipe[2];
    if (::pipe(answer_pipe) != 0)
        return "no pipe to the child";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(answer_pipe[0]);
        ::close(answer_pipe[1]);
        return "no child";
    }
    if (child == 0) {
        ::close(answer_pipe[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{limit, limit};
        const std::string answer = ::setrlimit(RLIMIT_FSIZE, &size) == 0 ? work() : "the limit could not be set";
        const bool sent = ::write(answer_pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(answer_pipe[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(answer_pipe[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(answer_pipe[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return "the child was lost";
    if (WIFSIGNALED(status))
        return std::string("the child was ended by ") + ::strsignal(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child could not answer";
    return answer;
}
