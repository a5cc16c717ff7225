#include "keystone/qel_stream_sender.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
std::string av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// Owns the muxer and its output for one stream's life.
struct rtp_muxer {
    AVFormatContext* context = nullptr;

    ~rtp_muxer()
    {
        if (!context)
            return;
        if (context->pb) {
            av_write_trailer(context);
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};

std::string address_text(in_addr a)
{
    char text[INET_ADDRSTRLEN] = {0};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

// What the kernel's routing table says of the way to `destination`: the
// interface it leaves by and the source address the route prefers (either
// 0 when the route gives none). False when no route leads there.
bool route_to(in_addr destination, int& interface_index, in_addr& preferred)
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    timeval wait{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[RTA_SPACE(sizeof(in_addr))];
    } ask{};
    ask.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    ask.header.nlmsg_type = RTM_GETROUTE;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = 1;
    ask.route.rtm_family = AF_INET;
    ask.route.rtm_dst_len = 32;
    rtattr* to = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&ask) + NLMSG_ALIGN(ask.header.nlmsg_len));
    to->rta_type = RTA_DST;
    to->rta_len = RTA_LENGTH(sizeof(in_addr));
    std::memcpy(RTA_DATA(to), &destination, sizeof(in_addr));
    ask.header.nlmsg_len = NLMSG_ALIGN(ask.header.nlmsg_len) + RTA_LENGTH(sizeof(in_addr));
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool found = false;
    interface_index = 0;
    preferred.s_addr = 0;
    if (sendto(fd, &ask, ask.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0) {
        std::vector<char> answer(8192);
        const ssize_t n = recv(fd, answer.data(), answer.size(), 0);
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer.data()); n > 0 && NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type != RTM_NEWROUTE)
                continue;  // NLMSG_ERROR: no route
            found = true;
            auto* route = static_cast<rtmsg*>(NLMSG_DATA(h));
            int attributes_left = static_cast<int>(RTM_PAYLOAD(h));
            for (rtattr* a = RTM_RTA(route); RTA_OK(a, attributes_left); a = RTA_NEXT(a, attributes_left)) {
                if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int))
                    std::memcpy(&interface_index, RTA_DATA(a), sizeof(int));
                else if (a->rta_type == RTA_PREFSRC && RTA_PAYLOAD(a) >= sizeof(in_addr))
                    std::memcpy(&preferred, RTA_DATA(a), sizeof(in_addr));
            }
            break;
        }
    }
    close(fd);
    return found;
}

// The first IPv4 address of the interface; empty when it has none.
std::string interface_address(int interface_index)
{
    ifaddrs* all = nullptr;
    if (interface_index <= 0 || getifaddrs(&all) != 0)
        return {};
    std::string found;
    for (const ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name)
            continue;
        // An alias ("eth0:1") belongs to its interface.
        std::string name = i->ifa_name;
        name = name.substr(0, name.find(':'));
        if (static_cast<int>(if_nametoindex(name.c_str())) == interface_index)
            found = address_text(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr);
    }
    freeifaddrs(all);
    return found;
}
}  // namespace

constexpr std::chrono::microseconds qel_stream_sender::frame_period;

std::string qel_stream_sender::url_for(const qel_stream_target& target, const std::string& local_address)
{
    std::string url = "rtp://" + target.destination + ":" + std::to_string(target.rtp_port) +
                      "?ttl=" + std::to_string(target.ttl) + "&rtcpport=" + std::to_string(target.rtp_port + 1);
    if (!local_address.empty())
        url += "&localaddr=" + local_address;
    return url;
}

std::string qel_stream_sender::local_address_for(const std::string& destination)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // any port: connecting a UDP socket sends nothing
    if (inet_pton(AF_INET, destination.c_str(), &to.sin_addr) != 1)
        return {};
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const bool routed = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                        getsockname(fd, reinterpret_cast<sockaddr*>(&from), &len) == 0;
    close(fd);
    if (!routed)
        return {};
    if (from.sin_addr.s_addr != htonl(INADDR_ANY))
        return address_text(from.sin_addr);
    // A route that picks no source address: a multicast group routed over
    // the loopback (whose 127.0.0.1 is too narrow in scope for the kernel
    // to pick), or over an interface without an address of its own. The
    // route's interface tells where the packets go; its address is the one
    // to send from.
    int interface_index = 0;
    in_addr preferred{};
    if (!route_to(to.sin_addr, interface_index, preferred))
        return {};
    if (preferred.s_addr != htonl(INADDR_ANY))
        return address_text(preferred);
    return interface_address(interface_index);
}

qel_stream_sender::qel_stream_sender(int width, int height, const qel_stream_target& target, callbacks hooks)
    : width_(width),
      height_(height),
      target_(target),
      hooks_(std::move(hooks)),
      encoder_("avi", "mpeg2video", width, height),
      source_(encoder_)
{
    if (!source_.setFrameSize(width, height))
        throw qel_stream_error("no memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                               " stream");
    thread_ = std::thread([this] { run(); });
}

qel_stream_sender::~qel_stream_sender()
{
    {
        std::lock_guard<std::mutex> hold(stop_lock_);
        stop_ = true;
    }
    stop_signal_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool qel_stream_sender::hand_over(size_t bytes, const std::function<void(uint8_t*)>& write)
{
    if (!source_.hand_over(bytes, write))
        return false;
    // One thread hands over; the stream's thread reads the two values
    // apart, and a mismatched pair costs at most one phase step.
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const int64_t before = handed_ns_.exchange(now);
    interval_ns_.store(before ? now - before : 0);
    return true;
}

void qel_stream_sender::run()
{
    try {
        stream();
    } catch (const std::exception& e) {
        failed_.store(true);
        if (hooks_.failed)
            hooks_.failed(e.what());
    }
}

void qel_stream_sender::follow_frames(std::chrono::steady_clock::time_point& due) const
{
    using std::chrono::nanoseconds;
    const int64_t handed = handed_ns_.load(), interval = interval_ns_.load();
    const int64_t period = std::chrono::duration_cast<nanoseconds>(frame_period).count();
    // Only frames at the stream's rate have a phase to follow; faster or
    // slower ones are simply taken as they are at each tick.
    if (handed == 0 || std::llabs(interval - period) > period / 10)
        return;
    // How long a frame handed over in step with the last one waits for the
    // next tick; pulled an eighth of the way towards a quarter period per
    // picture, either way, so the mean rate stays the stream's and a frame
    // clock's jitter never carries the tick across the hand-over.
    int64_t wait = (due.time_since_epoch().count() - handed) % period;
    if (wait < 0)
        wait += period;
    const int64_t step = (wait - period / 4) / 8;
    due -= nanoseconds(step);
}

void qel_stream_sender::stream()
{
    rtp_muxer muxer;
    // Our sockets take the address the packets leave from, never every
    // address: nothing reads them, so nobody else should reach them.
    const std::string local = local_address_for(target_.destination);
    if (local.empty())
        throw qel_stream_error("no address of this machine leads to " + target_.destination +
                               " (no route, or its interface has no IPv4 address); nothing is sent");
    const std::string url = url_for(target_, local);
    if (avformat_alloc_output_context2(&muxer.context, nullptr, "rtp", url.c_str()) < 0 || !muxer.context)
        throw qel_stream_error("the rtp muxer is missing");
    AVStream* video = avformat_new_stream(muxer.context, nullptr);
    if (!video)
        throw qel_stream_error("could not alloc video stream.");
    int done = avcodec_parameters_from_context(video->codecpar, encoder_.context());
    if (done < 0)
        throw qel_stream_error("stream parameters: " + av_text(done));
    video->time_base = AVRational{1, FFMPEGEncoder::frames_per_second};
    done = avio_open2(&muxer.context->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (done < 0)
        throw qel_stream_error("cannot send to " + target_.destination + ":" + std::to_string(target_.rtp_port) +
                               ": " + av_text(done));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "cname", target_.cname.substr(0, max_cname_bytes).c_str(), 0);
    done = avformat_write_header(muxer.context, &options);
    av_dict_free(&options);
    if (done < 0) {
        avio_closep(&muxer.context->pb);  // no trailer without a header
        throw qel_stream_error("cannot start the stream: " + av_text(done));
    }
    std::vector<char> sdp(16384, 0);
    if (av_sdp_create(&muxer.context, 1, sdp.data(), static_cast<int>(sdp.size())) < 0)
        sdp[0] = 0;
    if (hooks_.ready)
        hooks_.ready(sdp.data());

    AVPacket* packet = av_packet_alloc();
    if (!packet)
        throw qel_stream_error("Could not alloc frame.");
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet_owner(packet, [](AVPacket* p) { av_packet_free(&p); });
    const AVRational picture_base{1, FFMPEGEncoder::frames_per_second};
    auto due = std::chrono::steady_clock::now();
    int64_t frame = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(stop_lock_);
            if (stop_signal_.wait_until(hold, due, [this] { return stop_; }))
                return;
        }
        const auto handed = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(handed_ns_.load()));
        if (source_.deliverFrame(packet)) {
            packet->stream_index = 0;
            packet->pts = packet->dts = av_rescale_q(frame, picture_base, video->time_base);
            packet->duration = av_rescale_q(1, picture_base, video->time_base);
            done = av_write_frame(muxer.context, packet);
            av_packet_unref(packet);
            // A receiver that refuses (ICMP unreachable on unicast) costs one
            // picture, never the stream.
            if (done == AVERROR(ECONNREFUSED))
                muxer.context->pb->error = 0;  // the output's error would stop every later write
            else if (done < 0)
                throw qel_stream_error("cannot send the stream: " + av_text(done));
            frames_sent_.fetch_add(1);
            if (hooks_.sent)
                hooks_.sent(frame, handed);
        }
        ++frame;
        due += frame_period;
        follow_frames(due);
        const auto now = std::chrono::steady_clock::now();
        if (now > due + frame_period)
            due = now;  // far behind: skip the missed periods instead of bursting
    }
}
