// The few FTDI D2XX driver functions the DMX USB Pro interface uses, with
// D2XX's arguments and results, implemented over libftdi1 for FTDI devices
// with vendor 0x0403 and product 0x6001 (the USB Pro's chip).
//
// A library is a start step and a table of functions by name; the DMX
// device looks the fourteen names up there. The system's library is ours
// over libftdi1, linked from the system package (nothing is ever loaded from
// the working or a show folder); tests install a scripted one through the
// same lookup.
//
// Threads: the functions may be called from any thread, but not on one
// handle from two threads at once (the caller serialises a handle's use).
#pragma once
#include <cstdint>
#include <functional>

using qel_ft_handle = void*;
using qel_ft_status = unsigned long;

constexpr qel_ft_status qel_ft_ok = 0;
constexpr qel_ft_status qel_ft_invalid_handle = 1;
constexpr qel_ft_status qel_ft_device_not_found = 2;
constexpr qel_ft_status qel_ft_device_not_opened = 3;
constexpr qel_ft_status qel_ft_io_error = 4;
constexpr qel_ft_status qel_ft_invalid_parameter = 6;
constexpr qel_ft_status qel_ft_other_error = 18;
// FT_ListDevices: the first argument receives the number of devices.
constexpr uint32_t qel_ft_list_number_only = 0x80000000u;
// FT_OpenEx: the first argument is a serial number or a description.
constexpr uint32_t qel_ft_open_by_serial_number = 1;
constexpr uint32_t qel_ft_open_by_description = 2;
// FT_Purge masks.
constexpr unsigned long qel_ft_purge_rx = 1;
constexpr unsigned long qel_ft_purge_tx = 2;

// The fourteen entries, named as D2XX names them.
struct qel_d2xx_functions {
    qel_ft_status (*FT_ListDevices)(void* arg1, void* arg2, uint32_t flags) = nullptr;
    qel_ft_status (*FT_Open)(int index, qel_ft_handle* handle) = nullptr;
    qel_ft_status (*FT_OpenEx)(void* arg, uint32_t flags, qel_ft_handle* handle) = nullptr;
    qel_ft_status (*FT_Close)(qel_ft_handle handle) = nullptr;
    // Waits up to the read time-out for `count` bytes; `got` may be fewer.
    qel_ft_status (*FT_Read)(qel_ft_handle handle, void* buffer, uint32_t count, uint32_t* got) = nullptr;
    qel_ft_status (*FT_Write)(qel_ft_handle handle, void* buffer, uint32_t count, uint32_t* written) = nullptr;
    qel_ft_status (*FT_Purge)(qel_ft_handle handle, unsigned long mask) = nullptr;
    qel_ft_status (*FT_SetTimeouts)(qel_ft_handle handle, unsigned long read_ms, unsigned long write_ms) = nullptr;
    qel_ft_status (*FT_SetBaudRate)(qel_ft_handle handle, unsigned long baud) = nullptr;
    qel_ft_status (*FT_GetLatencyTimer)(qel_ft_handle handle, unsigned char* ms) = nullptr;
    // The version as 0x00MMmmuu (major, minor, micro).
    qel_ft_status (*FT_GetDriverVersion)(qel_ft_handle handle, uint32_t* version) = nullptr;
    qel_ft_status (*FT_ResetDevice)(qel_ft_handle handle) = nullptr;
    qel_ft_status (*FT_GetStatus)(qel_ft_handle handle, uint32_t* rx_bytes, uint32_t* tx_bytes,
                                  uint32_t* events) = nullptr;
    // The bytes received and not yet read.
    qel_ft_status (*FT_GetQueueStatus)(qel_ft_handle handle, uint32_t* rx_bytes) = nullptr;
};

struct qel_d2xx_library {
    // False when the library cannot work on this machine.
    std::function<bool()> start;
    // An entry by its D2XX name, null when the library has none.
    std::function<void*(const char* name)> find;
};

// Ours over libftdi1.
qel_d2xx_library qel_d2xx_system_library();

// The library the next load uses (the system's until one is installed);
// tests install a scripted one, and the system's again afterwards.
void qel_d2xx_install(qel_d2xx_library library);
qel_d2xx_library qel_d2xx_installed();
