/*
 * Starts a helper program from the test's own directory and drives it over two pipes in strict
 * turns: send writes one command line, then blocks for one answer line. Once kill has reaped the
 * process, pid_ is -1 and send returns an empty string at once.
 */
#include "support/qel_test_bridge_peer.h"

#include <climits>
#include <csignal>
#include <poll.h>
#include <semaphore.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string peer_program()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the test program");
    // readlink adds no terminating zero, so the length comes from n.
    const std::string built(self, static_cast<size_t>(n));
    return built.substr(0, built.rfind('/') + 1) + "qel_bridge_peer";
}

}  // namespace

qel_bridge_peer::qel_bridge_peer()
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("no pipes for the peer");
    const std::string program = peer_program();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // These pipes lack O_CLOEXEC; a copy of in[1] left open here would keep the peer from
        // seeing end of file on its stdin.
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_peer_ = in[1];
    from_peer_ = out[0];
}

qel_bridge_peer::~qel_bridge_peer()
{
    if (pid_ > 0) {
        // send returns on an answer, a closed pipe or a timeout; kill then reaps the process in
        // each case.
        send("quit");
        kill();
    }
    if (to_peer_ >= 0)
        close(to_peer_);
    if (from_peer_ >= 0)
        close(from_peer_);
}

std::string qel_bridge_peer::send(const std::string& command)
{
    if (pid_ <= 0)
        return std::string();
    const std::string line = command + "\n";
    if (write(to_peer_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return std::string();
    std::string answer;
    char c = 0;
    // Reading single bytes leaves nothing past the newline to keep between calls.
    while (true) {
        pollfd p{from_peer_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || read(from_peer_, &c, 1) != 1)
            return std::string();
        if (c == '\n')
            return answer;
        answer += c;
    }
}

void qel_bridge_peer::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void qel_remove_bridge_area(const std::string& name)
{
    // Results are ignored, so names that do not exist are fine.
    unlink(("/tmp/" + name).c_str());
    sem_unlink(("/" + name).c_str());
}
