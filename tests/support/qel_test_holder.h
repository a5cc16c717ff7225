// Another program that holds something (a folder it made, a lock) for as
// long as it runs: a child process that runs a step, answers one line (what
// it made), then waits until it is killed, as a program that dies part-way
// is. Header only: few tests use it.
#pragma once
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class qel_test_holder {
public:
    // `step` runs in the child; its answer must hold no newline. Waits at
    // most 30 s for the answer.
    explicit qel_test_holder(const std::function<std::string()>& step)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string line = step() + "\n";
            if (::write(fds[1], line.data(), line.size()) < 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answer_.empty() || answer_.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char c[256];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            answer_.append(c, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        answered_ = !answer_.empty() && answer_.back() == '\n';
        if (answered_)
            answer_.pop_back();
    }
    ~qel_test_holder() { kill(); }
    qel_test_holder(const qel_test_holder&) = delete;
    qel_test_holder& operator=(const qel_test_holder&) = delete;

    // True once the child answered.
    bool ok() const { return answered_; }
    const std::string& answer() const { return answer_; }
    // Kills the child (SIGKILL) and waits for its end.
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string answer_;
    bool answered_ = false;
};
