/*
 * Runs OSC command-line tools as child processes and turns the text they print into messages a
 * test can check. A tool is forked with its output going to a file in a temporary folder; one-shot
 * tools are then reaped under a timeout, while the receivers keep theirs in the background until
 * the object is destroyed. A receiver's constructor blocks until its tool is known to listen or
 * ten seconds pass, so ready() comes before the first send. From then on messages() parses the
 * file afresh at each call, and wait_for repeats that until a predicate holds.
 */
#include "support/qel_test_osc.h"

#include "support/qel_test_osc_wire.h"
#include "support/qel_test_time.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ms = std::chrono::milliseconds;

std::vector<qel_test_program::setting> qel_test_osc_settings(const qel_test_osc_ports& ports, bool send, bool reply,
                                                             std::vector<qel_test_program::setting> s)
{
    const std::string local = "127.0.0.1";
    // The receive address is kept as a host-order integer.
    const std::string local_as_int = "2130706433";
    // The address as one number: 127 x 16777216 + 1 = 2130706433. The sending addresses below stay
    // in dotted form.
    s.push_back({"/osc/receiving/", "address", local_as_int});
    s.push_back({"/osc/receiving/", "port", std::to_string(ports.receive)});
    s.push_back({"/osc/sending/", "address", local});
    s.push_back({"/osc/sending/", "port", std::to_string(ports.send)});
    s.push_back({"/osc/sendingreply/", "address", local});
    s.push_back({"/osc/sendingreply/", "port", std::to_string(ports.reply)});
    s.push_back({"/osc/broadcast/", "address", local});
    s.push_back({"/osc/", "receive", "1"});
    s.push_back({"/osc/", "send", send ? "1" : "0"});
    s.push_back({"/osc/", "sendingreply", reply ? "1" : "0"});
    return s;
}

namespace {
constexpr const char* probe_address = "/qel_test/oscdump_ready";

// Starts args[0] by its path, without a PATH search. A negative out_fd leaves the child with the
// caller's stdout and stderr. The result is negative when fork fails; a failing execv shows later,
// as exit status 127.
pid_t spawn(const std::vector<std::string>& args, int out_fd)
{
    // execv wants writable char pointers, so they point into a copy. The copy must not change once
    // the pointers are taken.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0)
            dup2(null_in, 0);
        if (out_fd >= 0) {
            // dup2 clears close-on-exec on the new descriptors, so 1 and 2 survive execv although
            // out_fd was opened with O_CLOEXEC.
            dup2(out_fd, 1);
            dup2(out_fd, 2);
        }
        execv(argv[0], argv.data());
        // _exit, not exit: the child must not run the test program's exit handlers or flush its
        // copied stdio buffers.
        _exit(127);
    }
    return pid;
}

// Waits for the child; kills it when the time is up. Its exit status, or
// -1 when it had to be killed.
int reap(pid_t pid, ms timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An interrupted wait is tried again; any other error, such as no such child, ends as -1.
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is collected, so that no zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(ms(10));
    }
}

// Splits one printed line into its words: quoted strings (with their
// quotes when `json`, whose strings escape quotes with a backslash) and
// bracketed blobs stay whole.
std::vector<std::string> words_of(const std::string& line, bool json = false)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            size_t end = i + 1;
            // In JSON a backslash takes the next character with it, so an escaped quote does not
            // end the word. In "a\"b" the index goes 1, 2, 4, 5 and stops at the last quote. The
            // step of two can pass the end of a cut-off line, hence the min below.
            while (end < line.size() && line[end] != '"')
                end += json && line[end] == '\\' ? 2 : 1;
            end = std::min(end, line.size());
            word = json ? line.substr(i, end - i + 1) : line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (line[i] == '[') {
            const size_t end = line.find(']', i);
            word = line.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            const size_t end = line.find(' ', i);
            word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? line.size() : end;
        }
        words.push_back(word);
    }
    return words;
}
}

int qel_test_free_udp_port_any()
{
    return qel_udp_port_free_on({"0.0.0.0"});
}

double qel_osc_dumped::number(size_t i) const
{
    // strtod reads as far as the text is numeric, so text that does not begin with a number gives
    // 0, just like an index past the end.
    return i < args.size() ? std::strtod(args[i].c_str(), nullptr) : 0.0;
}

std::string qel_oscdump_blob_bytes(const std::string& arg)
{
    // "[Nb 0x61 00 0xff]": a count, then each byte in hex.
    std::istringstream in(arg.substr(arg.empty() || arg[0] != '[' ? 0 : 1));
    std::string word;
    in >> word;  // the count
    std::string bytes;
    // Base 16 takes bytes with or without 0x. "[3b 0x61 00 0xff]" loses its bracket and "3b", then
    // gives the bytes 61, 00 and ff; the last word sheds its closing bracket first. The count is
    // not compared with the bytes found.
    while (in >> word) {
        if (!word.empty() && word.back() == ']')
            word.pop_back();
        if (!word.empty())
            bytes.push_back(static_cast<char>(std::strtoul(word.c_str(), nullptr, 16)));
    }
    return bytes;
}

bool qel_run_tool(const std::vector<std::string>& argv, ms timeout, std::string* out)
{
    qel_temp_dir dir;
    const std::string file = (dir / "out").string();
    // A file rather than a pipe: the child cannot block on a full pipe while reap just polls its
    // status.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn(argv, fd);
    if (fd >= 0)
        close(fd);
    if (pid < 0)
        return false;
    const int status = reap(pid, timeout);
    // Filled in before the status is judged, so the caller also gets the output of a tool that
    // failed or was killed.
    if (out)
        *out = qel_read_text_file(file);
    return status == 0;
}

bool qel_oscsend(const std::string& host, int port, const std::string& address, const std::string& types,
                 const std::vector<std::string>& values)
{
    std::vector<std::string> argv = {"/usr/bin/oscsend", host, std::to_string(port), address};
    // Without types the values are dropped too, and the message goes out with no arguments, as the
    // probe does.
    if (!types.empty()) {
        argv.push_back(types);
        argv.insert(argv.end(), values.begin(), values.end());
    }
    return qel_run_tool(argv, ms(10000));
}

bool qel_osc_peer_send(const std::string& bind, const std::string& to, int port,
                       const std::vector<std::string>& packets)
{
    // The system's python3 (Debian's): another one first on PATH may not
    // exchange UDP with our processes.
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(QEL_SOURCE_DIR) + "/tests/support/qel_osc_peer.py",
                                     bind, to + ":" + std::to_string(port)};
    argv.insert(argv.end(), packets.begin(), packets.end());
    std::string out;
    // Needs both a zero exit status and output that begins with "sent ". Stderr goes to the same
    // file, so anything printed earlier makes this false.
    return qel_run_tool(argv, ms(20000), &out) && out.rfind("sent ", 0) == 0;
}

qel_test_tool_capture::qel_test_tool_capture(const std::vector<std::string>& argv)
{
    const std::string file = (dir_ / "out").string();
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A positive pid tells that the fork worked, not that the tool could be executed; the
    // receivers find that out by waiting for its answer.
    pid_ = spawn(argv, fd);
    close(fd);
}

qel_test_tool_capture::~qel_test_tool_capture()
{
    // The check matters: kill with pid -1 would signal every process this user may signal. The
    // child is gone before dir_ is destroyed.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string qel_test_tool_capture::text() const
{
    return qel_read_text_file(dir_ / "out");
}

// -L: line buffered, so each message can be read as soon as it came.
qel_oscdump::qel_oscdump(int port) : port_(port), tool_({"/usr/bin/oscdump", "-L", std::to_string(port)})
{
    if (port <= 0 || !tool_.started())
        return;
    // It prints nothing when it starts: it is ready once a probe comes out.
    const auto until = std::chrono::steady_clock::now() + ms(10000);
    // A datagram sent before the tool has bound its port is lost, so the probe is sent again each
    // round, followed by up to 10 x 20 ms of looking. Several probes may therefore be printed,
    // some after ready_ is set; messages() drops them by address.
    while (!ready_ && std::chrono::steady_clock::now() < until) {
        qel_oscsend("127.0.0.1", port, probe_address);
        for (int i = 0; i < 10 && !ready_; ++i) {
            std::this_thread::sleep_for(ms(20));
            ready_ = text().find(probe_address) != std::string::npos;
        }
    }
}

std::string qel_oscdump::text() const
{
    return tool_.text();
}

std::vector<qel_osc_dumped> qel_oscdump::messages() const
{
    std::vector<qel_osc_dumped> out;
    std::istringstream lines(text());
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> words = words_of(line);
        // A line that is not a whole message yet (still being written) or
        // not a message at all is left out.
        if (words.size() < 2 || words[1].empty() || words[1][0] != '/' || words[1] == probe_address)
            continue;
        qel_osc_dumped m;
        m.line = line;
        m.address = words[1];
        if (words.size() > 2)
            m.types = words[2];
        // The words are stamp, address, types, then arguments. The min keeps the start inside the
        // vector when a message has no types word.
        m.args.assign(words.begin() + std::min<size_t>(words.size(), 3), words.end());
        // One word is expected per type letter: types "if" with a single value is left out.
        if (m.args.size() != m.types.size())
            continue;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<qel_osc_dumped> qel_oscdump::messages_to(const std::string& address) const
{
    std::vector<qel_osc_dumped> out;
    // messages() returns a fresh list that lives as long as the loop, so its elements can be moved
    // from.
    for (qel_osc_dumped& m : messages())
        if (m.address == address)
            out.push_back(std::move(m));
    return out;
}

namespace {
template <class Source>
bool poll_messages(const Source& source, const std::function<bool(const std::vector<qel_osc_dumped>&)>& holds,
                   ms timeout)
{
    // Callers pass the plain timeout; the scaling happens here. The predicate is tried before the
    // clock is read, so it runs at least once even with a zero timeout.
    const auto until = std::chrono::steady_clock::now() + timeout * qel_test_time_scale();
    for (;;) {
        if (holds(source.messages()))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(ms(50));
    }
}

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    // Two digits make one byte, "6100ff" giving three; an odd last digit is ignored. stoi throws
    // when a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A JSON string as the peer prints it (ASCII escapes only).
std::string from_json_string(const std::string& word)
{
    std::string out;
    // Starts after the opening quote and stops before the closing one, since words_of keeps both
    // for JSON.
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        if (word[i] != '\\' || i + 2 >= word.size()) {
            out += word[i];
            continue;
        }
        const char c = word[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'u' && i + 4 < word.size()) {
            out += static_cast<char>(std::stoi(word.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else
            out += c;
    }
    return out;
}
}

qel_osc_listener::qel_osc_listener(int port, std::chrono::seconds listen)
    : tool_({"/usr/bin/python3", std::string(QEL_SOURCE_DIR) + "/tests/support/qel_osc_peer.py", "--listen",
             "0.0.0.0:" + std::to_string(port), std::to_string(listen.count())})
{
    const auto until = std::chrono::steady_clock::now() + ms(10000);
    while (!ready_ && tool_.started() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(ms(20));
        // The peer announces itself, so no probe is needed. The line must be the first output,
        // complete with its newline.
        ready_ = text().rfind("ready\n", 0) == 0;
    }
}

std::vector<qel_osc_dumped> qel_osc_listener::messages() const
{
    std::vector<qel_osc_dumped> out;
    std::istringstream lines(text());
    for (std::string line; std::getline(lines, line);) {
        // "message DEPTH /address TYPES VALUE...", values in the types' order.
        if (line.rfind("message ", 0) != 0 || lines.eof())
            continue;
        const std::vector<std::string> words = words_of(line, true);
        if (words.size() < 3)
            continue;
        qel_osc_dumped m;
        m.line = line;
        m.depth = std::atoi(words[1].c_str());
        m.address = words[2];
        m.types = words.size() > 3 ? words[3] : "";
        for (size_t i = 4; i < words.size(); ++i) {
            // Value i belongs to type letter i - 4. A surplus value gets '?' and is kept as
            // printed, which makes the counts differ and drops the message below.
            const char kind = i - 4 < m.types.size() ? m.types[i - 4] : '?';
            m.args.push_back(kind == 'b' ? from_hex(words[i]) : kind == 's' || kind == 'S' ? from_json_string(words[i])
                                                                                              : words[i]);
        }
        if (m.args.size() == m.types.size())
            out.push_back(std::move(m));
    }
    return out;
}

bool qel_osc_listener::wait_for(const predicate& holds, ms timeout) const
{
    return poll_messages(*this, holds, timeout);
}

bool qel_oscdump::wait_for(const predicate& holds, ms timeout) const
{
    return poll_messages(*this, holds, timeout);
}
