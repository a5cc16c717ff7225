// The network stream's encoder, its picture source and its sending thread:
// what comes out decodes to what went in, sizes the encoder refuses, the
// double-buffered hand-over, and RTP/RTCP on a loopback receiver.
#include "keystone/qel_grabber_source.h"
#include "keystone/qel_stream_encoder.h"
#include "keystone/qel_stream_sender.h"
#include "support/qel_test_net.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
// A test picture with detail in every channel: gradients, a bright square
// and a dark bar.
std::vector<uint8_t> test_picture(int w, int h)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            bool square = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
            bool bar = y > 3 * h / 4 && y < 3 * h / 4 + 8;
            p[0] = square ? 250 : static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = square ? 240 : static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = bar ? 10 : static_cast<uint8_t>(((x + y) * 3) & 0xff);
            p[3] = 255;
        }
    return rgba;
}

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return rgba;
}

struct frame_deleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using frame_ptr = std::unique_ptr<AVFrame, frame_deleter>;

// Decodes one MPEG-2 picture from its elementary-stream bytes.
frame_ptr decode_picture(const uint8_t* data, size_t size)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    frame_ptr frame(av_frame_alloc());
    if (!context || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size);
    AVPacket* packet = av_packet_alloc();
    packet->data = padded.data();
    packet->size = static_cast<int>(size);
    bool got = false;
    if (avcodec_send_packet(context, packet) >= 0) {
        got = avcodec_receive_frame(context, frame.get()) >= 0;
        if (!got && avcodec_send_packet(context, nullptr) >= 0)
            got = avcodec_receive_frame(context, frame.get()) >= 0;
    }
    packet->data = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return got ? std::move(frame) : nullptr;
}

// PSNR of a decoded YUV 4:2:0 frame against contiguous planes.
double psnr(const AVFrame& decoded, const uint8_t* planes, int w, int h)
{
    double squared = 0;
    size_t count = 0;
    const uint8_t* plane = planes;
    for (int p = 0; p < 3; ++p) {
        int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                double d = double(plane[y * pw + x]) - decoded.data[p][y * decoded.linesize[p] + x];
                squared += d * d;
                ++count;
            }
        plane += static_cast<size_t>(pw) * ph;
    }
    double mse = squared / static_cast<double>(count);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Encodes the picture through a source and decodes it again.
struct round_trip {
    int bytes = 0;
    frame_ptr decoded;
    double psnr = 0;
};

round_trip encode_once(int w, int h, const std::vector<uint8_t>& rgba)
{
    FFMPEGEncoder encoder("avi", "mpeg2video", w, h);
    Qelvaroth_GrabberSource source(encoder);
    round_trip result;
    if (!source.setFrameSize(w, h) || !source.hand_over(rgba.data(), rgba.size()) || !source.convertFrame())
        return result;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4 + 4096);
    result.bytes = encoder.encodeVideo(out.data(), static_cast<int>(out.size()), source.picture_data(),
                                       source.picture_size());
    if (result.bytes > 0)
        result.decoded = decode_picture(out.data(), static_cast<size_t>(result.bytes));
    if (result.decoded)
        result.psnr = psnr(*result.decoded, source.picture_data(), w, h);
    return result;
}
}  // namespace

TEST(StreamEncoder, IntraPicturesDecodeAtTheirSizeAndQuality)
{
    struct size_case {
        int w, h;
    };
    // 256 x 256 is the grabber's default; odd and one-pixel sides encode as
    // well, and 4095 is the largest side the encoder takes.
    const size_case cases[] = {{256, 256}, {17, 9}, {1, 1}, {4095, 16}, {1280, 720}};
    for (const size_case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        round_trip r = encode_once(k.w, k.h, test_picture(k.w, k.h));
        ASSERT_GT(r.bytes, 0);
        ASSERT_TRUE(r.decoded);
        EXPECT_EQ(r.decoded->width, k.w);
        EXPECT_EQ(r.decoded->height, k.h);
        EXPECT_EQ(r.decoded->pict_type, AV_PICTURE_TYPE_I);
        EXPECT_EQ(r.decoded->format, AV_PIX_FMT_YUV420P);
        if (k.w >= 16 && k.h >= 16) {
            EXPECT_GE(r.psnr, 35.0);
        }
    }
}

TEST(StreamEncoder, RefusesSidesOutsideOneTo4095AndUnknownNames)
{
    struct bad_case {
        const char* format;
        const char* codec;
        int w, h;
    };
    const bad_case cases[] = {
        {"avi", "mpeg2video", 0, 256},  {"avi", "mpeg2video", 256, 0},      {"avi", "mpeg2video", 4096, 16},
        {"avi", "mpeg2video", 16, 4096}, {"avi", "mpeg2video", -5, 16},      {"avi", "mpeg2video", 1 << 30, 1 << 30},
        {"no-such-format", "mpeg2video", 16, 16}, {"avi", "no-such-codec", 16, 16},
    };
    for (const bad_case& k : cases) {
        SCOPED_TRACE(std::string(k.format) + " " + k.codec + " " + std::to_string(k.w) + "x" + std::to_string(k.h));
        EXPECT_THROW(FFMPEGEncoder(k.format, k.codec, k.w, k.h), qel_stream_error);
    }
}

TEST(StreamEncoder, PictureSizeGlobalHeaderAndTimeBase)
{
    FFMPEGEncoder avi("avi", "mpeg2video", 256, 256);
    EXPECT_EQ(avi.picture_size(), 98304);
    EXPECT_FALSE(avi.global_header());
    EXPECT_EQ(avi.time_base_den(), 25);
    EXPECT_TRUE(FFMPEGEncoder("mp4", "mpeg2video", 64, 64).global_header());

    Qelvaroth_GrabberSource source(avi);
    EXPECT_EQ(source.frame_duration_us(), 40000);
    ASSERT_TRUE(source.setFrameSize(256, 256));
    EXPECT_EQ(source.picture_size(), 98304);
    // A wrong-sized buffer is refused by the encoder, never read past.
    std::vector<uint8_t> out(300000);
    EXPECT_EQ(avi.encodeVideo(out.data(), static_cast<int>(out.size()), source.picture_data(), 98303), 0);
    // A packet larger than the destination is not copied.
    ASSERT_TRUE(source.convertFrame());
    EXPECT_EQ(avi.encodeVideo(out.data(), 8, source.picture_data(), source.picture_size()), 0);
}

TEST(GrabberSource, SameFrameSizeRebuildsNothingAndHandOverTakesOnlyItsSize)
{
    FFMPEGEncoder encoder("avi", "mpeg2video", 64, 32);
    Qelvaroth_GrabberSource source(encoder);
    EXPECT_FALSE(source.hand_over(solid(64, 32, 1, 2, 3).data(), 64 * 32 * 4));  // no size yet
    ASSERT_TRUE(source.setFrameSize(64, 32));
    ASSERT_TRUE(source.setFrameSize(64, 32));
    EXPECT_EQ(source.builds(), 1);
    EXPECT_FALSE(source.setFrameSize(0, 32));
    EXPECT_EQ(source.frame_width(), 0);
    ASSERT_TRUE(source.setFrameSize(64, 32));
    EXPECT_EQ(source.builds(), 2);

    bool written = false;
    const size_t sizes[] = {0, 64 * 32 * 4 - 1, 64 * 32 * 4 + 1, 128 * 64 * 4};
    for (size_t bytes : sizes)
        EXPECT_FALSE(source.hand_over(bytes, [&](uint8_t*) { written = true; })) << bytes;
    EXPECT_FALSE(written);
    EXPECT_TRUE(source.hand_over(64 * 32 * 4, [&](uint8_t* to) {
        written = true;
        std::memset(to, 0, 64 * 32 * 4);
    }));
    EXPECT_TRUE(written);
}

// The main thread hands over whole red and whole blue frames as fast as it
// can while the stream's thread converts: every converted picture is one of
// the two, never a mix (and ThreadSanitizer builds see no race).
TEST(GrabberSource, HandOverNeverMixesTwoGrabs)
{
    const int w = 128, h = 128;
    FFMPEGEncoder encoder("avi", "mpeg2video", w, h);
    Qelvaroth_GrabberSource source(encoder);
    ASSERT_TRUE(source.setFrameSize(w, h));
    const std::vector<uint8_t> red = solid(w, h, 255, 0, 0), blue = solid(w, h, 0, 0, 255);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        // Byte by byte, so a reader without the lock sees a half-written
        // frame often.
        for (int i = 0; i < 400 && !done.load(); ++i) {
            const std::vector<uint8_t>& from = (i % 2) ? blue : red;
            source.hand_over(from.size(), [&](uint8_t* to) {
                for (size_t b = 0; b < from.size(); ++b)
                    to[b] = from[b];
            });
        }
    });
    int mixed = 0, converted = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 200 && std::chrono::steady_clock::now() < give_up; ++i) {
        if (!source.convertFrame())
            continue;
        ++converted;
        const uint8_t* y = source.picture_data();
        if (y[0] != y[w * h - 1])
            ++mixed;
    }
    done.store(true);
    feeder.join();
    EXPECT_GT(converted, 0);
    EXPECT_EQ(mixed, 0);
}

namespace {
// A UDP socket bound on the test's loopback address.
struct udp_receiver {
    int fd = -1;
    int port = 0;

    explicit udp_receiver(const std::string& address, int wanted_port = 0)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(wanted_port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        timeval t{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~udp_receiver()
    {
        if (fd >= 0)
            close(fd);
    }
    // One datagram, empty after the 200 ms receive timeout.
    std::vector<uint8_t> receive()
    {
        std::vector<uint8_t> d(65536);
        ssize_t n = recv(fd, d.data(), d.size(), 0);
        d.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return d;
    }
};

// Two neighbouring free UDP ports on the address: RTP and RTCP.
bool bind_pair(const std::string& address, std::unique_ptr<udp_receiver>& rtp, std::unique_ptr<udp_receiver>& rtcp)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        rtp = std::make_unique<udp_receiver>(address);
        if (rtp->fd < 0 || rtp->port % 2 != 0 || rtp->port > 65000)
            continue;
        rtcp = std::make_unique<udp_receiver>(address, rtp->port + 1);
        if (rtcp->fd >= 0)
            return true;
    }
    return false;
}
}  // namespace

// The thread sends what was handed over as whole MPEG-2 pictures in RTP
// (payload type 32, marker on each picture's last packet) to the target, with
// RTCP sender reports carrying the canonical name on the port above, and its
// session description names the port and payload type.
TEST(StreamSender, SendsHandedOverPicturesAsRtpWithSenderReports)
{
    const std::string address = qel_test_loopback_address();
    std::unique_ptr<udp_receiver> rtp, rtcp;
    ASSERT_TRUE(bind_pair(address, rtp, rtcp));
    const int w = 64, h = 48;
    std::mutex sdp_lock;
    std::string sdp;
    qel_stream_sender::callbacks hooks;
    hooks.ready = [&](const std::string& text) {
        std::lock_guard<std::mutex> hold(sdp_lock);
        sdp = text;
    };
    qel_stream_target target{address, rtp->port, 1, std::string(150, 'c')};
    qel_stream_sender sender(w, h, target, hooks);
    // Upper half red, lower half blue.
    std::vector<uint8_t> picture = solid(w, h, 255, 0, 0);
    for (size_t i = picture.size() / 2; i < picture.size(); i += 4) {
        picture[i] = 0;
        picture[i + 2] = 255;
    }
    ASSERT_TRUE(sender.hand_over(picture.size(), [&](uint8_t* to) { std::memcpy(to, picture.data(), picture.size()); }));
    EXPECT_FALSE(sender.hand_over(picture.size() + 4, [](uint8_t*) {}));

    // Collect one whole picture (after the first marker) and a sender report.
    std::vector<uint8_t> stream;
    bool started = false, whole = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!whole && std::chrono::steady_clock::now() < give_up) {
        std::vector<uint8_t> d = rtp->receive();
        if (d.size() < 16)
            continue;
        EXPECT_EQ(d[0] >> 6, 2);
        EXPECT_EQ(d[1] & 0x7f, 32);
        bool marker = (d[1] & 0x80) != 0;
        if (started)
            stream.insert(stream.end(), d.begin() + 16, d.end());  // RTP header + MPEG video header
        if (marker) {
            whole = started;
            started = true;
        }
    }
    ASSERT_TRUE(whole);
    frame_ptr decoded = decode_picture(stream.data(), stream.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, w);
    EXPECT_EQ(decoded->height, h);
    EXPECT_EQ(decoded->pict_type, AV_PICTURE_TYPE_I);
    // Red has a high V, blue a high U (each within a few steps).
    const AVFrame& f = *decoded;
    EXPECT_GT(f.data[2][2 * f.linesize[2] + 4], 200);
    EXPECT_GT(f.data[1][(h / 2 - 3) * f.linesize[1] + 4], 200);

    bool report = false;
    while (!report && std::chrono::steady_clock::now() < give_up) {
        std::vector<uint8_t> d = rtcp->receive();
        if (d.size() >= 8 && d[1] == 200) {
            report = true;
            std::string text(d.begin(), d.end());
            // The canonical name is cut to 100 bytes.
            EXPECT_NE(text.find(std::string(100, 'c')), std::string::npos);
            EXPECT_EQ(text.find(std::string(101, 'c')), std::string::npos);
        }
    }
    EXPECT_TRUE(report);
    std::lock_guard<std::mutex> hold(sdp_lock);
    EXPECT_NE(sdp.find("m=video " + std::to_string(rtp->port) + " RTP/AVP 32"), std::string::npos) << sdp;
    EXPECT_FALSE(sender.failed());
}

// A target the system cannot send to ends that stream once, with a reason,
// and leaves the caller running; the sender's end still joins at once.
TEST(StreamSender, AFailedStreamReportsOnceAndEnds)
{
    std::atomic<int> failures{0};
    qel_stream_sender::callbacks hooks;
    hooks.failed = [&](const std::string& reason) {
        EXPECT_FALSE(reason.empty());
        failures.fetch_add(1);
    };
    // Port 65535 leaves no port for RTCP above it.
    qel_stream_target target{qel_test_loopback_address(), 65535, 1, "x"};
    qel_stream_sender sender(16, 16, target, hooks);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sender.failed() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sender.failed());
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(sender.frames_sent(), 0);
}

// The main thread hands frames over while the thread encodes and sends
// them: pictures keep going out (and ThreadSanitizer builds see no race
// between the hand-over, the conversion and the sending).
TEST(StreamSender, KeepsSendingWhileFramesAreHandedOver)
{
    const std::string address = qel_test_loopback_address();
    std::unique_ptr<udp_receiver> rtp, rtcp;
    ASSERT_TRUE(bind_pair(address, rtp, rtcp));
    std::atomic<int64_t> last_sent{-1};
    qel_stream_sender::callbacks hooks;
    hooks.sent = [&](int64_t frame, std::chrono::steady_clock::time_point) { last_sent.store(frame); };
    qel_stream_sender sender(96, 64, qel_stream_target{address, rtp->port, 1, "h"}, hooks);
    const std::vector<uint8_t> red = solid(96, 64, 255, 0, 0), blue = solid(96, 64, 0, 0, 255);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int handed = 0;
    while (sender.frames_sent() < 5 && std::chrono::steady_clock::now() < give_up) {
        const std::vector<uint8_t>& from = (handed++ % 2) ? blue : red;
        EXPECT_TRUE(sender.hand_over(from.size(), [&](uint8_t* to) { std::memcpy(to, from.data(), from.size()); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GE(sender.frames_sent(), 5);
    EXPECT_GE(last_sent.load(), 4);
    EXPECT_FALSE(sender.failed());
}

namespace {
// The inodes of this process's open sockets.
std::set<std::string> own_socket_inodes()
{
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The local IPv4 address of each UDP socket whose inode is in `inodes`, as
// /proc/net/udp lists them.
std::vector<in_addr> udp_local_addresses(const std::set<std::string>& inodes)
{
    std::vector<in_addr> found;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (inodes.count(inode) == 0)
            continue;
        in_addr a{};
        // The address in hex as the kernel holds it, in network byte order.
        a.s_addr = static_cast<in_addr_t>(std::stoul(local.substr(0, local.find(':')), nullptr, 16));
        found.push_back(a);
    }
    return found;
}
}  // namespace

// The stream's RTP and RTCP sockets are bound to the address the stream
// leaves from, a loopback one for a loopback receiver, never to every
// address: nothing reads them, so nothing from elsewhere may queue there.
TEST(StreamSender, ItsSocketsTakeOnlyTheAddressTheStreamLeavesFrom)
{
    const std::string address = qel_test_loopback_address();
    std::unique_ptr<udp_receiver> rtp, rtcp;
    ASSERT_TRUE(bind_pair(address, rtp, rtcp));
    const std::set<std::string> before = own_socket_inodes();
    std::atomic<bool> ready{false};
    qel_stream_sender::callbacks hooks;
    hooks.ready = [&](const std::string&) { ready.store(true); };
    qel_stream_sender sender(32, 32, qel_stream_target{address, rtp->port, 1, "h"}, hooks);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready.load() && !sender.failed() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ready.load());

    std::set<std::string> opened;
    for (const std::string& inode : own_socket_inodes())
        if (before.count(inode) == 0)
            opened.insert(inode);
    const std::vector<in_addr> bound = udp_local_addresses(opened);
    EXPECT_EQ(bound.size(), 2u);  // RTP and RTCP
    for (const in_addr& a : bound) {
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &a, text, sizeof text);
        EXPECT_EQ(ntohl(a.s_addr) >> 24, 127u) << text;
    }
    EXPECT_FALSE(sender.failed());
}

namespace {
// Runs `body` in a child process inside a network namespace of its own that
// holds only the loopback, up, with the routes `routes` adds; what body
// returns ("" when all was well) comes back. nullopt, with the reason in
// *why, when this machine lets no such namespace be made. The child is a
// fork: gtest's checks are the parent's, so body says what went wrong.
std::optional<std::string> in_own_network(const std::function<void()>& routes,
                                          const std::function<std::string()>& body, std::string* why)
{
    int out[2];
    if (pipe(out) != 0) {
        *why = "no pipe";
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        auto say = [&](const std::string& text) {
            (void)!write(out[1], text.data(), text.size());
            close(out[1]);
        };
        const int as_root = geteuid() == 0 ? CLONE_NEWNET : 0;
        if (unshare(as_root ? as_root : CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            say(std::string("unshare: ") + std::strerror(errno));
            _exit(3);
        }
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
        ioctl(fd, SIOCGIFFLAGS, &lo);
        lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &lo) != 0) {
            say(std::string("the loopback does not come up: ") + std::strerror(errno));
            _exit(3);
        }
        close(fd);
        routes();
        say(body());
        _exit(0);
    }
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        *why = "no fork";
        return std::nullopt;
    }
    std::string said;
    char buf[512];
    pollfd p{out[0], POLLIN, 0};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30 * qel_test_time_scale());
    while (std::chrono::steady_clock::now() < give_up && poll(&p, 1, 100) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "the child did not end: " + said;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        *why = said;
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally: " + said;
    return said;
}

// A route for 224.0.0.0/4 over the loopback, as a machine with no network
// but its loopback may route its multicast.
void route_groups_over_loopback()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    rtentry r{};
    auto set = [](sockaddr& s, const char* text) {
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
    };
    set(r.rt_dst, "224.0.0.0");
    set(r.rt_genmask, "240.0.0.0");
    r.rt_flags = RTF_UP;
    char device[] = "lo";
    r.rt_dev = device;
    ioctl(fd, SIOCADDRT, &r);
    close(fd);
}
}  // namespace

// Where the route to the destination picks no source address (a group routed
// over the loopback), the sockets take the address of the interface the route
// names, and the stream reaches a receiver there; where no route leads, the
// stream ends at once with a report that says so, having bound nothing to
// every address. Each case runs in a network namespace of its own, so
// nothing is sent beyond this process's loopback.
TEST(StreamSender, ItsSocketsTakeTheRoutesInterfaceOrItSaysWhyItCannotSend)
{
    const char* group = "239.255.42.42";
    const int port = 5004;
    // In the namespace: the stream to the group, what its sockets are bound
    // to, whether a receiver on the loopback hears it and how it ended.
    auto stream_to_group = [&]() -> std::string {
        udp_receiver listener(group, port);
        ip_mreq join{};
        inet_pton(AF_INET, group, &join.imr_multiaddr);
        inet_pton(AF_INET, "127.0.0.1", &join.imr_interface);
        const bool joined = setsockopt(listener.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0;
        const std::set<std::string> before = own_socket_inodes();
        std::atomic<bool> ready{false};
        std::mutex lock;
        std::string failure;
        qel_stream_sender::callbacks hooks;
        hooks.ready = [&](const std::string&) { ready.store(true); };
        hooks.failed = [&](const std::string& reason) {
            std::lock_guard<std::mutex> hold(lock);
            failure = reason;
        };
        qel_stream_sender sender(32, 32, qel_stream_target{group, port, 1, "h"}, hooks);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10 * qel_test_time_scale());
        while (!ready.load() && !sender.failed() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string bound;
        std::set<std::string> opened;
        for (const std::string& inode : own_socket_inodes())
            if (before.count(inode) == 0)
                opened.insert(inode);
        for (const in_addr& a : udp_local_addresses(opened)) {
            char text[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &a, text, sizeof text);
            bound += std::string(bound.empty() ? "" : " ") + text;
        }
        bool heard = false;
        while (joined && ready.load() && !heard && std::chrono::steady_clock::now() < give_up)
            heard = listener.receive().size() > 12;
        std::lock_guard<std::mutex> hold(lock);
        return "bound [" + bound + "] heard " + (heard ? "yes" : "no") + " failed [" + failure + "]";
    };
    struct row {
        const char* name;
        std::function<void()> routes;
        std::string expected;
    };
    const row rows[] = {
        {"a group routed over the loopback", route_groups_over_loopback,
         "bound [127.0.0.1 127.0.0.1] heard yes failed []"},
        {"no route to the group", [] {},
         "bound [] heard no failed [no address of this machine leads to 239.255.42.42 (no route, or its "
         "interface has no IPv4 address); nothing is sent]"},
    };
    for (const row& r : rows) {
        std::string why;
        const std::optional<std::string> said = in_own_network(r.routes, stream_to_group, &why);
        if (!said)
            GTEST_SKIP() << "no network namespace of our own here: " << why;
        EXPECT_EQ(*said, r.expected) << r.name;
    }
}
