// The OSC controller's settings: paths and the defaults its readers and the
// IO settings dialog share, declared once so that opening the dialog and
// cancelling it never changes what the controller would use.
#pragma once

namespace qel_osc_settings {
constexpr const char* osc_path = "/osc/";
constexpr const char* receiving_path = "/osc/receiving/";
constexpr const char* sending_path = "/osc/sending/";
constexpr const char* reply_path = "/osc/sendingreply/";
constexpr const char* broadcast_path = "/osc/broadcast/";
constexpr const char* rs232_path = "/osc/rs232/";

// The host replies, commands and broadcasts go to when none is stored.
constexpr const char* default_endpoint = "10.0.0.2";
// What the IO settings dialog offers for the time and IO-event broadcast when
// none is stored: the usual subnet's broadcast address. Nothing goes there
// until a user switches time sync or event forwarding on.
constexpr const char* dialog_broadcast_endpoint = "192.168.0.255";
constexpr int default_receive_port = 7000;
constexpr int default_send_port = 7001;
constexpr int default_reply_port = 7003;
}
