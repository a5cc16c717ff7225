// The network grabber in the real program, seen from outside: a keystone
// file (the start showfile's member) with a 256 x 256 network grabber over
// the whole output of the red-above-blue movie, the stream and the RTSP
// responder on the test's loopback address. tshark sees RTP payload type 32
// and RTCP sender reports with the host name; the description DESCRIBE
// answers names the port, the address and TTL; ffprobe and ffmpeg, reading
// that description as a file, find a 256 x 256 MPEG-2 stream of intra
// pictures at 25 per second that shows red above blue.
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_program.h"
#include "support/qel_test_rtsp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {
std::string pivot(double x, double y)
{
    return "<Pivot scale=\"1\" transX=\"" + std::to_string(x) + "\" transY=\"" + std::to_string(y) +
           "\" transZ=\"0\"/>";
}

std::string keystone_pivot(double u, double v, double x, double y)
{
    return "<Keystone2Pivot u_coord=\"" + std::to_string(u) + "\" v_coord=\"" + std::to_string(v) +
           "\"><color r=\"1\" g=\"1\" b=\"1\" a=\"1\"/>" + pivot(x, y) + "</Keystone2Pivot>";
}

// A 2 x 2 element at (px, py) whose corners lie hx, hy away; with the
// settings dialog's corners (pivot 1 lower left, pivot 2 upper right) a
// grabber's rows come top row first.
std::string element(int type, double px, double py, double hx, double hy, bool dialog_corners = false)
{
    const double s = dialog_corners ? -1.0 : 1.0;
    return "<Keystone2Element iprecision=\"3\" inumpivots=\"2\" type=\"" + std::to_string(type) + "\">" +
           pivot(px, py) + keystone_pivot(0, 0, -hx, -s * hy) + keystone_pivot(0, 1, -hx, s * hy) +
           keystone_pivot(1, 0, hx, -s * hy) + keystone_pivot(1, 1, hx, s * hy) + "</Keystone2Element>";
}

// An even UDP port whose neighbour above is free as well, on the address.
int free_port_pair(const std::string& address)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const qel_test_endpoint e = qel_test_free_port(true);
        if (e.port == 0 || e.port % 2 || e.port > 65000)
            continue;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(e.port + 1));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        const bool free_above = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (free_above)
            return e.port;
    }
    return 0;
}

std::string run(const std::string& command)
{
    return qel_run_capture(command);
}
}  // namespace

TEST(NetworkGrabberProgram, AKeystoneFileGrabberStreamsItsRegionToReceiversOutside)
{
    const fs::path movie = qel_test_movie("split_v.mkv");
    ASSERT_FALSE(movie.empty());
    const std::string address = qel_test_loopback_address();
    const int rtp_port = free_port_pair(address);
    const int rtsp_port = qel_test_free_port(false).port;
    ASSERT_NE(rtp_port, 0);
    ASSERT_NE(rtsp_port, 0);

    qel_test_program p;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    const fs::path keystone = p.dir() / "stream.qelkeystone2";
    qel_write_text_file(keystone, "<QelvarothKeystone2File Version=\"1918\">" + element(0, 0.5, 0.5, 0.5, 0.5) +
                                      "<Keystone2Grabber_IPSink grabsize_x=\"256\" grabsize_y=\"256\">" +
                                      element(10, 0.5, 0.5, 0.5, 0.5, true) +
                                      "</Keystone2Grabber_IPSink></QelvarothKeystone2File>");
    const fs::path show = p.dir() / "start.qelshowfile";
    qel_write_text_file(show, "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" preloadfile=\"\" "
                              "playlistfile=\"\" keystonefile=\"" +
                                  keystone.string() +
                                  "\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/></qel_showfile>");
    auto settings = qel_test_program::output_window_settings();
    settings.push_back({"/windows/out/", "sizeX", "640"});
    settings.push_back({"/windows/out/", "sizeY", "480"});
    settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    // The addresses first: the stream never goes to the multicast group.
    settings.push_back({"/io/rtp/", "destination", address});
    settings.push_back({"/io/rtp/", "rtsp_address", address});
    settings.push_back({"/io/rtp/", "base_port", std::to_string(rtp_port)});
    settings.push_back({"/io/rtp/", "rtsp_port", std::to_string(rtsp_port)});
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();

    // The description the responder gives is the one a receiver reads.
    const std::string describe = "DESCRIBE rtsp://" + address + ":" + std::to_string(rtsp_port) +
                                 "/qelstream_1 RTSP/1.0\\r\\nCSeq: 2\\r\\n\\r\\n";
    std::string answer;
    const bool described = p.wait_for(
        [&] {
            answer = qel_rtsp_client_run(address, rtsp_port, {"talk", describe}, ms(5000));
            if (answer.find("RTSP/1.0 200") == std::string::npos)
                std::this_thread::sleep_for(ms(250));
            return answer.find("RTSP/1.0 200") != std::string::npos;
        },
        ms(30000));
    ASSERT_TRUE(described) << answer << p.output();
    const size_t body = answer.find("v=0");
    ASSERT_NE(body, std::string::npos) << answer;
    std::string sdp = answer.substr(body);
    sdp = sdp.substr(0, sdp.find("=== "));
    EXPECT_NE(sdp.find("m=video " + std::to_string(rtp_port) + " RTP/AVP 32"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("c=IN IP4 " + address + "/7"), std::string::npos) << sdp;
    const fs::path sdp_file = p.dir() / "qelstream_1.sdp";
    std::ofstream(sdp_file, std::ios::binary) << sdp;

    // On the wire: payload type 32 to the port, sender reports with the host
    // name above it.
    const std::string ports = std::to_string(rtp_port) + " or port " + std::to_string(rtp_port + 1);
    const std::string wire = run("timeout 30 tshark -i lo -a duration:7 -f 'udp and host " + address + " and (port " +
                                 ports + ")' -d udp.port==" + std::to_string(rtp_port) + ",rtp -d udp.port==" +
                                 std::to_string(rtp_port + 1) +
                                 ",rtcp -T fields -e udp.dstport -e rtp.p_type -e rtcp.pt -e rtcp.sdes.text "
                                 "2>/dev/null | sort -u");
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    EXPECT_NE(wire.find(std::to_string(rtp_port) + "\t32\t"), std::string::npos) << wire;
    EXPECT_NE(wire.find("200"), std::string::npos) << wire;
    EXPECT_NE(wire.find(std::string(host)), std::string::npos) << wire;

    const std::string probe_in = "-protocol_whitelist file,udp,rtp -i " + sdp_file.string();
    const std::string stream =
        run("timeout 30 ffprobe -v error -protocol_whitelist file,udp,rtp -show_entries "
            "stream=codec_name,width,height,pix_fmt,avg_frame_rate -of default=nw=1 " +
            sdp_file.string() + " 2>&1");
    EXPECT_NE(stream.find("codec_name=mpeg2video"), std::string::npos) << stream;
    EXPECT_NE(stream.find("width=256"), std::string::npos) << stream;
    EXPECT_NE(stream.find("height=256"), std::string::npos) << stream;
    EXPECT_NE(stream.find("pix_fmt=yuv420p"), std::string::npos) << stream;
    EXPECT_NE(stream.find("avg_frame_rate=25/1"), std::string::npos) << stream;

    const std::string types = run("timeout 30 ffprobe -v error -protocol_whitelist file,udp,rtp -read_intervals "
                                  "%+#10 -show_entries frame=pict_type -of default=nw=1 " +
                                  sdp_file.string() + " 2>/dev/null | grep pict_type | sort -u");
    EXPECT_EQ(types, "pict_type=I\n") << types;

    // As an RTSP client ffprobe is told the same stream (it tries unicast
    // and TCP first, which the responder refuses, then multicast).
    const std::string over_rtsp = run("timeout 40 ffprobe -v error -show_entries stream=codec_name,width,height "
                                      "-of default=nw=1 rtsp://" + address + ":" + std::to_string(rtsp_port) +
                                      "/qelstream_1 2>&1");
    EXPECT_NE(over_rtsp.find("codec_name=mpeg2video"), std::string::npos) << over_rtsp;
    EXPECT_NE(over_rtsp.find("width=256"), std::string::npos) << over_rtsp;

    const fs::path raw = p.dir() / "frame.rgb";
    run("timeout 30 ffmpeg -v error " + probe_in + " -frames:v 1 -f rawvideo -pix_fmt rgb24 - > " + raw.string() +
        " 2>/dev/null");
    std::ifstream in(raw, std::ios::binary);
    std::string rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rgb.size(), 256u * 256u * 3u);
    auto near = [](unsigned char v, int want) { return std::abs(int(v) - want) <= 16; };
    for (int y : {32, 96}) {
        const unsigned char* px = reinterpret_cast<const unsigned char*>(&rgb[(y * 256 + 128) * 3]);
        EXPECT_TRUE(near(px[0], 255) && near(px[1], 0) && near(px[2], 0))
            << "row " << y << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
    for (int y : {160, 224}) {
        const unsigned char* px = reinterpret_cast<const unsigned char*>(&rgb[(y * 256 + 128) * 3]);
        EXPECT_TRUE(near(px[0], 0) && near(px[1], 0) && near(px[2], 255))
            << "row " << y << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
