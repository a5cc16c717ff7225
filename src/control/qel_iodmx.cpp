/*
 * Keeps a DMX universe for each direction and turns differences between them and the last posted
 * state into events. Received data goes through receive_universe into dmx_in_, is merged into
 * dmx_out_, and post_changed_channels compares it with dmx_posted_. Outgoing values go from
 * send_value through set_channel into dmx_out_ and mark it dirty, and process runs the USB and
 * Art-Net sends. universe_mutex_ covers these arrays and is released before events are posted.
 */
#include "control/qel_iodmx.h"

#include "control/qel_dmx_settings.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "platform/qel_artnet_node.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {
// Two interfaces of other platforms: every operation gives its fixed answer.
struct absent_interface {
    const char* name;
    // The false result makes the constructor go on to its next choice, so a stored preference for
    // one of these does not keep the USB Pro from being opened.
    bool open() const
    {
        qel_status("%s interface not available on this platform", name);
        return false;
    }
};
const absent_interface soundlight{"SoundLight"};
const absent_interface dedmx{"Digital Enlightenment"};

// The config store holds these as plain integers, so the numbering must not change.
enum merge_mode : int { merge_none = 0, merge_copy, merge_zero, merge_minor, merge_major };

// Works channel by channel. With in 100 and out 200, copy gives 100, zero 200, minor 100 and major
// 200; with in 0, all but major give 0. Mode 0 and unknown modes leave the output as it is.
void merge(int mode, const qel_universe& in, qel_universe& out)
{
    for (size_t i = 0; i < qel_universe_size; ++i) {
        switch (mode) {
        case merge_copy: out[i] = in[i]; break;
        case merge_zero:
            if (in[i] == 0)
                out[i] = 0;
            break;
        case merge_minor: out[i] = std::min(out[i], in[i]); break;
        case merge_major: out[i] = std::max(out[i], in[i]); break;
        default: break;
        }
    }
}

void report_send(const char* why)
{
    qel_report_error(std::string("Send DMX: ") + why);
}
}

qel_iodmx::qel_iodmx() : qel_iobase("dmxmappings")
{
    bool artnet = false, prefer_soundlight = false, prefer_dedmx = false, usb_pro = false;
    {
        namespace s = qel_dmx_settings;
        qel_configref config;
        config->get_int(s::path, s::merge_mode, 0);  // written with its default for the dialog
        prefer_soundlight = config->get_bool(s::path, s::prefer_soundlight, false);
        prefer_dedmx = config->get_bool(s::path, s::prefer_dedmx, false);
        usb_pro = config->get_bool(s::path, s::connect_on_start, false);
        artnet = config->get_bool(s::artnet_path, s::open_artnet, false);
    }
    if (artnet)
        open_artnet();
    bool chosen = prefer_soundlight && soundlight.open();
    if (!chosen && prefer_dedmx)
        chosen = dedmx.open();
    if (!chosen && usb_pro)
        open_usb_pro();
}

qel_iodmx::~qel_iodmx()
{
    // SoundLight and Digital Enlightenment have nothing to close here.
    close_artnet();
    close_usb_pro();
}

std::string qel_iodmx::key_to_text(int, int keyB)
{
    return keyB == io_no_key ? "---" : std::to_string(keyB);
}

void qel_iodmx::text_to_key(const std::string& text, int& keyA, int& keyB)
{
    keyA = keyB = io_no_key;
    if (text.empty())
        return;
    char* end = nullptr;
    // strtol sets errno only on failure, so an old value has to be cleared first. The explicit
    // limits matter where long is wider than int. A number such as 600 passes here and is refused
    // by set_channel.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return;
    keyA = 0;
    keyB = static_cast<int>(n);
}

bool qel_iodmx::send_value(int keyA, int keyB, float value)
{
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(value >= 0.0f && value <= 1.0f)) {
        report_send("value out of range [ 0..1 ]");
        return false;
    }
    // Rounds down: 0.5 gives 127.5 and so 127, and only 1.0 reaches 255.
    return set_channel(keyA, keyB, static_cast<uint8_t>(std::floor(value * 255.0f)));
}

bool qel_iodmx::set_channel(int keyA, int keyB, uint8_t byte)
{
    if (keyA != 0) {
        report_send("first index must be zero");
        return false;
    }
    if (keyB < 1 || keyB > static_cast<int>(qel_universe_size)) {
        report_send("second index out of range [ 1..512 ]");
        return false;
    }
    if (!usb_running_) {
        report_send("only enttec devices supported, but no device/not running");
        return false;
    }
    std::lock_guard<std::mutex> lock(universe_mutex_);
    // Channel 1 is stored at index 0. The dirty flag changes under the same lock, so it cannot be
    // seen apart from its byte.
    dmx_out_[static_cast<size_t>(keyB - 1)] = byte;
    dmx_out_dirty_ = true;
    return true;
}

void qel_iodmx::process()
{
    // (Servicing the SoundLight interface does nothing on this platform.)
    qel_iobase::process();
    // Sending comes after the base step, so channels set during that step can leave in the same
    // frame.
    send_dmx_out();
    send_artnet_blocks();
}

void qel_iodmx::receive_universe(const uint8_t* data)
{
    int mode = 0;
    {
        // The mode is read in its own block, so the config reference is gone before the universe
        // lock is taken. data must hold a full universe of bytes.
        qel_configref config;
        mode = config->get_int(qel_dmx_settings::path, qel_dmx_settings::merge_mode, 0);
    }
    {
        std::lock_guard<std::mutex> lock(universe_mutex_);
        std::memcpy(dmx_in_.data(), data, qel_universe_size);
        // Merged values leave with the next send a set channel triggers.
        merge(mode, dmx_in_, dmx_out_);
    }
    // During start-up dmx_posted_ stays untouched, so channels that still differ are posted with
    // the first universe received afterwards.
    if (!qel_starting_up)
        post_changed_channels();
}

bool qel_iodmx::post_changed_channels()
{
    std::vector<std::pair<int, uint8_t>> changed;
    {
        std::lock_guard<std::mutex> lock(universe_mutex_);
        for (size_t i = 0; i < qel_universe_size; ++i)
            if (dmx_in_[i] != dmx_posted_[i]) {
                // Marked as posted under the lock that found the difference, so two receiving
                // threads cannot both post the same change.
                dmx_posted_[i] = dmx_in_[i];
                changed.emplace_back(static_cast<int>(i) + 1, dmx_in_[i]);
            }
    }
    // Posted without the universe lock: the main thread's dispatch may
    // send values back into this device while it holds the device mutex.
    // 255 is full: a received byte must be able to set a value of 1.
    for (const auto& [channel, byte] : changed)
        post_event(0, channel, static_cast<float>(byte) / 255.0f, io_event_set, io_source_dmx);
    return !changed.empty();
}

qel_universe qel_iodmx::output_universe()
{
    std::lock_guard<std::mutex> lock(universe_mutex_);
    return dmx_out_;
}

bool qel_iodmx::queue_block(int start_universe, int length, const uint8_t* data)
{
    dmx_block b;
    b.start_universe = start_universe;
    // A negative length counts as 0; such a block is queued with null data.
    b.length = std::max(0, length);
    if (b.length > 0) {
        b.data = pool_->allocate(static_cast<size_t>(b.length));
        if (!b.data)
            return true;  // no memory: the block is lost like a dropped packet
        std::memcpy(b.data, data, static_cast<size_t>(b.length));
    }
    block_queue_.push_back(b);
    return true;
}

void qel_iodmx::release_blocks()
{
    // The queue holds plain pointers, so clearing it alone would not return the memory to the
    // pool.
    for (dmx_block& b : block_queue_)
        pool_->release(b.data);
    block_queue_.clear();
}
