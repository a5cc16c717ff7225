// A write that fails part-way, as on a disk that fills during a save: the
// work runs in a child process whose files may grow to a given size at
// most, with SIGXFSZ ignored, so a write past it fails with EFBIG instead
// of ending the process. Header only: few tests use it.
#pragma once
#include "support/qel_test_time.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The test process's connections to an X server (the toolkit's, a GL
// context's): sockets whose peer is an X server's local socket.
inline std::vector<int> qel_x_display_connections()
{
    std::vector<int> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return found;
    const int own = ::dirfd(folder);
    while (const dirent* e = ::readdir(folder)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == own)
            continue;
        sockaddr_un peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX ||
            size <= offsetof(sockaddr_un, sun_path))
            continue;
        // An abstract name starts with a zero byte.
        const std::string path(peer.sun_path + 1, size - offsetof(sockaddr_un, sun_path) - 1);
        if (path.find("/.X11-unix/X") != std::string::npos)
            found.push_back(fd);
    }
    ::closedir(folder);
    return found;
}

// Runs `work` in a forked child under the limit and returns the text it
// returned; a child that ends another way returns a text saying how. The
// child leaves with _exit, so nothing of the parent's runs at its end.
//
// The child shares the test's connections to the X display, and a request
// it sent there would come to the server as the test's own: the test's
// next replies would carry numbers it never asked for, and its toolkit ends
// the process with an X I/O error, in a later test. So the work must not
// touch the display (make what it needs of windows before the call). The
// child finds its copies of those connections replaced by sockets whose
// other end only this function holds; a byte sent there ends the child, and
// the answer says so.
inline std::string qel_run_with_file_size_limit(rlim_t limit, const std::function<std::string()>& work)
{
    int answer_pipe[2];
    if (::pipe2(answer_pipe, O_CLOEXEC) != 0)
        return "no pipe to the child";
    // Each display connection's stand-in: {the connection, our end, the child's end}.
    std::vector<std::pair<int, std::pair<int, int>>> stand_ins;
    for (const int fd : qel_x_display_connections()) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0)
            stand_ins.push_back({fd, {ends[0], ends[1]}});
    }
    auto close_stand_ins = [&](bool ours, bool childs) {
        for (const auto& s : stand_ins) {
            if (ours)
                ::close(s.second.first);
            if (childs)
                ::close(s.second.second);
        }
    };
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(answer_pipe[0]);
        ::close(answer_pipe[1]);
        close_stand_ins(true, true);
        return "no child";
    }
    if (child == 0) {
        ::close(answer_pipe[0]);
        for (const auto& s : stand_ins)
            ::dup2(s.second.second, s.first);
        close_stand_ins(true, true);
        std::signal(SIGXFSZ, SIG_IGN);
        std::signal(SIGPIPE, SIG_IGN);
        const rlimit size{limit, limit};
        const std::string answer = ::setrlimit(RLIMIT_FSIZE, &size) == 0 ? work() : "the limit could not be set";
        const bool sent = ::write(answer_pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(answer_pipe[1]);
    close_stand_ins(false, true);

    // The answer, until the child closes its end; a byte on a stand-in ends
    // the wait and the child. Bounded, for a child that hangs.
    std::vector<pollfd> watched{{answer_pipe[0], POLLIN, 0}};
    for (const auto& s : stand_ins)
        watched.push_back({s.second.first, POLLIN, 0});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120) * qel_test_time_scale();
    std::string answer, fault;
    auto check_stand_in = [&](pollfd& p) {
        char byte;
        const ssize_t n = ::recv(p.fd, &byte, 1, MSG_DONTWAIT);
        if (n == 1)
            fault = "the child sent a request to the X display over the test's own connection: the work in the "
                    "child must not touch the display";
        else if (n == 0)
            p.fd = -1;  // the child closed it: nothing more to watch
    };
    while (fault.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            fault = "the child did not answer in time";
            break;
        }
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (size_t i = 1; i < watched.size(); ++i)
            if (watched[i].revents & (POLLIN | POLLHUP))
                check_stand_in(watched[i]);
        if (!fault.empty() || !(watched[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[512];
        const ssize_t n = ::read(answer_pipe[0], buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    for (size_t i = 1; i < watched.size() && fault.empty(); ++i)
        if (watched[i].fd >= 0)
            check_stand_in(watched[i]);
    ::close(answer_pipe[0]);
    close_stand_ins(true, false);
    if (!fault.empty())
        ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return "the child was lost";
    if (!fault.empty())
        return fault;
    if (WIFSIGNALED(status))
        return std::string("the child was ended by ") + ::strsignal(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child could not answer";
    return answer;
}
