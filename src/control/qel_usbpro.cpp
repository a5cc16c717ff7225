/*
 * Loads the D2XX library into one shared table of function pointers and exchanges framed messages
 * with a DMX USB Pro through it. Sends and receives call the table without testing for null, so
 * qel_ftdi_load must have returned true first. Loading and message traffic use different locks, so
 * unloading has to wait until no exchange is running. A receive hunts for a start byte, checks
 * label, length and end byte, and only then hands data over.
 */
#include "control/qel_usbpro.h"

#include "core/qel_error.h"

#include <algorithm>
#include <vector>

namespace {
constexpr uint8_t start_byte = 0x7E;
constexpr uint8_t end_byte = 0xE7;
constexpr int max_reply_length = 512;
// A received-DMX message: status, start code and up to 512 channels.
constexpr int max_dmx_length = 514;

std::mutex load_mutex;
bool loaded = false;
qel_d2xx_functions functions;

// Casts the address to the type of the entry it fills. A missing name, or a library without a
// lookup function, stores null.
template <class F>
bool find(const qel_d2xx_library& library, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(library.find ? library.find(name) : nullptr);
    return entry != nullptr;
}

bool read_exact(qel_ft_handle h, uint8_t* buffer, uint32_t count)
{
    // FT_Read can report success with fewer bytes when its timeout runs out, so the count is
    // compared too.
    uint32_t got = 0;
    return functions.FT_Read(h, buffer, count, &got) == qel_ft_ok && got == count;
}
}

bool qel_ftdi_load()
{
    std::lock_guard<std::mutex> lock(load_mutex);
    if (!loaded) {
        // Set before the attempt, so a failed start is reported once and not tried again until
        // qel_ftdi_unload.
        loaded = true;
        const qel_d2xx_library library = qel_d2xx_installed();
        if (!library.start || !library.start()) {
            qel_report_error("Cannot load ftdi library");
        } else {
            qel_d2xx_functions& f = functions;
            // Every name is looked up, so a missing one leaves its entry null.
            find(library, "FT_ListDevices", f.FT_ListDevices);
            find(library, "FT_Open", f.FT_Open);
            find(library, "FT_OpenEx", f.FT_OpenEx);
            find(library, "FT_Close", f.FT_Close);
            find(library, "FT_Read", f.FT_Read);
            find(library, "FT_Write", f.FT_Write);
            find(library, "FT_Purge", f.FT_Purge);
            find(library, "FT_SetTimeouts", f.FT_SetTimeouts);
            find(library, "FT_SetBaudRate", f.FT_SetBaudRate);
            find(library, "FT_GetLatencyTimer", f.FT_GetLatencyTimer);
            find(library, "FT_GetDriverVersion", f.FT_GetDriverVersion);
            find(library, "FT_ResetDevice", f.FT_ResetDevice);
            find(library, "FT_GetStatus", f.FT_GetStatus);
            find(library, "FT_GetQueueStatus", f.FT_GetQueueStatus);
        }
    }
    // Worked out afresh on each call: after a failed start or a missing name, the null entries
    // keep the answer false.
    const qel_d2xx_functions& f = functions;
    return f.FT_ListDevices && f.FT_Open && f.FT_OpenEx && f.FT_Close && f.FT_Read && f.FT_Write && f.FT_Purge &&
           f.FT_SetTimeouts && f.FT_SetBaudRate && f.FT_GetLatencyTimer && f.FT_GetDriverVersion &&
           f.FT_ResetDevice && f.FT_GetStatus && f.FT_GetQueueStatus;
}

void qel_ftdi_unload()
{
    std::lock_guard<std::mutex> lock(load_mutex);
    loaded = false;
    functions = qel_d2xx_functions();
}

const qel_d2xx_functions& qel_ftdi()
{
    return functions;
}

std::mutex& qel_usb_mutex()
{
    static std::mutex m;
    return m;
}

// Header, body and end byte are separate writes under one lock, so no other message gets between
// them. A length of 513 is 0x0201 and goes out as 0x01, 0x02. After a failed write the rest is not
// sent.
bool qel_usb_send(qel_ft_handle h, int label, const uint8_t* data, int length)
{
    std::lock_guard<std::mutex> lock(qel_usb_mutex());
    uint8_t header[4] = {start_byte, static_cast<uint8_t>(label), static_cast<uint8_t>(length & 0xFF),
                         static_cast<uint8_t>(length >> 8)};
    uint32_t written = 0;
    if (functions.FT_Write(h, header, 4, &written) != qel_ft_ok || written != 4)
        return false;
    if (length > 0) {
        std::vector<uint8_t> body(data, data + length);
        if (functions.FT_Write(h, body.data(), static_cast<uint32_t>(length), &written) != qel_ft_ok ||
            written != static_cast<uint32_t>(length))
            return false;
    }
    uint8_t end = end_byte;
    return functions.FT_Write(h, &end, 1, &written) == qel_ft_ok && written == 1;
}

bool qel_usb_receive_reply(qel_ft_handle h, int label, uint8_t* destination, int expected)
{
    std::lock_guard<std::mutex> lock(qel_usb_mutex());
    // A 0x7E directly followed by the label; a 0x7E in the label's place
    // may itself be the start.
    uint8_t byte = 0;
    bool after_start = false;
    while (true) {
        if (!read_exact(h, &byte, 1))
            return false;
        if (after_start && byte == label)
            break;
        // With label 10, the bytes 7E 7E 0A match: the second 7E is not the label but sets the
        // flag again, and 0A then ends the search.
        after_start = byte == start_byte;
    }
    uint8_t size[2] = {};
    if (!read_exact(h, size, 2))
        return false;
    const int length = size[0] | (size[1] << 8);
    if (length > max_reply_length || length < expected)
        return false;
    // One byte more than the data, so the end byte comes in the same read.
    std::vector<uint8_t> data(static_cast<size_t>(length) + 1);
    if (!read_exact(h, data.data(), static_cast<uint32_t>(length) + 1) || data.back() != end_byte)
        return false;
    // Reached after the end byte was checked, so a false return leaves the destination untouched.
    // Data beyond the expected bytes is dropped.
    std::copy(data.begin(), data.begin() + expected, destination);
    return true;
}

bool qel_usb_receive_dmx(qel_ft_handle h, qel_universe& channels)
{
    // Cleared first, so a false return leaves zeros rather than the caller's earlier values.
    channels.fill(0);
    std::lock_guard<std::mutex> lock(qel_usb_mutex());
    // Skips whatever is left of a broken message; stops when nothing waits.
    uint8_t byte = 0;
    do {
        uint32_t queued = 0;
        if (functions.FT_GetQueueStatus(h, &queued) != qel_ft_ok || queued == 0)
            return false;
        if (!read_exact(h, &byte, 1))
            return false;
    } while (byte != start_byte);
    uint8_t header[3] = {};
    // The data of a message with another label stays queued; the next call skips it while looking
    // for a start byte.
    if (!read_exact(h, header, 3) || header[0] != qel_usb_received_dmx)
        return false;
    const int length = header[1] | (header[2] << 8);
    // The status byte and the start code at least; the length comes off the
    // serial line and is never trusted further than the buffer.
    if (length < 2 || length > max_dmx_length)
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(length) + 1);
    if (!read_exact(h, data.data(), static_cast<uint32_t>(length) + 1) || data.back() != end_byte)
        return false;
    // A non-zero status is a lost or overrun frame, a non-zero start code is
    // RDM or text: neither is channel data.
    if (data[0] != 0 || data[1] != 0)
        return false;
    // A length of 514 gives 512 channels; a length of 26 gives 24 and leaves the rest at zero.
    const size_t count = std::min<size_t>(static_cast<size_t>(length) - 2, qel_universe_size);
    std::copy(data.begin() + 2, data.begin() + 2 + static_cast<long>(count), channels.begin());
    return true;
}
