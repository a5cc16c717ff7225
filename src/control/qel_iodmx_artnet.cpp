// The DMX device's Art-Net side: the node, and the blocks it sends.
#include "control/qel_iodmx.h"

#include "control/qel_dmx_settings.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "platform/qel_artnet_node.h"

#include <algorithm>

namespace {
// The last universe a block may fill. The test in send_artnet_blocks() is "greater than", so 255
// itself is still sent.
constexpr int last_universe = 255;
}

// Does nothing but return true when a node is already held. The settings are read at each real
// opening, so a changed configuration takes effect after close_artnet() and another call. On
// failure artnet_node_ stays empty and a later call tries again.
bool qel_iodmx::open_artnet()
{
    if (artnet_node_)
        return true;
    qel_artnet_node_settings s;
    {
        namespace k = qel_dmx_settings;
        qel_configref config;
        s.interface_address = config->get_string(k::artnet_path, k::network_interface, k::default_network_interface);
        config->get_int(k::artnet_path, k::verbose, 0);
        s.short_name = config->get_string(k::artnet_path, k::short_name, k::default_short_name);
        s.long_name = config->get_string(k::artnet_path, k::long_name, k::default_long_name);
        // Subnet and port keep their low eight bits: a configured 256 becomes 0 and -1 becomes
        // 255.
        s.subnet = config->get_int(k::artnet_path, k::subnet, 0) & 0xFF;
        s.port = config->get_int(k::artnet_path, k::port, 0) & 0xFF;
        s.destination = config->get_string(k::artnet_path, k::destination, "");
        s.allowed_sources = config->get_string(k::artnet_path, k::allowed_sources, "");
    }
    // The callback holds this device's address, so the node must be gone before the device is.
    // What it receives goes to receive_universe(), as USB input does.
    qel_artnet_node::open_result r = qel_artnet_node::open(s, [this](const qel_universe& data) {
        receive_universe(data.data());
    });
    switch (r.status) {
    case qel_artnet_node::open_status::started:
        artnet_node_ = std::move(r.node);
        return true;
    case qel_artnet_node::open_status::no_interface:
        qel_report_error("Unable to open artnet interface: (ArtNet) " + r.why);
        return false;
    case qel_artnet_node::open_status::cannot_start:
        qel_report_error("Unable to start artnet");
        qel_status_text("Art-Net: " + r.why);
        return false;
    }
    return false;
}

// Cuts each queued block into universe-sized pieces with consecutive numbers. A block of two full
// universes and one byte that starts at 254 sends 254 and 255; the last byte would need 256 and is
// dropped. The result is true whether or not anything was sent.
bool qel_iodmx::send_artnet_blocks()
{
    // Without a node the blocks are released unsent, as when closing.
    for (const dmx_block& b : block_queue_) {
        if (!artnet_node_)
            break;
        const auto* data = static_cast<const uint8_t*>(b.data);
        for (int offset = 0, k = 0; offset < b.length; offset += static_cast<int>(qel_universe_size), ++k) {
            const int universe = b.start_universe + k;
            // Universe numbers do not wrap: past the last one lie other
            // fixtures' universes of the next net.
            if (universe > last_universe || universe < 0) {
                if (!reported_past_last_universe_)
                    qel_report_error("Art-Net: a DMX block reaches past universe 255; that part is not sent");
                reported_past_last_universe_ = true;
                // Leaves this block only; the blocks queued after it are still sent.
                break;
            }
            const int n = std::min(static_cast<int>(qel_universe_size), b.length - offset);
            artnet_node_->send_dmx(universe, data + offset, static_cast<size_t>(n));
        }
    }
    release_blocks();
    return true;
}

bool qel_iodmx::close_artnet()
{
    artnet_node_.reset();  // stops the receiver thread first
    release_blocks();
    return true;
}
