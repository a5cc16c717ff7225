// Fetches the shader update server's list of packs ("/fxpack.txt") on a
// thread of its own, so the operator's output keeps running while a slow or
// hostile server answers. The list is read up to max_list_bytes and
// max_list_lines (the rest is left out and said so); the listed packs are
// kept only when a second connection to the server succeeds (one for the
// whole list). Every wait is short and ends early on cancel().
//
// The dialog polls progress() from the main thread; the fetching thread
// touches nothing but the state shared with it, so a fetch that is still
// blocked in a name lookup when its owner goes is left to finish on its own.
#pragma once
#include <memory>
#include <string>
#include <vector>

class qel_shader_list_fetch {
public:
    static constexpr size_t max_list_bytes = 64 * 1024;
    static constexpr size_t max_list_lines = 256;

    // The outcome, worded as the toolkit's protocol errors are.
    enum class outcome {
        running,
        listed,            // the list was read (perhaps cut)
        aborted,           // cancel() came first
        invalid_server,    // "Invalid value"
        connection_failed, // "The client failed to connect the server"
        network_error,     // "A generic network error occurred."
        protocol_error,    // "An error occurred during negotiation"
        no_file,           // "The remote file doesn't exist"
    };
    static const char* outcome_text(outcome o);

    struct progress_state {
        outcome state = outcome::running;
        // Packs confirmed so far, in the list's order.
        std::vector<std::string> packs;
        // Lines of the list read, and how many of them were checked.
        size_t lines = 0;
        size_t checked = 0;
        // The list held more than the limits allow; the rest was left out.
        bool cut = false;
    };

    // server: "host" or "host:port" (port 80 when none). Starts at once.
    // timeout_s bounds every single connection and read.
    explicit qel_shader_list_fetch(const std::string& server, int timeout_s);
    // Cancels; waits for the thread only when it has already ended.
    ~qel_shader_list_fetch();
    qel_shader_list_fetch(const qel_shader_list_fetch&) = delete;
    qel_shader_list_fetch& operator=(const qel_shader_list_fetch&) = delete;

    void cancel();
    progress_state progress() const;
    bool finished() const { return progress().state != outcome::running; }

    // "host" or "host:port"; false for an empty host or a port that is not
    // one. Exposed for tests.
    static bool split_server(const std::string& text, std::string& host, unsigned short& port);

    // The server's answer to "GET /fxpack.txt", taken as it arrives. The
    // status line and headers, with the blank line that ends them, must
    // fit in max_header_bytes; the body is kept up to max_list_bytes. What
    // it says does not depend on how the bytes were split into reads.
    class answer {
    public:
        static constexpr size_t max_header_bytes = 16 * 1024;
        // Takes the next bytes read; false once no more are wanted (the
        // headers are too long, or the body is past its limit).
        bool take(const char* data, size_t size);
        // What the answer says once the server has closed or no more was
        // wanted: listed (the list's non-empty lines without their line
        // ends, at most max_list_lines, whole lines only; `cut` when some
        // were left out), no_file (404) or protocol_error.
        outcome finish(std::vector<std::string>& lines, bool& cut) const;

    private:
        std::string text_;
        size_t header_end_ = std::string::npos;  // where the blank line starts
        bool refused_ = false;
        bool cut_ = false;
    };

    struct shared;

private:
    std::shared_ptr<shared> shared_;
};
