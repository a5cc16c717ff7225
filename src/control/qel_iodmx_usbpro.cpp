// The DMX device's DMX USB Pro side: opening and checking the interface,
// sending the output universe, the receive thread, closing.
#include "control/qel_iodmx.h"

#include "control/qel_usbpro.h"
#include "core/qel_helpers.h"

#include <chrono>
#include <cstdio>

namespace {
// Each try is followed by the settling pause, so an interface that never opens costs 3 x 750 =
// 2250 ms before open_usb_pro() gives up.
constexpr int open_tries = 3;
constexpr int open_settle_ms = 750;
constexpr int opening_timeout_ms = 5000;
// Short, so that a read with nothing arriving soon returns and the receive thread can notice that
// it must stop.
constexpr int running_timeout_ms = 10;
constexpr int first_receive_delay_ms = 1000;
constexpr int receive_period_ms = 20;

// What the interface says of itself in its label-3 reply.
struct widget_params {
    uint8_t firmware_low = 0;
    uint8_t firmware_high = 0;
    uint8_t break_time = 0;  // units of 10.67 us
    uint8_t mab_time = 0;    // units of 10.67 us
    uint8_t rate = 0;        // packets per second
};

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}

// Blocks its caller while it opens the first device, questions it and then starts the receive
// thread. True means the thread runs, also when it ran before the call. The failures after
// FT_Open() close the handle and leave usb_handle_ unset.
bool qel_iodmx::open_usb_pro()
{
    if (usb_running_ || !qel_ftdi_load())
        return usb_running_;
    const qel_d2xx_functions& ft = qel_ftdi();
    qel_status("Enttec Pro Search - FTDI Driver Lookup - If there are probems, please disable VCOM Drivers");
    uint32_t count = 0;
    if (ft.FT_ListDevices(&count, nullptr, qel_ft_list_number_only) != qel_ft_ok || count == 0) {
        qel_status("Looking for Devices  - 0 Found");
        return false;
    }
    qel_status("Looking for Devices  - %d Found", static_cast<int>(count));

    qel_ft_handle h = nullptr;
    for (int attempt = 0; attempt < open_tries && !h; ++attempt) {
        qel_status("------ D2XX ------- Opening [Device %d] ------ Try %d", 0, attempt);
        // The handle is the loop's condition, so a failed open must leave it null for the next try
        // to happen. The pause follows a successful open as well.
        if (ft.FT_Open(0, &h) != qel_ft_ok)
            h = nullptr;
        sleep_ms(open_settle_ms);
    }
    if (!h)
        return false;

    uint32_t version = 0;
    if (ft.FT_GetDriverVersion(h, &version) == qel_ft_ok)
        qel_status("D2XX Driver Version:: %02X.%02X.%02X ", (version >> 16) & 0xFF, (version >> 8) & 0xFF,
                   version & 0xFF);
    else
        qel_status("Unable to Get D2XX Driver Version");
    unsigned char latency = 0;
    if (ft.FT_GetLatencyTimer(h, &latency) == qel_ft_ok)
        qel_status("Latency Timer:: %d ", latency);
    else
        qel_status("Unable to Get Latency Timer");

    ft.FT_SetTimeouts(h, opening_timeout_ms, opening_timeout_ms);
    // Drops bytes that arrived earlier, so that they are not read as the start of the first reply.
    ft.FT_Purge(h, qel_ft_purge_rx);

    const uint8_t request[2] = {0, 0};
    if (qel_usb_send(h, qel_usb_widget_params, request, 2)) {
        qel_status("PRO Connected Succesfully");
    } else {
        ft.FT_Purge(h, qel_ft_purge_tx);
        if (!qel_usb_send(h, qel_usb_widget_params, request, 2)) {
            qel_status("GET_WIDGET_PARAMS: got no response ... ");
            ft.FT_Close(h);
            return false;
        }
    }
    uint8_t params[5] = {};
    // The second read is made without sending the request again; it gives a late reply more time.
    if (!qel_usb_receive_reply(h, qel_usb_widget_params, params, 5) &&
        !qel_usb_receive_reply(h, qel_usb_widget_params, params, 5)) {
        qel_status("GET_WIDGET_PARAMS_REPLY: got no response ... ");
        ft.FT_Close(h);
        return false;
    }
    const widget_params p{params[0], params[1], params[2], params[3], params[4]};

    // The serial number is only shown; an interface that does not answer
    // shows zeros.
    uint8_t serial_bytes[4] = {};
    if (qel_usb_send(h, qel_usb_serial_number, request, 2))
        qel_usb_receive_reply(h, qel_usb_serial_number, serial_bytes, 4);
    char serial[16];
    // The bytes arrive lowest first and are printed highest first: 78 56 34 12 shows as 12345678.
    std::snprintf(serial, sizeof serial, "%02X%02X%02X%02X", serial_bytes[3], serial_bytes[2], serial_bytes[1],
                  serial_bytes[0]);

    qel_status("-----------::PRO Connected [Information Follows]::------------");
    qel_status("\t\t  FIRMWARE VERSION: %d.%d", p.firmware_high, p.firmware_low);
    qel_status("\t\t  BREAK TIME: %d micro sec ", static_cast<int>(p.break_time * 10.67) + 100);
    // The cast cuts the fraction: a stored 2 gives 21.34 and shows as 21.
    qel_status("\t\t  MAB TIME: %d micro sec", static_cast<int>(p.mab_time * 10.67));
    qel_status("\t\t  SEND REFRESH RATE: %d packets/sec", p.rate);
    qel_status("\t\t  SERIAL: %s \n", serial);

    ft.FT_SetTimeouts(h, running_timeout_ms, running_timeout_ms);
    usb_handle_ = h;
    {
        std::lock_guard<std::mutex> lock(usb_stop_mutex_);
        // An earlier close leaves this true, and the new thread would then end at its first
        // usb_wait(). Handle and flags are set before the thread starts because the loop reads
        // them.
        usb_stop_ = false;
    }
    usb_running_ = true;
    usb_thread_ = std::thread([this] { usb_receive_loop(); });
    return true;
}

// False means not running, nothing changed since the last send, or a failed send. The channels are
// copied under the lock and sent after it is released, so a slow write does not hold up those who
// need the universe.
bool qel_iodmx::send_dmx_out()
{
    if (!usb_running_)
        return false;
    uint8_t message[1 + qel_universe_size];
    {
        std::lock_guard<std::mutex> lock(universe_mutex_);
        if (!dmx_out_dirty_)
            return false;
        dmx_out_dirty_ = false;
        message[0] = 0;  // start code
        std::copy(dmx_out_.begin(), dmx_out_.end(), message + 1);
    }
    // A failed send is not repeated: the next set channel sends again.
    return qel_usb_send(usb_handle_, qel_usb_send_dmx, message, sizeof message);
}

// The thread is joined before the last command and FT_Close(), so no read is under way on a handle
// being closed. Calling it with nothing open does nothing.
bool qel_iodmx::close_usb_pro()
{
    if (usb_thread_.joinable()) {
        usb_running_ = false;
        {
            // Set under the mutex so that the change cannot fall between the thread's test of the
            // flag and its sleep; the notification would be missed and the join would last until
            // the wait ran out.
            std::lock_guard<std::mutex> lock(usb_stop_mutex_);
            usb_stop_ = true;
        }
        usb_stop_cv_.notify_all();
        usb_thread_.join();
        const uint8_t on_change = 1;
        qel_usb_send(usb_handle_, qel_usb_receive_on_change, &on_change, 1);
    }
    if (usb_handle_) {
        qel_ftdi().FT_Close(usb_handle_);
        usb_handle_ = nullptr;
    }
    return true;
}

// True when the time passed, false when a stop was asked for. A stop set before the call returns
// at once.
bool qel_iodmx::usb_wait(int ms)
{
    std::unique_lock<std::mutex> lock(usb_stop_mutex_);
    return !usb_stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return usb_stop_; });
}

// Runs on the receive thread. The period is a pause between reads, so the time a read takes comes
// on top of the 20 ms.
void qel_iodmx::usb_receive_loop()
{
    if (!usb_wait(first_receive_delay_ms))
        return;
    do
        receive_usb_dmx();
    while (usb_wait(receive_period_ms));
}

void qel_iodmx::receive_usb_dmx()
{
    if (!usb_running_)
        return;
    qel_universe channels;
    if (qel_usb_receive_dmx(usb_handle_, channels))
        receive_universe(channels.data());
}
