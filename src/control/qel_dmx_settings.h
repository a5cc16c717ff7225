// The DMX device's settings: paths, keys and defaults, declared once. Each is
// read where it is used, through the configuration store; a missing key is
// written with its default by its first reader.
#pragma once

namespace qel_dmx_settings {
constexpr const char* path = "/io/dmx/";
// Read for every received universe, so a change takes effect with the next.
constexpr const char* merge_mode = "dmx_merge_mode";  // int, 0
constexpr const char* prefer_soundlight = "preferSOUNDLIGHT";  // bool, false
constexpr const char* prefer_dedmx = "preferDEDMX";  // bool, false
// Opens the DMX USB Pro interface with the device; start-up makes the device
// when this or open_artnet is on.
constexpr const char* connect_on_start = "connectonstart";  // bool, false

constexpr const char* artnet_path = "/io/dmx/artnet/";
constexpr const char* open_artnet = "open_artnet";  // bool, false
constexpr const char* network_interface = "networkinterface";
constexpr const char* default_network_interface = "2.0.0.2";
constexpr const char* verbose = "verbose";  // int, 0; kept for the dialog
constexpr const char* short_name = "shortname";
constexpr const char* default_short_name = "Qelvaroth1";
constexpr const char* long_name = "longname";
constexpr const char* default_long_name =
    "Qelvaroth Mediaserver Number One ( The one behind the stage at the left side )";
constexpr const char* subnet = "subnet";  // int, 0
constexpr const char* port = "port";      // int, 0
// A unicast address ("a.b.c.d" or "a.b.c.d:port") packets go to instead of
// the interface's broadcast address; empty by default.
constexpr const char* destination = "destination";
// IPv4 addresses and CIDR ranges whose packets the node takes; empty: any
// sender on the interface.
constexpr const char* allowed_sources = "allowed_sources";
}
