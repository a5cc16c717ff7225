// The DMX USB Pro's framed serial messages over the D2XX layer, and the
// loading of that layer.
//
// A message is {0x7E, label, length low, length high, data, 0xE7}. Every
// send and every receive holds the interface mutex for its whole exchange,
// so the main thread's sends and the DMX device's receive thread take turns.
#pragma once
#include "platform/qel_artnet_packet.h"
#include "platform/qel_d2xx.h"

#include <cstdint>
#include <mutex>

enum qel_usb_label : int {
    qel_usb_widget_params = 3,
    qel_usb_received_dmx = 5,
    qel_usb_send_dmx = 6,
    qel_usb_receive_on_change = 8,
    qel_usb_serial_number = 10,
};

// Loads the installed D2XX library once and looks up its fourteen
// functions; reports "Cannot load ftdi library" when it cannot start. True
// only when every function was found. Later calls only answer.
bool qel_ftdi_load();
// Forgets the library and its functions (program exit; tests that install
// another library).
void qel_ftdi_unload();
// The functions found by the last load (null entries before it).
const qel_d2xx_functions& qel_ftdi();

std::mutex& qel_usb_mutex();

// One framed message; true only when every byte was written.
bool qel_usb_send(qel_ft_handle handle, int label, const uint8_t* data, int length);
// Waits for a message with this label and copies `expected` bytes of its
// data to `destination`; false when none arrives, it is malformed or it
// carries fewer than `expected` bytes.
bool qel_usb_receive_reply(qel_ft_handle handle, int label, uint8_t* destination, int expected);
// Reads one received-DMX message if one waits: true and the channels (after
// the status byte and start code, zero-filled) in `channels`. A message with
// another label, a bad end byte, a non-zero status or start code (RDM, text)
// or a length below 2 is dropped.
bool qel_usb_receive_dmx(qel_ft_handle handle, qel_universe& channels);
