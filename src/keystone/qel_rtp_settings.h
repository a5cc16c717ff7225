// The network stream's settings ("/io/rtp/"), declared once. The streaming
// threads and the RTSP responder read them through qel_read_rtp_config when a
// stream takes its place, so a change reaches the next stream; a missing key
// is written with its default by that first read.
#pragma once
#include <string>

namespace qel_rtp_settings {
constexpr const char* path = "/io/rtp/";
// RTP port of the first stream; each further stream takes the next two ports
// (RTP, then RTCP one above).
constexpr const char* base_port_key = "base_port";
constexpr int base_port_default = 8888;
// Where every stream is sent: the multicast group by default; a unicast
// address sends to that one receiver instead.
constexpr const char* destination_key = "destination";
constexpr const char* destination_default = "239.255.42.42";
// TCP port of the RTSP responder.
constexpr const char* rtsp_port_key = "rtsp_port";
constexpr int rtsp_port_default = 9000;
// IPv4 address the responder listens on; empty: every address.
constexpr const char* rtsp_address_key = "rtsp_address";
constexpr const char* rtsp_address_default = "";
// Multicast time to live; 1 keeps the stream on the local segment.
constexpr const char* ttl_key = "ttl";
constexpr int ttl_default = 7;
}

struct qel_rtp_config {
    int base_port = qel_rtp_settings::base_port_default;
    std::string destination = qel_rtp_settings::destination_default;
    int rtsp_port = qel_rtp_settings::rtsp_port_default;
    std::string rtsp_address;
    int ttl = qel_rtp_settings::ttl_default;
};

// Reads the five keys (any thread; the store locks). Ports outside 1..65534
// and a time to live outside 0..255 read as their defaults.
qel_rtp_config qel_read_rtp_config();
