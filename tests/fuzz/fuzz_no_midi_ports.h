// MIDI ports of a machine without a sound system, for fuzz targets that
// need a MIDI device: it opens nothing and starts no reader, so what a
// target hands the device comes only from the target.
#pragma once
#include "platform/qel_midi_ports.h"

namespace qel_fuzz {
class no_midi_ports : public qel_midi_ports {
public:
    bool initialize() override { return false; }
    int count_devices() override { return 0; }
    device_info get_device_info(int) override { return {}; }
    stream open_input(int, int) override { return -1; }
    stream open_output(int) override { return -1; }
    void set_filter(stream, uint32_t) override {}
    bool poll(stream) override { return false; }
    read_result read(stream, uint32_t&, int32_t&) override { return read_result::none; }
    bool write_short(stream, uint32_t) override { return false; }
    void close(stream) override {}
    void terminate() override {}
};
}  // namespace qel_fuzz
