// The DMX device: one DMX512 universe in and out. Channel data received over
// Art-Net or from a DMX USB Pro interface becomes IO events (one per changed
// channel, keyA 0, keyB the channel 1..512) and is merged into the output
// universe; values sent to the device set output channels, which leave
// through the USB Pro; blocks queued by the DMX grabber leave as Art-Net.
//
// Threads: created, processed and deleted on the main thread by the start-up
// owner. The Art-Net node's receiver thread and the device's own USB thread
// call receive_universe. The three universes are guarded by one lock; the
// block queue is the main thread's alone.
#pragma once
#include "control/qel_iobase.h"
#include "media/qel_memorypool.h"
#include "platform/qel_artnet_packet.h"
#include "platform/qel_d2xx.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class qel_artnet_node;

class qel_iodmx : public qel_iobase {
public:
    // Opens Art-Net when "open_artnet" is on, then at most one other
    // interface: SoundLight, Digital Enlightenment, the USB Pro, in that
    // order of preference. Failures are reported; the device works without.
    qel_iodmx();
    // Closes Art-Net (its queued blocks unsent) and the USB Pro.
    ~qel_iodmx() override;

    std::string get_name() override { return "DMX"; }
    // The channel in decimal; "---" for no channel.
    std::string key_to_text(int keyA, int keyB) override;
    // (0, n) for a decimal n; (-33, -33) for anything else.
    void text_to_key(const std::string& text, int& keyA, int& keyB) override;
    // Sets output channel keyB (1..512; keyA 0) to floor(value * 255); a
    // refused value, key or a missing USB Pro is reported "Send DMX: ...".
    bool send_value(int keyA, int keyB, float value) override;
    // The frame's step: the events, the USB Pro's output, the queued blocks.
    void process() override;

    // Queues `length` bytes for Art-Net from `start_universe` on (512 per
    // universe); the caller keeps its data. Main thread.
    bool queue_block(int start_universe, int length, const uint8_t* data);
    // A received universe: merged into the output by "dmx_merge_mode", and
    // every channel that changed since it was last posted posted as an
    // event (not while the program starts up). Any thread.
    void receive_universe(const uint8_t* data);
    // The second half of send_value.
    bool set_channel(int keyA, int keyB, uint8_t byte);
    // Posts the channels of the last received universe that differ from
    // what was posted; true when any was.
    bool post_changed_channels();

    // Art-Net (main thread).
    bool open_artnet();
    bool send_artnet_blocks();
    bool close_artnet();
    bool artnet_running() const { return artnet_node_ != nullptr; }

    // DMX USB Pro (main thread; receive_usb_dmx on the device's thread).
    bool open_usb_pro();
    bool send_dmx_out();
    bool close_usb_pro();
    void receive_usb_dmx();
    bool usb_running() const { return usb_running_; }

    // A copy of the output universe.
    qel_universe output_universe();

private:
    struct dmx_block {
        int start_universe = 0;
        int length = 0;
        void* data = nullptr;  // from the memory pool; owned by the queue
    };

    void usb_receive_loop();
    // Sleeps, or returns false at once when the USB thread is asked to stop.
    bool usb_wait(int ms);
    void release_blocks();

    // Guards the three universes and the dirty flag.
    std::mutex universe_mutex_;
    qel_universe dmx_out_{};
    qel_universe dmx_in_{};
    qel_universe dmx_posted_{};
    bool dmx_out_dirty_ = false;

    qel_poolref pool_;
    std::deque<dmx_block> block_queue_;  // main thread only
    bool reported_past_last_universe_ = false;
    std::unique_ptr<qel_artnet_node> artnet_node_;

    qel_ft_handle usb_handle_ = nullptr;
    std::atomic<bool> usb_running_{false};
    std::mutex usb_stop_mutex_;
    std::condition_variable usb_stop_cv_;
    bool usb_stop_ = false;  // under usb_stop_mutex_
    std::thread usb_thread_;
};
