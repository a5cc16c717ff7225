/*
 * Hands out stream names, RTP port pairs and addresses, and keeps the session descriptions that
 * the RTSP responder serves. A stream goes through open_stream, then publish, which makes it
 * visible to find_stream on the responder's thread, then withdraw or close_stream. One mutex
 * guards the stream map, the number table and the responder pointer, so a lookup finds either a
 * complete description or none.
 */
#include "keystone/qel_stream_registry.h"

#include "keystone/qel_stream_sdp.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::string qel_stream_name(int number)
{
    return "qelstream_" + std::to_string(number);
}

qel_stream_table::entry qel_stream_table::take(int base_port)
{
    entry e;
    e.number = 1;
    // Numbers start at 1 and gaps are refilled: with 1 and 3 open, the next stream gets 2.
    while (numbers_.count(e.number) != 0)
        ++e.number;
    numbers_.insert(e.number);
    // Counts on from the last pair, whether or not its stream is still open: a base of 5004 gives
    // 5004, then 5006. The highest pair that passes the check below is 65534 and 65535.
    const int port = last_port_ == 0 ? base_port : last_port_ + 2;
    // Both ports of the pair must exist; past the end no more pairs are
    // handed out (port 0).
    if (port >= 1 && port + 1 <= 65535) {
        // Stays unchanged when a pair does not fit, so once the top is reached later calls get
        // port 0 as well, though each still takes a number.
        last_port_ = port;
        e.rtp_port = port;
    }
    return e;
}

void qel_stream_table::give_back(int number)
{
    numbers_.erase(number);
}

std::string qel_stream_host_address(const std::string& listen_address)
{
    if (!listen_address.empty())
        return listen_address;
    std::string found = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) {
            found = text;
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

qel_stream_registry::qel_stream_registry(config_reader read_config, qel_rtsp_responder::clock_function clock)
    : read_config_(read_config), clock_(std::move(clock))
{
}

qel_stream_registry::~qel_stream_registry()
{
    // The responder's thread asks find_stream, which takes the mutex: stop it
    // first, without holding the mutex.
    std::unique_ptr<qel_rtsp_responder> responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        responder = std::move(responder_);
    }
    responder.reset();
}

qel_stream_slot qel_stream_registry::open_stream()
{
    // Read outside the lock: the store has a lock of its own.
    const qel_rtp_config now = read_config_();

    std::lock_guard<std::mutex> lock(mutex_);
    if (!configured_) {
        // The first stream fixes the ports and the responder for the run.
        config_ = now;
        host_address_ = qel_stream_host_address(config_.rtsp_address);
        configured_ = true;
    }
    const qel_stream_table::entry e = table_.take(config_.base_port);
    if (!responder_tried_) {
        // Set before the attempt, so a failed start is not repeated: later streams still get their
        // slots, with an empty url.
        responder_tried_ = true;
        qel_rtsp_responder_settings settings;
        settings.address = config_.rtsp_address;
        settings.port = config_.rtsp_port;
        settings.host_address = host_address_;
        std::string why;
        // A find_stream call from the new responder waits for the mutex held here, so it cannot
        // see the map half changed.
        responder_ = qel_rtsp_responder::start(settings, *this, &why, clock_);
        if (!responder_)
            std::fprintf(stderr, "Failed to create RTSP server: %s\n", why.c_str());
    }

    qel_stream_slot slot;
    slot.number = e.number;
    slot.name = qel_stream_name(e.number);
    slot.rtp_port = e.rtp_port;
    // Destination and ttl come from the configuration just read, so a change reaches the next
    // stream, while the base port and host address stay as the first stream fixed them.
    slot.destination = now.destination;
    slot.ttl = now.ttl;
    slot.host_address = host_address_;
    if (responder_)
        slot.url = "rtsp://" + host_address_ + ":" + std::to_string(responder_->port()) + "/" + slot.name;
    // The empty description keeps the name hidden from find_stream until publish fills it in.
    streams_[slot.name] = live_stream{slot, {}};
    return slot;
}

void qel_stream_registry::publish(const std::string& name, const std::string& muxer_sdp)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    if (it == streams_.end())
        return;
    const qel_stream_slot& slot = it->second.slot;
    it->second.sdp = qel_stream_sdp(slot.host_address, slot.destination, slot.ttl, muxer_sdp);
}

std::string qel_stream_registry::session_sdp(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    return it == streams_.end() ? std::string() : it->second.sdp;
}

std::string qel_stream_registry::url(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    return it == streams_.end() ? std::string() : it->second.slot.url;
}

void qel_stream_registry::withdraw(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    if (it != streams_.end())
        it->second.sdp.clear();
}

void qel_stream_registry::close_stream(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    if (it == streams_.end())
        return;
    // The number is read from the map entry, so it has to go back before erase destroys that
    // entry.
    table_.give_back(it->second.slot.number);
    streams_.erase(it);
}

std::optional<qel_rtsp_stream> qel_stream_registry::find_stream(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(name);
    if (it == streams_.end() || it->second.sdp.empty())
        return std::nullopt;
    qel_rtsp_stream s;
    // Copied under the lock, so the responder's answer stays whole even if the stream is closed
    // right after.
    s.sdp = it->second.sdp;
    s.destination = it->second.slot.destination;
    s.rtp_port = it->second.slot.rtp_port;
    s.ttl = it->second.slot.ttl;
    return s;
}

int qel_stream_registry::responder_port() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return responder_ ? responder_->port() : 0;
}

namespace {
std::atomic<qel_stream_directory*> replacement{nullptr};
}

qel_stream_directory& qel_streams()
{
    if (qel_stream_directory* d = replacement.load())
        return *d;
    // Built at the first call that finds no replacement; C++ runs this initialisation once even
    // when several threads arrive together.
    static qel_stream_registry registry;
    return registry;
}

void qel_set_streams(qel_stream_directory* directory)
{
    replacement.store(directory);
}
