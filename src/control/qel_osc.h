// The OSC controller: other machines and programs drive this one over OSC on
// UDP, and it answers, mirrors the track manager's values and the active
// track's patch to a follower, and keeps one clock with other instances.
//
// Threads: created, polled and deleted on the main thread. The receive
// thread (qel_osc_receiver) only queues datagrams (enqueue_packet); every
// message is dispatched on the main thread by poll, once per frame, after
// the media step, right before the IO devices and the widget pass. send_reply and distribute_io_event may
// run on any thread (the cache writer replies, the MIDI reader posts events).
//
// Owned by the start-up owner (app), reached through g_osc.
#pragma once
#include "control/qel_log_limiter.h"
#include "control/qel_osc_allowlist.h"
#include "control/qel_osc_sockets.h"
#include "core/qel_handover_queue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace osc {
class ReceivedMessage;
class ReceivedBundle;
}
class qel_osc_receiver;

// What the controller reaches in higher rooms, installed by app at start-up;
// an empty function does nothing (tests install their own).
struct qel_osc_hooks {
    // The master clock: set it (and hold it for 250 frames); the hold left.
    std::function<void(int ms)> set_clock;
    std::function<int()> clock_hold;
    // Milliseconds of the stopwatch that runs from the canvas's creation.
    std::function<int()> stopwatch_ms;
    std::function<void(const std::string& line)> log_remote_line;
    std::function<void(const std::string& path)> open_showfile;
    std::function<void(const std::string& path)> load_keystone_file;
};
qel_osc_hooks& qel_osc_room_hooks();

// One received datagram, or a text line turned into a packet. The bytes are
// kept in a heap block of exactly their size, as they came: a read one byte
// past the datagram is a read past the block (which the address sanitizer
// sees), never of a terminator a string would add.
struct qel_osc_packet {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    uint32_t address = 0;  // sender, host order; all bits for a text line
    int port = -1;
    size_t messages = 0;  // at every depth, as counted on arrival

    // A copy of the bytes in a block of their size.
    static qel_osc_packet copy_of(const char* data, size_t size, uint32_t address, int port);
    const char* data() const { return bytes.get(); }
};

class qel_osc {
public:
    // Where a reply goes instead of the reply endpoint: a test's reader.
    using reply_sink = std::function<void(const std::string& packet)>;

    static constexpr size_t queue_packet_limit = 4096;
    static constexpr size_t queue_byte_limit = 16u << 20;
    // Messages waiting at most, a bundle's each counted: a sender that packs
    // thousands into each datagram holds a later command back about as long
    // as one that sends them one by one (a few polls' work). Any datagram
    // fits in an empty queue: each message takes at least 8 of its 65,507
    // bytes.
    static constexpr size_t queue_message_limit = 8192;
    // What one poll dispatches at most: once either is spent, the messages
    // left wait for the next frame, even those of a bundle half dispatched,
    // which goes on where it stopped.
    static constexpr size_t poll_message_budget = 2000;
    static constexpr std::chrono::milliseconds poll_time_budget{10};
    // The most senders whose local address is remembered (those that no
    // interface's subnet holds).
    static constexpr size_t sender_cache_limit = 256;

    // Starts the receive thread when "/osc/" "receive" is on.
    qel_osc();
    ~qel_osc();
    qel_osc(const qel_osc&) = delete;
    qel_osc& operator=(const qel_osc&) = delete;

    // Main thread, once per frame: dispatches the queued packets within the
    // poll budget, then sends the live sign, the mirrored values and the
    // time signal.
    void poll();

    // Any thread: queues one datagram from a sender. Packets from senders the
    // allow-list refuses, those that are no sound OSC packet
    // (qel_osc_packet_check.h) and those past the queue's bounds are dropped
    // and counted. False when dropped.
    bool enqueue_packet(const char* bytes, size_t size, uint32_t address, int port);
    // Main thread: one message (its sender given) as poll dispatches it.
    void dispatch(const osc::ReceivedMessage& message, uint32_t address, int port);
    // Dispatches one packet's bytes whole (a message or a bundle, to any
    // depth), whatever the poll's budget; one that is no sound OSC packet is
    // dropped and counted.
    void dispatch_packet(const qel_osc_packet& packet);

    // 1 when the sender's address is lower than the one this machine reaches
    // it through, -1 when higher, 0 for this machine's own packet.
    int sender_vs_self(uint32_t address);
    // Senders whose local address is remembered now (at most
    // sender_cache_limit).
    size_t sender_cache_size() const { return local_address_.size(); }
    // Packets received and not yet dispatched (a bundle half dispatched
    // among them).
    size_t waiting_packets() const { return queue_.waiting() + (unfinished_ ? 1 : 0); }

    // --- Sending ------------------------------------------------------------
    // Sends the packet to the reply endpoint when "/osc/" "sendingreply" is
    // on. False when it was not sent. Any thread.
    bool send_reply(const std::string& packet);
    // Whether send_reply would send now ("/osc/" "sendingreply" on).
    bool replies_on() const;
    void set_reply_sink(reply_sink sink) { reply_sink_ = std::move(sink); }
    bool send_to_sending(const std::string& packet);
    bool send_broadcast(const std::string& packet);
    bool send_to_host(const std::string& packet, const std::string& host, int port);

    void send_livesign();
    void send_changes();
    void send_time_signal();
    // Any thread, the posting device's lock held: broadcasts the event as a
    // "/qel/io/simulate" text when "distribute_io_events" is on.
    void distribute_io_event(const std::string& device, const std::string& key, float value, int type, int source);

    // The sending filter: "+,pattern" and "-,pattern" lines.
    std::string get_filter_out();
    void set_filter_out(const std::string& text);
    bool passes_filter(const std::string& address) const;
    static bool filter_passes(const std::string& filter, const std::string& address);

    // Whether a command from another machine may make this one open a file
    // by path ("/osc/" "allow_remote_file_load", off by default): show and
    // keystone files here, media on layers and clips.
    bool remote_file_loads_allowed() const;
    void allow_remote_file_loads(bool allowed);

    // A track changed since the active track's patch was last sent.
    void raise_patch_changed() { patch_changed_ = true; }
    bool is_patch_changed() const { return patch_changed_; }
    void clear_patch_changed() { patch_changed_ = false; }

    // The port the receive socket holds; 0 without one.
    int receive_port();
    // The queue's bounds, each counted and named in the drop line on its own.
    enum class queue_bound { packets, bytes, messages };
    // Packets dropped since start: refused senders and a full queue (any of
    // its bounds, or the one given).
    uint64_t refused_count() const { return refused_total_; }
    uint64_t overflow_count() const;
    uint64_t overflow_count(queue_bound bound) const { return overflow_total_[static_cast<size_t>(bound)]; }
    // Datagrams dropped since start because they are no sound OSC packet.
    uint64_t malformed_count() const { return malformed_total_; }

private:
    struct message_walk;
    // Dispatches the packet's messages from where the walk stands; false
    // when a budgeted walk stopped before its end.
    bool dispatch_walk(const qel_osc_packet& packet, message_walk& walk);
    bool dispatch_bundle(const osc::ReceivedBundle& bundle, uint32_t address, int port, message_walk& walk);
    // The poll's share of one queued packet: true once the packet is done
    // (and no longer counted as queued), false when the budget stopped it.
    bool dispatch_queued(const qel_osc_packet& packet);
    bool budget_spent() const;
    void dispatch_to_widget(const osc::ReceivedMessage& message, const std::string& id, unsigned cursor);
    void handle_time_signal(const osc::ReceivedMessage& message, unsigned cursor, uint32_t address);
    void handle_midi(const osc::ReceivedMessage& message);
    void handle_sync(const osc::ReceivedMessage& message, const std::string& id, unsigned cursor);
    void handle_master(const osc::ReceivedMessage& message, unsigned cursor);
    void load_patch_blob(const char* data, int32_t size);
    void count_malformed(uint32_t address);
    void count_overflow(queue_bound bound);
    void report_bad_allowed_senders();
    void enqueue_text_line(const std::string& text);
    void send_patch_blob();
    void log_dropped_packets();
    // The local address that reaches the sender (main thread).
    bool local_address_for(uint32_t address, uint32_t& local);
    void read_interfaces();

    std::string filter_text_;  // main thread
    std::unique_ptr<qel_osc_receiver> receiver_;
    qel_handover_queue<qel_osc_packet> queue_{queue_packet_limit};
    // What the queue and the unfinished packet hold, for the bounds.
    std::atomic<size_t> queued_bytes_{0};
    std::atomic<size_t> queued_messages_{0};
    // The packet a poll stopped inside, taken out of the queue, and how many
    // of its messages are dispatched (main thread). The next poll goes on
    // with it before anything queued behind it.
    std::optional<qel_osc_packet> unfinished_;
    size_t unfinished_done_ = 0;
    qel_osc_sockets sockets_;
    // This machine's IPv4 interfaces (address, netmask; host order), read
    // again when a sender matches none, at most once a second (main thread).
    std::vector<std::pair<uint32_t, uint32_t>> interfaces_;
    std::chrono::steady_clock::time_point interfaces_read_{};
    bool interfaces_known_ = false;
    // Sender address -> the local address the kernel's routes reach it
    // through, for senders outside every interface's subnet (main thread).
    std::map<uint32_t, uint32_t> local_address_;
    // Messages dispatched since the poll began, and when its time is spent
    // (main thread).
    size_t dispatched_ = 0;
    std::chrono::steady_clock::time_point poll_until_{};
    int last_livesign_ms_ = 0;
    // The frame whose poll took a "/qel/sync": its program clock is still the
    // one from before the sync, so that frame sends no live sign.
    int sync_frame_ = -1;
    bool patch_changed_ = false;
    // The patch blob could not be sent (too large); said once.
    bool patch_too_large_said_ = false;
    std::map<std::string, float> last_sent_;  // main thread
    reply_sink reply_sink_;

    // Receive thread only: the allow-list of the text last read.
    std::string allow_text_;
    qel_osc_allowlist allowlist_;
    // Counts and the last refused sender, for the log line every 10 s.
    std::atomic<uint64_t> refused_{0}, refused_total_{0};
    static constexpr size_t queue_bounds = 3;
    std::atomic<uint64_t> overflow_[queue_bounds] = {}, overflow_total_[queue_bounds] = {};
    std::atomic<uint32_t> last_refused_{0};
    std::atomic<uint64_t> malformed_{0}, malformed_total_{0};
    std::atomic<uint32_t> last_malformed_{0};
    qel_log_limiter::clock::time_point last_drop_line_{};
    qel_log_limiter reports_;  // main thread
};
