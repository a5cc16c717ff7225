/*
 * Offers a table of FT_ functions implemented on libftdi. Callers look functions up by name
 * through the library's find, open a handle, pass it to the other entries and finish with
 * FT_Close, which frees it. A handle is a device that pairs a libftdi context with bytes fetched
 * early, so reads use up those bytes before they ask the chip. The library in use is a single
 * shared object, replaced and copied out under a mutex; the device functions themselves take no
 * lock.
 */
#include "platform/qel_d2xx.h"

#include <libftdi1/ftdi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {
constexpr int ftdi_vendor = 0x0403;
constexpr int ftdi_product = 0x6001;

// One open device: its libftdi context and what a queue query read ahead.
struct device {
    ftdi_context* ctx = nullptr;
    std::deque<uint8_t> read_ahead;
    // Kept apart from the context's own read timeout, which fill_read_ahead overwrites on each
    // call.
    int read_timeout_ms = 5000;
    int write_timeout_ms = 5000;
};

device* as_device(qel_ft_handle h)
{
    return static_cast<device*>(h);
}

// Reads what the chip has now into the read-ahead, waiting at most wait_ms.
bool fill_read_ahead(device& d, int wait_ms, size_t wanted)
{
    unsigned char buffer[4096];
    // libusb takes a timeout of 0 as no limit, so the wait is at least 1 ms.
    d.ctx->usb_read_timeout = std::max(1, wait_ms);
    const int n = ftdi_read_data(d.ctx, buffer, static_cast<int>(std::min(wanted, sizeof buffer)));
    // Zero bytes is no error: the chip had nothing to give and the read-ahead stays as it was.
    if (n < 0)
        return false;
    d.read_ahead.insert(d.read_ahead.end(), buffer, buffer + n);
    return true;
}

// A null description or serial matches any device, and index counts among the matches from 0. On
// success the handle owns the context until close_device.
qel_ft_status open_with(int index, const char* description, const char* serial, qel_ft_handle* handle)
{
    if (!handle)
        return qel_ft_invalid_parameter;
    *handle = nullptr;
    ftdi_context* ctx = ftdi_new();
    if (!ctx)
        return qel_ft_other_error;
    if (ftdi_usb_open_desc_index(ctx, ftdi_vendor, ftdi_product, description, serial,
                                 static_cast<unsigned>(std::max(0, index))) != 0) {
        // No handle exists yet to own the context, so it is freed here.
        ftdi_free(ctx);
        return qel_ft_device_not_found;
    }
    auto* d = new device;
    d->ctx = ctx;
    ctx->usb_read_timeout = d->read_timeout_ms;
    ctx->usb_write_timeout = d->write_timeout_ms;
    *handle = d;
    return qel_ft_ok;
}

qel_ft_status list_devices(void* arg1, void*, uint32_t flags)
{
    // Only the query for the number of devices is supported; the count goes to arg1 as a uint32_t.
    if (!(flags & qel_ft_list_number_only) || !arg1)
        return qel_ft_invalid_parameter;
    ftdi_context* ctx = ftdi_new();
    if (!ctx)
        return qel_ft_other_error;
    ftdi_device_list* list = nullptr;
    const int n = ftdi_usb_find_all(ctx, &list, ftdi_vendor, ftdi_product);
    // Only the count is needed. The list and the context are released before the result is tested,
    // so the error path leaks neither.
    if (list)
        ftdi_list_free(&list);
    ftdi_free(ctx);
    if (n < 0)
        return qel_ft_io_error;
    *static_cast<uint32_t*>(arg1) = static_cast<uint32_t>(n);
    return qel_ft_ok;
}

qel_ft_status open_index(int index, qel_ft_handle* handle)
{
    return open_with(index, nullptr, nullptr, handle);
}

qel_ft_status open_ex(void* arg, uint32_t flags, qel_ft_handle* handle)
{
    const char* text = static_cast<const char*>(arg);
    if (flags == qel_ft_open_by_serial_number)
        return open_with(0, nullptr, text, handle);
    if (flags == qel_ft_open_by_description)
        return open_with(0, text, nullptr, handle);
    return qel_ft_invalid_parameter;
}

qel_ft_status close_device(qel_ft_handle h)
{
    device* d = as_device(h);
    if (!d)
        return qel_ft_invalid_handle;
    ftdi_usb_close(d->ctx);
    ftdi_free(d->ctx);
    // The handle is this very pointer, so it must not be used again after the call.
    delete d;
    return qel_ft_ok;
}

qel_ft_status read_device(qel_ft_handle h, void* buffer, uint32_t count, uint32_t* got)
{
    device* d = as_device(h);
    if (!d || !got)
        return qel_ft_invalid_handle;
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole call however many USB reads it takes. Running out of time is
    // not an error: the status is ok and *got is less than count.
    const auto deadline = clock::now() + std::chrono::milliseconds(d->read_timeout_ms);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t n = 0;
    while (true) {
        while (n < count && !d->read_ahead.empty()) {
            out[n++] = d->read_ahead.front();
            d->read_ahead.pop_front();
        }
        // Checked after the read-ahead is drained, so a request it can satisfy never goes to USB,
        // and a timeout of 0 returns just the bytes already held.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (n == count || left <= 0)
            break;
        // Waits in slices of at most 50 ms and asks only for the missing bytes. On failure *got
        // still tells how many bytes were copied out before it.
        if (!fill_read_ahead(*d, static_cast<int>(std::min<long long>(left, 50)), count - n)) {
            *got = n;
            return qel_ft_io_error;
        }
    }
    *got = n;
    return qel_ft_ok;
}

qel_ft_status write_device(qel_ft_handle h, void* buffer, uint32_t count, uint32_t* written)
{
    device* d = as_device(h);
    if (!d || !written)
        return qel_ft_invalid_handle;
    // libftdi returns the number of bytes written or a negative code; a short write counts as ok,
    // and *written shows it.
    const int n = ftdi_write_data(d->ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(count));
    *written = n < 0 ? 0 : static_cast<uint32_t>(n);
    return n < 0 ? qel_ft_io_error : qel_ft_ok;
}

qel_ft_status purge(qel_ft_handle h, unsigned long mask)
{
    device* d = as_device(h);
    if (!d)
        return qel_ft_invalid_handle;
    int r = 0;
    if (mask & qel_ft_purge_rx) {
        // Received bytes wait in two places. If only the chip were flushed, the next read would
        // still hand out old bytes from here.
        d->read_ahead.clear();
        r |= ftdi_tciflush(d->ctx);
    }
    // Runs even when the receive flush failed; the combined codes are zero only if every flush
    // asked for succeeded.
    if (mask & qel_ft_purge_tx)
        r |= ftdi_tcoflush(d->ctx);
    return r == 0 ? qel_ft_ok : qel_ft_io_error;
}

qel_ft_status set_timeouts(qel_ft_handle h, unsigned long read_ms, unsigned long write_ms)
{
    device* d = as_device(h);
    if (!d)
        return qel_ft_invalid_handle;
    // The cap of one hour keeps a huge value, such as 0xFFFFFFFF for an endless wait, within an
    // int.
    d->read_timeout_ms = static_cast<int>(std::min<unsigned long>(read_ms, 3600000));
    d->write_timeout_ms = static_cast<int>(std::min<unsigned long>(write_ms, 3600000));
    // Only the write timeout goes to the context here, with 1 as its floor because 0 would mean no
    // limit. The read timeout is used by read_device for its deadline.
    d->ctx->usb_write_timeout = std::max(1, d->write_timeout_ms);
    return qel_ft_ok;
}

qel_ft_status set_baud_rate(qel_ft_handle h, unsigned long baud)
{
    device* d = as_device(h);
    if (!d)
        return qel_ft_invalid_handle;
    return ftdi_set_baudrate(d->ctx, static_cast<int>(baud)) == 0 ? qel_ft_ok : qel_ft_io_error;
}

qel_ft_status get_latency_timer(qel_ft_handle h, unsigned char* ms)
{
    device* d = as_device(h);
    if (!d || !ms)
        return qel_ft_invalid_handle;
    return ftdi_get_latency_timer(d->ctx, ms) == 0 ? qel_ft_ok : qel_ft_io_error;
}

qel_ft_status get_driver_version(qel_ft_handle h, uint32_t* version)
{
    if (!as_device(h) || !version)
        return qel_ft_invalid_handle;
    // Packed one byte per part, so 2.3.4 becomes 0x00020304.
    const ftdi_version_info v = ftdi_get_library_version();
    *version = (static_cast<uint32_t>(v.major & 0xFF) << 16) | (static_cast<uint32_t>(v.minor & 0xFF) << 8) |
               static_cast<uint32_t>(v.micro & 0xFF);
    return qel_ft_ok;
}

qel_ft_status reset_device(qel_ft_handle h)
{
    device* d = as_device(h);
    if (!d)
        return qel_ft_invalid_handle;
    return ftdi_usb_reset(d->ctx) == 0 ? qel_ft_ok : qel_ft_io_error;
}

qel_ft_status get_queue_status(qel_ft_handle h, uint32_t* rx_bytes)
{
    device* d = as_device(h);
    if (!d || !rx_bytes)
        return qel_ft_invalid_handle;
    // libftdi keeps no receive queue of its own to ask: read what waits.
    if (!fill_read_ahead(*d, 1, 4096))
        return qel_ft_io_error;
    *rx_bytes = static_cast<uint32_t>(d->read_ahead.size());
    // Counts everything held, from this query and earlier ones; the bytes remain for the next
    // read_device.
    return qel_ft_ok;
}

qel_ft_status get_status(qel_ft_handle h, uint32_t* rx_bytes, uint32_t* tx_bytes, uint32_t* events)
{
    // Unsent bytes and events are not tracked, so both are reported as 0. get_queue_status checks
    // the handle and rx_bytes.
    if (!tx_bytes || !events)
        return qel_ft_invalid_parameter;
    *tx_bytes = 0;
    *events = 0;
    return get_queue_status(h, rx_bytes);
}

struct entry {
    const char* name;
    void* function;
};

// Erases the signature so that differing functions fit one table. Whoever looks one up must cast
// it back to exactly the type it has here before calling it.
template <class F>
void* as_entry(F f)
{
    return reinterpret_cast<void*>(f);
}

const entry system_entries[] = {
    {"FT_ListDevices", as_entry(&list_devices)},
    {"FT_Open", as_entry(&open_index)},
    {"FT_OpenEx", as_entry(&open_ex)},
    {"FT_Close", as_entry(&close_device)},
    {"FT_Read", as_entry(&read_device)},
    {"FT_Write", as_entry(&write_device)},
    {"FT_Purge", as_entry(&purge)},
    {"FT_SetTimeouts", as_entry(&set_timeouts)},
    {"FT_SetBaudRate", as_entry(&set_baud_rate)},
    {"FT_GetLatencyTimer", as_entry(&get_latency_timer)},
    {"FT_GetDriverVersion", as_entry(&get_driver_version)},
    {"FT_ResetDevice", as_entry(&reset_device)},
    {"FT_GetStatus", as_entry(&get_status)},
    {"FT_GetQueueStatus", as_entry(&get_queue_status)},
};

std::mutex installed_mutex;
// Built on first use, so it does not depend on the order in which static objects start. Callers
// must hold installed_mutex while they use the reference.
qel_d2xx_library& installed()
{
    static qel_d2xx_library library = qel_d2xx_system_library();
    return library;
}
}

qel_d2xx_library qel_d2xx_system_library()
{
    qel_d2xx_library library;
    // libftdi works when libusb starts; a machine without USB still starts
    // it and then finds no device.
    library.start = [] {
        ftdi_context* ctx = ftdi_new();
        if (!ctx)
            return false;
        ftdi_free(ctx);
        return true;
    };
    // Names must match exactly, case included; an unknown or null name gives nullptr.
    library.find = [](const char* name) -> void* {
        for (const entry& e : system_entries)
            if (name && std::strcmp(e.name, name) == 0)
                return e.function;
        return nullptr;
    };
    return library;
}

void qel_d2xx_install(qel_d2xx_library library)
{
    std::lock_guard<std::mutex> lock(installed_mutex);
    installed() = std::move(library);
}

qel_d2xx_library qel_d2xx_installed()
{
    std::lock_guard<std::mutex> lock(installed_mutex);
    // The copy is made while the lock is held, so a later install does not change what this caller
    // received.
    return installed();
}
