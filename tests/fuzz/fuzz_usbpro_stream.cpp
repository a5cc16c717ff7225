// The DMX USB Pro's serial byte stream as the interface (or a broken cable,
// or a device that only claims to be one) delivers it: the received-DMX
// reader and the reply reader take any bytes, never read past a message or
// the buffer, and always come to an end.
#include "control/qel_usbpro.h"
#include "platform/qel_d2xx.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The bytes the scripted interface has still to deliver.
const uint8_t* stream = nullptr;
size_t left = 0;

qel_ft_status ft_read(qel_ft_handle, void* buffer, uint32_t count, uint32_t* got)
{
    const size_t n = std::min<size_t>(count, left);
    std::memcpy(buffer, stream, n);
    stream += n;
    left -= n;
    *got = static_cast<uint32_t>(n);
    return qel_ft_ok;
}

qel_ft_status ft_write(qel_ft_handle, void*, uint32_t count, uint32_t* written)
{
    *written = count;
    return qel_ft_ok;
}

qel_ft_status ft_queue(qel_ft_handle, uint32_t* rx)
{
    *rx = static_cast<uint32_t>(std::min<size_t>(left, UINT32_MAX));
    return qel_ft_ok;
}

qel_ft_status ft_other()
{
    return qel_ft_ok;
}

void* find(const char* name)
{
    const std::string n = name;
    if (n == "FT_Read")
        return reinterpret_cast<void*>(&ft_read);
    if (n == "FT_Write")
        return reinterpret_cast<void*>(&ft_write);
    if (n == "FT_GetQueueStatus")
        return reinterpret_cast<void*>(&ft_queue);
    // The readers call nothing else; the load wants every name found.
    return reinterpret_cast<void*>(&ft_other);
}

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

const bool loaded = [] {
    qel_d2xx_install({[] { return true; }, find});
    return qel_ftdi_load();
}();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!loaded)
        fail("the scripted interface did not load");
    qel_ft_handle handle = &stream;

    // Received DMX until the stream is used up: each read takes at least
    // one byte or finds nothing waiting.
    stream = data;
    left = size;
    qel_universe channels{};
    while (left > 0) {
        const size_t before = left;
        qel_usb_receive_dmx(handle, channels);
        if (left == before)
            break;
    }

    // The replies the device's set-up waits for.
    const int labels[2][2] = {{qel_usb_serial_number, 4}, {qel_usb_widget_params, 5}};
    for (const auto& label : labels) {
        stream = data;
        left = size;
        uint8_t reply[8];
        std::memset(reply, 0xAA, sizeof reply);
        if (qel_usb_receive_reply(handle, label[0], reply, label[1]) &&
            std::any_of(reply + label[1], reply + sizeof reply, [](uint8_t b) { return b != 0xAA; }))
            fail("a reply wrote past what was asked for");
    }
    return 0;
}
