/*
 * Lets a test talk OSC over UDP with a program and look at what came back. A message is built in a
 * fixed buffer through qel_osc_put, and the peer sends such bytes as one datagram and hands back
 * the next one received as a plain string. The flattener and the blob search both go through
 * for_each_message, so they see messages in the same order. A bind or send that fails marks the
 * test as failed, while a receive that gets nothing returns an empty optional.
 */
#include "support/qel_test_osc_wire.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <lzf.h>
#include <netinet/in.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {
// Takes dotted IPv4 text alone: inet_pton resolves no host names, so "localhost" gives false.
bool fill_address(sockaddr_in& a, const std::string& address, int port)
{
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1;
}
}

qel_udp_peer::qel_udp_peer(const std::string& address, int port)
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    EXPECT_TRUE(fill_address(a, address, port)) << address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address << ":" << port;
    // Asks the kernel for the port really bound, which matters when port 0 was passed. After a
    // failed bind port_ stays 0, so bound() is false.
    socklen_t len = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

qel_udp_peer::~qel_udp_peer()
{
    if (fd_ >= 0)
        close(fd_);
}

void qel_udp_peer::send_to(const std::string& bytes, const std::string& address, int port)
{
    sockaddr_in to{};
    ASSERT_TRUE(fill_address(to, address, port)) << address;
    ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()))
        << "to " << address << ":" << port;
}

std::optional<std::string> qel_udp_peer::receive(std::chrono::milliseconds timeout)
{
    pollfd p{fd_, POLLIN, 0};
    // A timeout gives 0 and an error a negative result; both come back as nothing.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // Larger than the biggest UDP payload over IPv4, 65,507 bytes, so recv cuts no datagram short.
    std::string buffer(65536, '\0');
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return std::nullopt;
    // An empty datagram becomes an empty string, which differs from the empty optional of a
    // timeout.
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

int qel_udp_port_free_on(const std::vector<std::string>& addresses)
{
    for (int attempt = 0; attempt < 50 && !addresses.empty(); ++attempt) {
        // The kernel picks one on the first address; the others are asked.
        std::vector<int> fds;
        int port = 0;
        bool all = true;
        // The first bind asks for port 0 and learns the kernel's choice, say 40001; the next
        // address is then asked for 40001 too. If it is taken there, the round is dropped and a
        // new one starts, up to 50 rounds.
        for (const std::string& address : addresses) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            fds.push_back(fd);
            sockaddr_in a{};
            fill_address(a, address, port);
            socklen_t len = sizeof a;
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
                all = false;
                break;
            }
            port = ntohs(a.sin_port);
        }
        // The sockets stay open until the round ends, and are closed before the return so that the
        // caller's programs can bind the port.
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        if (all)
            return port;
    }
    return 0;
}

uint32_t qel_ipv4_host_order(const std::string& dotted)
{
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, dotted.c_str(), &a), 1) << dotted;
    return ntohl(a.s_addr);
}

void qel_osc_put(osc::OutboundPacketStream& p, const std::string& address, const std::vector<qel_osc_arg>& args)
{
    p << osc::BeginMessage(address.c_str());
    for (const qel_osc_arg& a : args) {
        // A type other than f, i or s is written as a blob. A string goes through c_str() and so
        // ends at its first null byte, while a blob keeps its full size.
        if (a.type == 'f')
            p << a.f;
        else if (a.type == 'i')
            p << static_cast<osc::int32>(a.i);
        else if (a.type == 's')
            p << a.s.c_str();
        else
            p << osc::Blob(a.s.data(), static_cast<osc::osc_bundle_element_size_t>(a.s.size()));
    }
    p << osc::EndMessage;
}

std::string qel_osc_message(const std::string& address, const std::vector<qel_osc_arg>& args)
{
    std::vector<char> buffer(70000);
    // The stream writes into this buffer and cannot grow it; oscpack throws when a message does
    // not fit.
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    qel_osc_put(p, address, args);
    return std::string(p.Data(), p.Size());
}

namespace {
// Calls each message of the packet in order, nested bundles walked.
void for_each_message(const std::string& bytes, const std::function<void(const osc::ReceivedMessage&)>& each)
{
    // Held in a std::function so that the lambda can call itself by name for nested bundles.
    std::function<void(const osc::ReceivedBundle&)> walk = [&](const osc::ReceivedBundle& b) {
        for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
            if (e->IsBundle())
                walk(osc::ReceivedBundle(*e));
            else
                each(osc::ReceivedMessage(*e));
        }
    };
    // The packet object points into bytes without copying them, so bytes must outlive the walk.
    osc::ReceivedPacket p(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
    if (p.IsBundle())
        walk(osc::ReceivedBundle(p));
    else
        each(osc::ReceivedMessage(p));
}
}

std::vector<std::string> qel_osc_flatten(const std::string& bytes)
{
    std::vector<std::string> out;
    for_each_message(bytes, [&](const osc::ReceivedMessage& m) {
        std::string t = m.AddressPattern();
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
            char v[64];
            if (a->IsFloat())
                std::snprintf(v, sizeof v, " f%.4f", a->AsFloat());
            else if (a->IsInt32())
                std::snprintf(v, sizeof v, " i%d", a->AsInt32());
            else if (a->IsInt64())
                std::snprintf(v, sizeof v, " h%lld", static_cast<long long>(a->AsInt64()));
            else if (a->IsTimeTag())
                std::snprintf(v, sizeof v, " t%llu", static_cast<unsigned long long>(a->AsTimeTag()));
            else if (a->IsString())
                std::snprintf(v, sizeof v, " s%s", a->AsString());
            else
                std::snprintf(v, sizeof v, " %c", a->TypeTag());
            t += v;
        }
        out.push_back(t);
    });
    return out;
}

std::optional<std::string> qel_osc_blob_of(const std::string& bytes, const std::string& address)
{
    std::optional<std::string> blob;
    for_each_message(bytes, [&](const osc::ReceivedMessage& m) {
        // The address is compared as plain text, without OSC pattern matching. A matching message
        // without a blob leaves the search open, so a later one can still supply it.
        if (blob || address != m.AddressPattern())
            return;
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
            if (!a->IsBlob())
                continue;
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            // The type was checked just above, so the unchecked read will do. It yields a pointer
            // into the packet, hence the copy into a string.
            a->AsBlobUnchecked(data, size);
            blob = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
            return;
        }
    });
    return blob;
}

std::string qel_lzf_compress(const std::string& text)
{
    // Data that does not compress grows a little in LZF, so the output gets more room than the
    // input: 100 bytes of text get 264.
    std::string out(text.size() * 2 + 64, '\0');
    const unsigned n = lzf_compress(text.data(), static_cast<unsigned>(text.size()), out.data(),
                                    static_cast<unsigned>(out.size()));
    out.resize(n);
    return out;
}

std::string qel_lzf_decompress(const std::string& bytes)
{
    std::string out(65536, '\0');
    const unsigned n = lzf_decompress(bytes.data(), static_cast<unsigned>(bytes.size()), out.data(),
                                      static_cast<unsigned>(out.size()));
    // lzf_decompress returns 0 on corrupt input or too little room, which makes the result empty.
    out.resize(n);
    return out;
}
