/*
 * Runs a Python script as a child process and talks to it through two pipes, one to its stdin and
 * one from its stdout. Output collects in buffered_, from which read_line cuts one line at a time;
 * lines_until_done repeats that up to "done". The free functions wrap a whole run and pick lines
 * or fields from its output.
 */
#include "support/qel_test_artnet_peer.h"

#include "support/qel_test_time.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

qel_artnet_peer::qel_artnet_peer(const std::string& bind, const std::vector<std::string>& commands,
                                 const std::string& pcap)
{
    int in[2], out[2];
    // O_CLOEXEC closes the original pipe ends at execv; the copies dup2 makes on 0 and 1 lack the
    // flag and stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return;
    // The system's python3 (Debian's, installed by the project's script),
    // not whichever one comes first on PATH.
    std::vector<std::string> args = {"/usr/bin/python3", std::string(QEL_SOURCE_DIR) + "/tests/support/qel_artnet_peer.py",
                                      bind};
    if (!pcap.empty()) {
        args.push_back("--pcap");
        args.push_back(pcap);
    }
    args.insert(args.end(), commands.begin(), commands.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until execv.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    // While the test held this write end, read would never see end of file after the peer exits.
    close(out[1]);
    to_peer_ = in[1];
    from_peer_ = out[0];
}

qel_artnet_peer::~qel_artnet_peer()
{
    // A pid of -1 would make kill signal every process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (to_peer_ >= 0)
        close(to_peer_);
    if (from_peer_ >= 0)
        close(from_peer_);
}

std::string qel_artnet_peer::read_line(ms timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout * qel_test_time_scale();
    while (true) {
        const size_t nl = buffered_.find('\n');
        // Buffered lines go out before the clock is checked, so one read that brought several
        // lines serves later calls without waiting.
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<ms>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || from_peer_ < 0)
            return "";
        pollfd p{from_peer_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return "";
        char chunk[4096];
        const ssize_t n = ::read(from_peer_, chunk, sizeof chunk);
        if (n <= 0)
            return "";
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

std::vector<std::string> qel_artnet_peer::lines_until_done(ms timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout * qel_test_time_scale();
    std::vector<std::string> lines;
    while (true) {
        const auto left = std::chrono::duration_cast<ms>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        std::string line = read_line(left);
        if (line.empty() || line == "done")
            break;
        lines.push_back(line);
    }
    return lines;
}

void qel_artnet_peer::continue_input()
{
    if (to_peer_ >= 0 && write(to_peer_, "\n", 1) != 1)
        close(to_peer_);
}

std::vector<std::string> qel_run_artnet_peer(const std::string& bind, const std::vector<std::string>& commands,
                                             const std::string& pcap)
{
    qel_artnet_peer peer(bind, commands, pcap);
    return peer.lines_until_done();
}

std::string qel_peer_field(const std::string& line, const std::string& key)
{
    const std::string k = " " + key + "=";
    const size_t at = (" " + line).find(k);
    if (at == std::string::npos)
        return "";
    // The space put in front shifts positions by one, hence the - 1: for "len" in "dmx uni=3
    // len=512", at is 10, k has 5 characters and from is 14, the "5". For the last field find
    // gives npos, and substr stops at the line's end.
    const size_t from = at + k.size() - 1;
    return line.substr(from, line.find(' ', from) - from);
}

std::vector<std::string> qel_peer_lines(const std::vector<std::string>& lines, const std::string& kind)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, kind.size() + 1, kind + " ") == 0)
            out.push_back(l);
    return out;
}
