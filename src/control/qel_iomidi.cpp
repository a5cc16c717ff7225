#include "control/qel_iomidi.h"

#include "control/qel_control_globals.h"
#include "control/qel_linksunten.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "core/qel_remote_log.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {
const char* const midi_path = "/io/midi/";
const char* const devices_path = "/io/midi/devices/";

// Drops tick (F9), start (FA), the undefined FD, active sensing (FE) and
// reset (FF); clock, continue, stop, time code, song position and system
// exclusive pass.
constexpr uint32_t input_filter = 0xE600;

struct rate_info {
    const char* name;
    double frame_ms;
};
const rate_info rates[4] = {
    {"24 fps", 1000.0 / 24.0},
    {"25 fps", 40.0},
    {"30 fps (Drop-Frame)", 1000.0 / 29.97},
    {"30 fps (Non-Drop)", 1000.0 / 30.0},
};

std::mutex sinks_mutex;
qel_midi_timecode_sinks& sinks()
{
    static qel_midi_timecode_sinks s;
    return s;
}

// Whether a word of a system-exclusive message holds its end byte F7, from
// byte `first` on.
bool ends_sysex(uint32_t word, int first)
{
    for (int i = first; i < 4; ++i)
        if (((word >> (8 * i)) & 0xFF) == 0xF7)
            return true;
    return false;
}

uint32_t short_message(int status, int data1, int data2)
{
    return static_cast<uint32_t>(status & 0xFF) | (static_cast<uint32_t>(data1 & 0xFF) << 8) |
           (static_cast<uint32_t>(data2 & 0xFF) << 16);
}
}

void qel_iomidi::set_timecode_sinks(qel_midi_timecode_sinks s)
{
    std::lock_guard<std::mutex> lock(sinks_mutex);
    sinks() = std::move(s);
}

qel_iomidi::qel_iomidi(std::unique_ptr<qel_midi_ports> ports)
    : qel_iobase("midimappings"), ports_(ports ? std::move(ports) : qel_make_portmidi_ports())
{
    {
        qel_configref config;
        translate_note_on_off_ = config->get_bool(midi_path, "translate_note_on_off", false);
        timesync_to_mtc_ = config->get_bool(midi_path, "timesynctomtc", true);
        send_timecode_to_playlist_ = config->get_bool(midi_path, "sendtimecodetoplaylist", true);
    }
    open_devices();
    if (!inputs_.empty())
        reader_ = std::thread([this] { reader_loop(); });
}

qel_iomidi::~qel_iomidi()
{
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it)
        ports_->close(*it);
    for (auto it = outputs_.rbegin(); it != outputs_.rend(); ++it)
        ports_->close(*it);
    if (ports_started_)
        ports_->terminate();
}

void qel_iomidi::open_devices()
{
    std::vector<std::string> selected;
    {
        qel_configref config;
        selected = config->get_string_array(devices_path, "active_midi_devices");
    }
    std::vector<bool> present(selected.size(), false);
    ports_started_ = ports_->initialize();
    const int count = ports_started_ ? ports_->count_devices() : 0;
    // Plain lines, no box: a machine without MIDI is an ordinary one.
    if (count <= 0)
        wxLogMessage("MIDI: no MIDI devices found");
    auto is_selected = [&](const std::string& name) {
        bool any = false;
        for (size_t i = 0; i < selected.size(); ++i)
            if (selected[i] == name || selected[i] == name + " (output)") {
                present[i] = true;
                any = true;
            }
        return any;
    };
    for (int i = 0; i < count; ++i) {
        const qel_midi_ports::device_info info = ports_->get_device_info(i);
        if (!info.has_info) {
            qel_status("qel_iomidi::qel_iomidi warning: device with no info");
            continue;
        }
        const char* name = info.name.c_str();
        if (!is_selected(info.name)) {
            qel_status("qel_iomidi::qel_iomidi: not selected: %s", name);
            continue;
        }
        qel_status("qel_iomidi::qel_iomidi: try open %s", name);
        if (info.output) {
            const qel_midi_ports::stream s = ports_->open_output(i);
            if (s < 0) {
                qel_status("qel_iomidi::qel_iomidi: cannot open midi out device %s", name);
            } else {
                outputs_.push_back(s);
                // The greeting some controllers wait for before they send.
                for (qel_midi_ports::stream out : outputs_)
                    ports_->write_short(out, short_message(0xB0, 0x55, 0x40));
                qel_status("qel_iomidi::qel_iomidi: opened midi out device %s", name);
            }
        }
        if (info.input) {
            int buffer_size = 4096;
            {
                qel_configref config;
                buffer_size = config->get_int(devices_path, "inputbuffersize", 4096);
            }
            const qel_midi_ports::stream s = ports_->open_input(i, buffer_size);
            if (s < 0) {
                qel_status("qel_iomidi::qel_iomidi: cannot open midi input device %s", name);
            } else {
                ports_->set_filter(s, input_filter);
                inputs_.push_back(s);
                qel_status("qel_iomidi::qel_iomidi: opened midi in device %s", name);
            }
        }
    }
    for (size_t i = 0; i < selected.size(); ++i)
        if (!present[i])
            wxLogMessage("MIDI: selected device not present: %s", wxString::FromUTF8(selected[i]));
}

std::vector<std::string> qel_iomidi::list_devices(qel_midi_ports& ports)
{
    std::vector<std::string> names;
    const int count = ports.count_devices();
    for (int i = 0; i < count; ++i) {
        const qel_midi_ports::device_info info = ports.get_device_info(i);
        if (info.has_info)
            names.push_back(info.output ? info.name + " (output)" : info.name);
    }
    return names;
}

std::vector<std::string> qel_iomidi::list_devices()
{
    // The program's own device holds PortMidi open; initializing again only
    // counts up, and the device list is PortMidi's either way.
    std::unique_ptr<qel_midi_ports> ports = qel_make_portmidi_ports();
    if (!ports->initialize())
        return {};
    std::vector<std::string> names = list_devices(*ports);
    if (!g_iomidi)
        ports->terminate();
    return names;
}

// --- Reading -------------------------------------------------------------

void qel_iomidi::reader_loop()
{
    while (!stop_) {
        for (qel_midi_ports::stream in : inputs_) {
            while (!stop_ && ports_->poll(in)) {
                uint32_t message = 0;
                int32_t timestamp = 0;
                const qel_midi_ports::read_result r = ports_->read(in, message, timestamp);
                if (r == qel_midi_ports::read_result::error) {
                    read_error();
                    break;
                }
                if (r == qel_midi_ports::read_result::message)
                    handle_message(message, timestamp);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void qel_iomidi::read_error()
{
    qel_report_error("io warning: midi error ( overflow? )");
    next_piece_ = 0;  // a time code half read is dropped
}

void qel_iomidi::handle_message(uint32_t message, int32_t timestamp_ms)
{
    const int status = static_cast<int>(message & 0xFF);
    const int data1 = static_cast<int>((message >> 8) & 0xFF);
    const int data2 = static_cast<int>((message >> 16) & 0xFF);
    // A system-exclusive message arrives as its F0 word and then words of
    // data bytes up to the F7; only real-time bytes (clock) come between.
    // None of it is a channel message, however its bytes look.
    if (in_sysex_) {
        if (status < 0x80 || status == 0xF7) {
            if (ends_sysex(message, 0))
                in_sysex_ = false;
            return;
        }
        // A status byte other than real time ends a message cut short.
        if (status < 0xF8)
            in_sysex_ = false;
    }
    if (status < 0x80 || status == 0xF7)
        return;  // a stray data word or end byte belongs to no message
    switch (status) {
    case 0xF0:
        // A system-exclusive message whose fourth byte is 1, as the time-code
        // full frame: the playlist starts over.
        if (((message >> 24) & 0xFF) == 0x01)
            rewind_playlist();
        in_sysex_ = !ends_sysex(message, 1);
        return;
    case 0xF1:
        quarter_frame(message);
        return;
    case 0xF8:
        if (g_linksunten)
            g_linksunten->add_clock_tick(static_cast<float>(timestamp_ms));
        return;
    default:
        break;
    }
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    if (translate_note_on_off_ && (kind == 0x90 || kind == 0x80)) {
        // A note-on of velocity 0 is a note-off, as MIDI defines it.
        const bool on = kind == 0x90 && data2 > 0;
        post_event(channel, data1, on ? 1.0f : 0.0f, io_event_set, io_source_midi);
        return;
    }
    // Controllers 0x60 and 0x61 are data increment and decrement; notes and
    // programs of those numbers are ordinary events.
    if (kind == 0xB0 && (data1 == 0x60 || data1 == 0x61)) {
        post_event(channel, data2, 0.0f, data1 == 0x60 ? io_event_increment : io_event_decrement, io_source_midi);
        return;
    }
    post_event(channel, data1, static_cast<float>(data2 * 0.00787401), io_event_set, io_source_midi);
}

// --- Time code ---------------------------------------------------------------

void qel_iomidi::quarter_frame(uint32_t message)
{
    const int data1 = static_cast<int>((message >> 8) & 0xFF);
    const int piece = data1 >> 4;
    // Pieces are collected from 0 to 7 in order; one out of order starts the
    // collection over, so a late start or a lost message never mixes two
    // frames into one time.
    if (piece == 0)
        next_piece_ = 0;
    if (piece == next_piece_) {
        quarter_nibbles_[piece] = data1 & 0x0F;
        next_piece_ = piece + 1;
        if (next_piece_ == 8) {
            next_piece_ = 0;
            const int* n = quarter_nibbles_;
            timecode_step(n[1] * 16 + n[0], n[3] * 16 + n[2], n[5] * 16 + n[4], n[7] * 16 + n[6]);
        }
    } else {
        next_piece_ = 0;
    }
    const int rate = timecode_rate_;
    const int shift_ms = rate == 3 ? 8 : static_cast<int>(rates[rate].frame_ms / 4.0);
    shift_clock_from_timecode(shift_ms);
}

void qel_iomidi::timecode_step(int frames, int seconds, int minutes, int hours_byte)
{
    const int rate = (hours_byte >> 5) & 3;
    const int hours = hours_byte & ~0x60;
    char text[32];
    std::snprintf(text, sizeof text, "%02i:%02i:%02i:%02i", hours, minutes, seconds, frames);
    // The packed form (and a quarter-frame stream) can carry fields a time
    // code never has; such a time is no time and changes nothing.
    if (!qel_timecode_in_range(hours, minutes, seconds, frames, rate)) {
        qel_log_remote("time code out of range", std::string("MIDI: time code out of range refused: ") + text);
        return;
    }
    timecode_rate_ = rate;
    if (!send_timecode_to_playlist_)
        return;
    std::lock_guard<std::mutex> lock(sinks_mutex);
    if (sinks().external_timecode)
        sinks().external_timecode(text);
}

bool qel_timecode_in_range(int hours, int minutes, int seconds, int frames, int rate)
{
    static const int frames_per_second[4] = {24, 25, 30, 30};
    return rate >= 0 && rate < 4 && hours >= 0 && hours < 24 && minutes >= 0 && minutes < 60 && seconds >= 0 &&
           seconds < 60 && frames >= 0 && frames < frames_per_second[rate];
}

void qel_iomidi::handle_packed_timecode(uint32_t p, uint32_t q, uint32_t r, uint32_t s)
{
    const int frames = static_cast<int>(((p >> 24) & 1) * 16 + ((p >> 8) & 0x0F));
    const int seconds = static_cast<int>(((q >> 24) & 3) * 16 + ((q >> 8) & 0x0F));
    const int minutes = static_cast<int>(((r >> 24) & 3) * 16 + ((r >> 8) & 0x0F));
    const int hours = static_cast<int>(((s >> 24) & 1) * 16 + ((s >> 8) & 0x0F));
    const int rate = static_cast<int>((s >> 25) & 3);
    timecode_step(frames, seconds, minutes, hours | (rate << 5));
}

double qel_iomidi::get_frame_duration() const
{
    return rates[timecode_rate_].frame_ms;
}

std::string qel_iomidi::get_timecode_rate_name() const
{
    return rates[timecode_rate_].name;
}

void qel_iomidi::rewind_playlist()
{
    if (!send_timecode_to_playlist_)
        return;
    std::lock_guard<std::mutex> lock(sinks_mutex);
    if (sinks().request_rewind)
        sinks().request_rewind();
}

void qel_iomidi::shift_clock_from_timecode(int ms)
{
    if (!timesync_to_mtc_)
        return;
    std::lock_guard<std::mutex> lock(sinks_mutex);
    if (sinks().shift_clock)
        sinks().shift_clock(ms);
}

// --- Output ------------------------------------------------------------------

bool qel_iomidi::send_value(int keyA, int keyB, float value)
{
    if (outputs_.empty())
        return false;
    // A channel above 15 would turn the status into a system message and a
    // controller above 127 into a status byte.
    if (keyA < 0 || keyA > 15 || keyB < 0 || keyB > 127)
        return false;
    const float v = value > 0.0f ? std::min(value, 1.0f) : 0.0f;  // NaN gives 0
    const int data2 = std::min(127, static_cast<int>(v * 128.0f));
    bool ok = false;
    for (qel_midi_ports::stream out : outputs_)
        ok = ports_->write_short(out, short_message(0xB0 | keyA, keyB, data2));
    return ok;
}
