/*
 * Runs one Art-Net endpoint over UDP. open checks the settings, binds the sockets, announces the
 * node and then starts a thread that polls the sockets and hands each datagram to handle_packet.
 * There a packet is dropped, answered as a poll, or turned into a universe for the DMX handler.
 * Addresses stay in host byte order and are converted only where they meet the socket API. What
 * the thread reads is set before it starts, so only the stop flag and the sockets are shared while
 * it runs.
 */
#include "platform/qel_artnet_node.h"

#include "core/qel_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How long the receiver waits in one read before it looks at its stop flag.
constexpr int receive_wait_ms = 100;

bool parse_ipv4(const std::string& text, uint32_t& ip)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    ip = ntohl(a.s_addr);
    return true;
}

std::string ipv4_text(uint32_t ip)
{
    in_addr a{};
    a.s_addr = htonl(ip);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

sockaddr_in socket_address(uint32_t ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

// The interface that has this address, and its broadcast address (0 when
// it has none, as lo).
bool find_interface(uint32_t ip, uint32_t& broadcast)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs lists one entry per address, including other families, and an entry may have
        // no address at all.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) != ip)
            continue;
        found = true;
        broadcast = 0;
        // The flag is tested first because on Linux ifa_broadaddr shares its storage with the peer
        // address of a point-to-point link.
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
            broadcast = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        break;
    }
    freeifaddrs(list);
    return found;
}

// Returns a descriptor the caller must close, or -1 with the reason in why; why is left alone on
// success.
int bound_socket(uint32_t ip, std::string& why)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("cannot make a UDP socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Without this option the kernel refuses a sendto aimed at a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in a = socket_address(ip, qel_artnet_udp_port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        why = "cannot bind " + ipv4_text(ip) + ":" + std::to_string(qel_artnet_udp_port) + ": " + std::strerror(errno);
        // The message is built before this call because close may change errno.
        close(fd);
        return -1;
    }
    return fd;
}

bool unicast(uint32_t ip)
{
    const uint32_t first = ip >> 24;
    return ip != 0 && ip != 0xFFFFFFFFu && !(first >= 224 && first <= 239);
}

// "a.b.c.d" or "a.b.c.d:port".
bool parse_destination(const std::string& text, uint32_t& ip, int& port)
{
    std::string address = text;
    port = qel_artnet_udp_port;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        port = std::stoi(digits);
        if (port < 1 || port > 65535)
            return false;
    }
    return parse_ipv4(address, ip) && unicast(ip);
}

std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    // The added comma closes the last item, so no extra push is needed after the loop. Runs of
    // separators give no empty items: "a, b" yields "a" and "b".
    for (char c : text + ",") {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}
}

qel_artnet_node::open_result qel_artnet_node::open(const qel_artnet_node_settings& s, dmx_handler on_dmx)
{
    open_result result;
    std::unique_ptr<qel_artnet_node> node(new qel_artnet_node());
    uint32_t broadcast = 0;
    if (!parse_ipv4(s.interface_address, node->own_ip_) || !find_interface(node->own_ip_, broadcast)) {
        result.why = "no network interface has the address " + s.interface_address;
        return result;
    }
    // Subnet 2 and port 3 give 0x23, universe 35.
    node->input_universe_ = ((s.subnet & 0x0F) << 4) | (s.port & 0x0F);
    node->on_dmx_ = std::move(on_dmx);

    for (const std::string& item : split_list(s.allowed_sources)) {
        // Switched on before the entry is parsed, so a list in which every entry is unreadable
        // admits nobody instead of everybody.
        node->filter_sources_ = true;
        ipv4_range r;
        std::string address = item;
        int bits = 32;
        const size_t slash = item.find('/');
        bool ok = true;
        if (slash != std::string::npos) {
            address = item.substr(0, slash);
            const std::string digits = item.substr(slash + 1);
            ok = !digits.empty() && digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos;
            bits = ok ? std::stoi(digits) : 0;
            ok = ok && bits <= 32;
        }
        if (!ok || !parse_ipv4(address, r.network)) {
            qel_report_error("Art-Net: allowed source not understood: " + item);
            continue;
        }
        // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately; /16 gives
        // 0xFFFF0000.
        r.mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
        r.network &= r.mask;
        node->allowed_.push_back(r);
    }

    // An unreadable destination does not fall back to broadcast: the node still opens and listens,
    // but has_target_ stays false.
    if (!s.destination.empty()) {
        if (parse_destination(s.destination, node->target_ip_, node->target_port_))
            node->has_target_ = true;
        else
            qel_report_error("Art-Net: the destination is no unicast address: " + s.destination +
                             "; nothing is sent");
    } else if (broadcast != 0 && broadcast != node->own_ip_) {
        node->target_ip_ = broadcast;
        node->has_target_ = true;
    }

    // Failures from here on concern the sockets. An early return destroys the node, whose
    // destructor closes whatever was already bound.
    result.status = open_status::cannot_start;
    node->unicast_fd_ = bound_socket(node->own_ip_, result.why);
    if (node->unicast_fd_ < 0)
        return result;
    // A broadcast address equal to our own would collide with the address and port the first
    // socket already holds.
    if (broadcast != 0 && broadcast != node->own_ip_) {
        node->broadcast_fd_ = bound_socket(broadcast, result.why);
        if (node->broadcast_fd_ < 0)
            return result;
    }

    qel_artnet_poll_reply& r = node->reply_;
    for (int i = 0; i < 4; ++i)
        r.ip[static_cast<size_t>(i)] = static_cast<uint8_t>(node->own_ip_ >> (24 - 8 * i));
    r.short_name = s.short_name;
    r.long_name = s.long_name;
    r.subnet = s.subnet & 0xFF;
    r.output_universe = s.port & 0xFF;
    // A node says who it is when it comes up, so consoles need not poll.
    if (node->has_target_)
        node->send_to(qel_artnet_build_poll_reply(r), node->target_ip_, node->target_port_);

    // The thread may keep a raw pointer: moving the unique_ptr does not move the node, and the
    // destructor joins the thread before the members go away. It starts last so that it sees the
    // settings complete.
    qel_artnet_node* raw = node.get();
    node->receiver_ = std::thread([raw] { raw->receive_loop(); });
    result.status = open_status::started;
    result.why.clear();
    result.node = std::move(node);
    return result;
}

qel_artnet_node::~qel_artnet_node()
{
    stop_ = true;
    // Not joinable when open gave up before it started the thread.
    if (receiver_.joinable())
        receiver_.join();
    // Closed only after the join, since the receiver may still be polling these descriptors and a
    // closed number can be reused by another open.
    if (unicast_fd_ >= 0)
        close(unicast_fd_);
    if (broadcast_fd_ >= 0)
        close(broadcast_fd_);
}

bool qel_artnet_node::send_dmx(int subuni, const uint8_t* data, size_t length)
{
    if (!has_target_)
        return false;
    return send_to(qel_artnet_build_dmx(subuni, data, length), target_ip_, target_port_);
}

bool qel_artnet_node::send_to(const std::vector<uint8_t>& packet, uint32_t ip, int port)
{
    const sockaddr_in to = socket_address(ip, port);
    std::lock_guard<std::mutex> lock(socket_mutex_);
    const ssize_t n = sendto(unicast_fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to);
    return n == static_cast<ssize_t>(packet.size());
}

bool qel_artnet_reply_budget::take(clock::time_point now)
{
    // The first call opens the window, and so does one a second or more after its start. With a
    // limit of 4, calls at 0, 0.1, 0.2 and 0.3 s pass, one at 0.5 s is refused, and one at 1.0 s
    // starts a new count.
    if (used_ == 0 || now - window_start_ >= std::chrono::seconds(1) || now < window_start_) {
        window_start_ = now;
        used_ = 0;
    }
    if (used_ >= per_second_)
        return false;
    ++used_;
    return true;
}

bool qel_artnet_node::allowed(uint32_t ip) const
{
    if (!filter_sources_)
        return true;
    for (const ipv4_range& r : allowed_)
        if ((ip & r.mask) == r.network)
            return true;
    return false;
}

void qel_artnet_node::receive_loop()
{
    // The longest ArtDmx is 18 + 512 = 530 bytes, so it fits; a longer datagram is cut to the
    // buffer.
    uint8_t buffer[1024];
    while (!stop_) {
        pollfd fds[2] = {{unicast_fd_, POLLIN, 0}, {broadcast_fd_, POLLIN, 0}};
        const nfds_t count = broadcast_fd_ >= 0 ? 2 : 1;
        // A timeout and an interrupted wait both lead back to the stop flag.
        if (poll(fds, count, receive_wait_ms) <= 0)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            ssize_t n = 0;
            {
                // The lock covers the read alone. Held during poll, it would stall senders for up
                // to the whole wait; held into handle_packet, it would deadlock when send_to takes
                // the same mutex.
                std::lock_guard<std::mutex> lock(socket_mutex_);
                // MSG_DONTWAIT matters because a datagram reported as ready can still be discarded
                // by the kernel, and a blocking read would then hold the lock.
                n = recvfrom(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                             &from_len);
            }
            if (n > 0)
                handle_packet(buffer, static_cast<size_t>(n), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
    }
}

void qel_artnet_node::handle_packet(const uint8_t* data, size_t size, uint32_t from_ip, int from_port)
{
    // Our own broadcasts come back to the broadcast socket.
    if (from_ip == own_ip_ && from_port == qel_artnet_udp_port)
        return;
    // Filtering comes before the poll test, so a refused source gets no reply either and uses up
    // none of the budget.
    if (!allowed(from_ip))
        return;
    if (qel_artnet_is_poll(data, size)) {
        // Answered to the poller itself, on the Art-Net port, within the
        // budget; a poll beyond it stays unanswered.
        if (poll_replies_.take())
            send_to(qel_artnet_build_poll_reply(reply_), from_ip, qel_artnet_udp_port);
        return;
    }
    const auto universe = qel_artnet_accept_dmx(data, size, input_universe_);
    // Calling an empty std::function would throw. The handler runs with no lock held, but the next
    // read waits until it returns.
    if (universe && on_dmx_)
        on_dmx_(*universe);
}
