// The OSC controller. Created and deleted on the main thread; poll runs once
// per drawn frame.
#pragma once
#include <functional>
#include <string>

class qel_osc {
public:
    // Where a reply goes once "/osc/" "sendingreply" lets it through: the
    // reply socket when the network side exists, a test's reader meanwhile.
    using reply_sink = std::function<void(const std::string& packet)>;

    qel_osc();
    ~qel_osc() = default;
    qel_osc(const qel_osc&) = delete;
    qel_osc& operator=(const qel_osc&) = delete;
    // Dispatches received packets and sends the per-frame messages.
    void poll() {}

    // Sends the packet (the bytes of one OSC packet or bundle) to the reply
    // endpoint when "/osc/" "sendingreply" is on; otherwise drops it. False
    // when it was dropped, also while there is no reply sink. Any thread
    // (the cache writer replies from its own); the sink is set beforehand.
    bool send_reply(const std::string& packet);
    void set_reply_sink(reply_sink sink) { reply_sink_ = std::move(sink); }

    // Whether a command from another machine may make this one open a media
    // file by path. Off unless switched on.
    bool remote_file_loads_allowed() const { return remote_file_loads_; }
    void allow_remote_file_loads(bool allowed) { remote_file_loads_ = allowed; }

    // A track's layers changed since the output last sent the active
    // track's patch; the output clears it when it sends.
    void raise_patch_changed() { patch_changed_ = true; }
    bool is_patch_changed() const { return patch_changed_; }
    void clear_patch_changed() { patch_changed_ = false; }

private:
    reply_sink reply_sink_;
    bool patch_changed_ = false;
    bool remote_file_loads_ = false;
};
