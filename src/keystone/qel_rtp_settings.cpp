/*
 * Reads the stream settings from the config store into one struct, replacing out-of-range numbers
 * by their defaults and passing both addresses on unchecked.
 */
#include "keystone/qel_rtp_settings.h"

#include "core/qel_configstore.h"

namespace s = qel_rtp_settings;

namespace {
int port_or_default(int port, int def)
{
    // Stopping at 65534 leaves room for the RTCP port one above.
    return port >= 1 && port <= 65534 ? port : def;
}
}

qel_rtp_config qel_read_rtp_config()
{
    qel_configref config;
    qel_rtp_config c;
    c.base_port = port_or_default(config->get_int(s::path, s::base_port_key, s::base_port_default),
                                  s::base_port_default);
    c.destination = config->get_string(s::path, s::destination_key, s::destination_default);
    c.rtsp_port = port_or_default(config->get_int(s::path, s::rtsp_port_key, s::rtsp_port_default),
                                  s::rtsp_port_default);
    c.rtsp_address = config->get_string(s::path, s::rtsp_address_key, s::rtsp_address_default);
    const int ttl = config->get_int(s::path, s::ttl_key, s::ttl_default);
    // Not clamped: 256 gives 7, not 255, while 0 is kept.
    c.ttl = ttl >= 0 && ttl <= 255 ? ttl : s::ttl_default;
    return c;
}
