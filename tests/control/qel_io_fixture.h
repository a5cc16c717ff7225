// What the IO device tests share: a start-up-like fixture (temporary config
// folder, widget registry, address resolver), a device with plain numeric
// keys, and scripted MIDI ports.
#pragma once
#include "control/qel_iobase.h"
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "platform/qel_midi_ports.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// Made in start-up order: configuration, resolver, registry; the program
// clock at 0.
class io_fixture : public ::testing::Test {
protected:
    io_fixture() : cwd_(dir_.path())
    {
        qel_clock_ms = 0;
        qel_clock_ms_f = 0;
        g_widgetreg = new qel_widgetreg();
        previous_log_ = wxLog::SetActiveTarget(&log);
    }
    ~io_fixture() override
    {
        wxLog::SetActiveTarget(previous_log_);
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_iobase::set_distribution(nullptr);
    }
    // Advances the program clock as the render event does.
    void advance_clock(int ms)
    {
        qel_clock_ms += ms;
        qel_clock_ms_f = qel_clock_ms;
    }
    bool logged(const std::string& text) const
    {
        return std::count(log.lines.begin(), log.lines.end(), text) > 0;
    }
    size_t count_logged(const std::string& text) const
    {
        return static_cast<size_t>(std::count(log.lines.begin(), log.lines.end(), text));
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_;
    qel_configref config;
    qel_ref<qel_address_resolver> resolver;
    qel_capture_log log;

private:
    wxLog* previous_log_ = nullptr;
};

// A device whose key text is "A/B", as most devices write it.
class numeric_device : public qel_iobase {
public:
    explicit numeric_device(const std::string& config_name = "testmappings") : qel_iobase(config_name) {}
    std::string get_name() override { return "Test"; }
    std::string key_to_text(int a, int b) override { return numeric_key_text(a, b); }
    void text_to_key(const std::string& t, int& a, int& b) override { read_numeric_key(t, a, b); }
};

// An event as a listener hears it.
struct heard_event {
    int keyA, keyB;
    float value;
    int type, source;
    bool operator==(const heard_event& o) const
    {
        return std::tie(keyA, keyB, value, type, source) == std::tie(o.keyA, o.keyB, o.value, o.type, o.source);
    }
};
inline std::ostream& operator<<(std::ostream& os, const heard_event& e)
{
    return os << "(" << e.keyA << ", " << e.keyB << ", " << e.value << ", type " << e.type << ", source "
              << e.source << ")";
}

class recording_listener : public qel_iolistener {
public:
    void handle_io_event(int a, int b, float v, int type, int source) override
    {
        events.push_back({a, b, v, type, source});
    }
    std::vector<heard_event> events;
};

// MIDI ports with a fixed device list, inputs that play a script, and
// outputs that record what is written. The reader thread and the test meet
// under one mutex.
class scripted_midi_ports : public qel_midi_ports {
public:
    struct item {
        uint32_t message = 0;
        int32_t timestamp = 0;
        bool error = false;
    };

    bool starts = true;
    std::vector<device_info> devices;

    // Queues messages for the input opened from device `index`.
    void play(int index, const std::vector<item>& items)
    {
        std::lock_guard<std::mutex> lock(m_);
        for (const item& i : items)
            script_[index].push_back(i);
    }
    // Waits (bounded) until the reader has taken every scripted message and
    // polled once more after the last read, so the last message was handled.
    bool wait_until_read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, timeout, [&] {
            for (const auto& [k, q] : script_)
                if (!q.empty())
                    return false;
            return polls_ > last_read_poll_;
        });
    }
    // (stream's device index, message) of every write, in order.
    std::vector<std::pair<int, uint32_t>> written() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return written_;
    }
    std::vector<int> opened_inputs, opened_outputs;
    std::vector<uint32_t> filters;
    int closes = 0;
    bool terminated = false;

    bool initialize() override { return starts; }
    int count_devices() override { return static_cast<int>(devices.size()); }
    device_info get_device_info(int index) override { return devices.at(static_cast<size_t>(index)); }
    stream open_input(int index, int) override
    {
        opened_inputs.push_back(index);
        return keep(index);
    }
    stream open_output(int index) override
    {
        opened_outputs.push_back(index);
        return keep(index);
    }
    void set_filter(stream, uint32_t mask) override { filters.push_back(mask); }
    bool poll(stream s) override
    {
        std::lock_guard<std::mutex> lock(m_);
        ++polls_;
        cv_.notify_all();
        return !script_[device_of(s)].empty();
    }
    read_result read(stream s, uint32_t& message, int32_t& timestamp) override
    {
        std::lock_guard<std::mutex> lock(m_);
        auto& q = script_[device_of(s)];
        last_read_poll_ = polls_;
        if (q.empty())
            return read_result::none;
        const item i = q.front();
        q.pop_front();
        if (i.error)
            return read_result::error;
        message = i.message;
        timestamp = i.timestamp;
        return read_result::message;
    }
    bool write_short(stream s, uint32_t message) override
    {
        std::lock_guard<std::mutex> lock(m_);
        written_.emplace_back(device_of(s), message);
        return true;
    }
    void close(stream) override { ++closes; }
    void terminate() override { terminated = true; }

private:
    stream keep(int index)
    {
        streams_.push_back(index);
        return static_cast<stream>(streams_.size() - 1);
    }
    int device_of(stream s) const { return streams_.at(static_cast<size_t>(s)); }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<int> streams_;
    std::map<int, std::deque<item>> script_;
    std::vector<std::pair<int, uint32_t>> written_;
    int polls_ = 0;
    int last_read_poll_ = 0;
};

// A short MIDI message as PortMidi packs it.
inline uint32_t midi_message(int status, int data1, int data2, int data3 = 0)
{
    return static_cast<uint32_t>(status) | (static_cast<uint32_t>(data1) << 8) | (static_cast<uint32_t>(data2) << 16) |
           (static_cast<uint32_t>(data3) << 24);
}
