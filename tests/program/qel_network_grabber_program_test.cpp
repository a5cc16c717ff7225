// The network grabber in the real program, seen from outside: a keystone
// file (the start showfile's member) with a 256 x 256 network grabber over
// the whole output of the red-above-blue movie, the stream and the RTSP
// responder on the test's loopback address. tshark sees RTP payload type 32
// and RTCP sender reports with the host name; the description DESCRIBE
// answers names the port, the address and TTL; ffprobe and ffmpeg, reading
// that description as a file, find a 256 x 256 MPEG-2 stream of intra
// pictures at 25 per second that shows red above blue.
#include "program/qel_keystone_gui.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_osc.h"
#include "support/qel_test_program.h"
#include "support/qel_test_rtsp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The "/io/rtp" keys for a stream on the test's address (addresses first:
// nothing goes to the multicast group).
void add_stream_settings(std::vector<qel_test_program::setting>& settings, const std::string& address, int rtp_port,
                         int rtsp_port)
{
    settings.push_back({"/io/rtp/", "destination", address});
    settings.push_back({"/io/rtp/", "rtsp_address", address});
    settings.push_back({"/io/rtp/", "base_port", std::to_string(rtp_port)});
    settings.push_back({"/io/rtp/", "rtsp_port", std::to_string(rtsp_port)});
}

// xdotool key names that type the text.
std::vector<std::string> typed(const std::string& text)
{
    std::vector<std::string> keys;
    for (char c : text) {
        switch (c) {
        case '.': keys.push_back("period"); break;
        case '/': keys.push_back("slash"); break;
        case '_': keys.push_back("underscore"); break;
        case '-': keys.push_back("minus"); break;
        default: keys.push_back(std::string(1, c)); break;
        }
    }
    return keys;
}

// The body of a DESCRIBE answer for the stream, empty until it is live.
std::string described(const std::string& address, int rtsp_port, const std::string& name)
{
    const std::string answer =
        qel_rtsp_client_run(address, rtsp_port,
                            {"talk", "DESCRIBE rtsp://" + address + ":" + std::to_string(rtsp_port) + "/" + name +
                                         " RTSP/1.0\\r\\nCSeq: 2\\r\\n\\r\\n"},
                            ms(5000));
    if (answer.find("RTSP/1.0 200") == std::string::npos)
        return "";
    const size_t body = answer.find("v=0");
    return body == std::string::npos ? "" : answer.substr(body, answer.find("=== ", body) - body);
}

// Starts the mixing probe on the red-above-blue movie with a start showfile
// whose keystone file holds a 256 x 256 network grabber over the whole
// output, streaming on the test's address and ports of its own, which it
// gives back.
void start_streaming(qel_test_program& p, std::string& address, int& rtp_port, int& rtsp_port)
{
    const fs::path movie = qel_test_movie("split_v.mkv");
    ASSERT_FALSE(movie.empty());
    address = qel_test_loopback_address();
    rtp_port = free_port_pair(address);
    rtsp_port = qel_test_free_port(false).port;
    ASSERT_NE(rtp_port, 0);
    ASSERT_NE(rtsp_port, 0);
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
    add_stream_settings(settings, address, rtp_port, rtsp_port);
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
}

// The URL of the stream line the README gives a user ("    ffplay
// rtsp://<address>:9000/qelstream_1"), with this test's address and port put
// in for its own; empty when the README has no such line.
std::string readme_stream_url(const std::string& address, int rtsp_port)
{
    const std::string readme = qel_read_text_file(fs::path(QEL_SOURCE_DIR) / "README.md");
    const std::string lead = "\n    ffplay ";
    const size_t at = readme.find(lead);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + lead.size();
    std::string url = readme.substr(begin, readme.find('\n', begin) - begin);
    const std::string host = "<address>", port = ":9000/";
    const size_t h = url.find(host);
    const size_t p = url.find(port);
    if (h == std::string::npos || p == std::string::npos)
        return "";
    url.replace(p, port.size(), ":" + std::to_string(rtsp_port) + "/");
    url.replace(h, host.size(), address);
    return url;
}

// One decoded picture of the stream the description names, as RGB rows.
std::string one_frame(const fs::path& sdp_file, const fs::path& raw)
{
    run("timeout 30 ffmpeg -v error -protocol_whitelist file,udp,rtp -i " + sdp_file.string() +
        " -frames:v 1 -f rawvideo -pix_fmt rgb24 - > " + raw.string() + " 2>/dev/null");
    std::ifstream in(raw, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(NetworkGrabberProgram, AKeystoneFileGrabberStreamsItsRegionToReceiversOutside)
{
    qel_test_program p;
    std::string address;
    int rtp_port = 0, rtsp_port = 0;
    ASSERT_NO_FATAL_FAILURE(start_streaming(p, address, rtp_port, rtsp_port));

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

    // The README's stream line, as a user pastes it but for this test's
    // address and port: ffprobe, an RTSP client as ffplay is, is told the
    // same stream (it tries unicast and TCP first, which the responder
    // refuses, then multicast).
    const std::string readme_url = readme_stream_url(address, rtsp_port);
    ASSERT_FALSE(readme_url.empty()) << "the README gives no line \"ffplay rtsp://<address>:9000/...\"";
    const std::string over_rtsp = run("timeout 40 ffprobe -v error -show_entries stream=codec_name,width,height "
                                      "-of default=nw=1 " + readme_url + " 2>&1");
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

namespace {
// The mixing probe on the red-above-blue movie, streaming on the test's
// address and ports of its own, which it gives back; OSC on `ports`. The
// keystone tab shows.
void start_for_new_user(qel_test_program& p, const qel_test_osc_ports& ports, std::string& address, int& rtp_port,
                        int& rtsp_port)
{
    const fs::path movie = qel_test_movie("split_v.mkv");
    ASSERT_FALSE(movie.empty());
    address = qel_test_loopback_address();
    rtp_port = free_port_pair(address);
    rtsp_port = qel_test_free_port(false).port;
    ASSERT_NE(rtp_port, 0);
    ASSERT_NE(rtsp_port, 0);
    ASSERT_TRUE(ports.ok());
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    p.add_env("QEL_PROBE_STATUS=1");
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.push_back({"/windows/out/", "sizeX", "640"});
    settings.push_back({"/windows/out/", "sizeY", "480"});
    add_stream_settings(settings, address, rtp_port, rtsp_port);
    p.write_config(settings);
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.wait_for_viewable(qel_main_window_title, ms(60000))) << p.output();
    ASSERT_TRUE(p.wait_for_output("mix probe: placed 1", ms(60000))) << p.output();
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
}

// "Network Grabber", "Create Element", then in "Network Grabber Settings"
// the corner and extent typed (none: the dialog's own values), OK.
void create_network_grabber(qel_test_program& p, const std::vector<std::string>& corner_and_extent)
{
    int ox = 0, oy = 0;
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_page_origin(p, 0, ox, oy); }, ms(30000))) << p.output();
    // The kind list on the page's first row, "Create Element" below it; the
    // open list shows its rows below itself, "Network Grabber" fourth.
    const int u = 17;
    const std::string list = std::to_string(ox + 2 * u) + " " + std::to_string(oy + u / 2);
    const std::string network_row = std::to_string(ox + 2 * u) + " " + std::to_string(oy + u / 2 + 4 * u);
    const std::string create = std::to_string(ox + 2 * u) + " " + std::to_string(oy + u / 2 + 21 * u / 20);
    const std::string title = "Network Grabber Settings";
    ASSERT_TRUE(qel_xdo(p, "mousemove " + list + " sleep 0.3 click 1 sleep 0.5 mousemove " + network_row +
                               " sleep 0.3 click 1 sleep 0.5 mousemove " + create + " sleep 0.3 click 1"));
    ASSERT_TRUE(p.wait_for_viewable(title, ms(30000))) << p.output();
    // Width and height first (256 each), then the corner and the extent;
    // OK follows them.
    std::vector<std::string> keys = {"Tab", "Tab"};
    for (size_t field = 0; field < 4; ++field) {
        if (field < corner_and_extent.size()) {
            keys.push_back("ctrl+a");
            for (const std::string& k : typed(corner_and_extent[field]))
                keys.push_back(k);
        }
        keys.push_back("Tab");
    }
    keys.push_back("Return");
    ASSERT_TRUE(p.send_keys(title, keys, [&] { return !p.window_viewable(title); }, ms(30000))) << p.output();
}
}  // namespace

// As a new user: "Network Grabber", "Create Element", then in "Network
// Grabber Settings" corner 0.1, 0.4 and extent 0.25, 0.2 (across the middle
// of the red-above-blue output), OK. The grabber, selected, shows its
// "Network" page; "Make SDP file" with a path typed into the save dialog
// writes the description, and the stream it names is red above blue.
TEST(NetworkGrabberProgram, ANewUsersGrabberStreamsAndMakesItsSdpFile)
{
    qel_test_osc_ports ports;
    qel_test_program p;
    std::string address;
    int rtp_port = 0, rtsp_port = 0;
    ASSERT_NO_FATAL_FAILURE(start_for_new_user(p, ports, address, rtp_port, rtsp_port));
    ASSERT_NO_FATAL_FAILURE(create_network_grabber(p, {"0.1", "0.4", "0.25", "0.2"}));
    const int u = 17;

    std::string sdp;
    ASSERT_TRUE(p.wait_for(
        [&] {
            sdp = described(address, rtsp_port, "qelstream_1");
            return !sdp.empty();
        },
        ms(30000)))
        << p.output();

    // A band over the whole editor view picks the grabber over the warp
    // element; its "Network" page is the notebook's fourth tab.
    ASSERT_TRUE(qel_keystone_band_grabber_and_show_its_page(p)) << "the Network tab did not become current\n"
                                                               << p.output();
    int px = 0, py = 0;
    ASSERT_TRUE(qel_keystone_page_origin(p, 3, px, py));
    // "Make SDP file": the first button, 0.5 units in, 1.05 below the top.
    const std::string make_sdp = std::to_string(px + static_cast<int>(6.5 * u)) + " " +
                                 std::to_string(py + static_cast<int>(1.05 * u));
    const std::string save_title = "Save Session SDP File";
    const bool asked = p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + make_sdp + " sleep 0.3 click 1");
            return p.wait_for_viewable(save_title, ms(3000));
        },
        ms(30000));
    ASSERT_TRUE(asked) << p.output();
    const fs::path sdp_file = p.dir() / "typed.sdp";
    std::vector<std::string> path_keys = {"ctrl+a"};
    for (const std::string& k : typed(sdp_file.string()))
        path_keys.push_back(k);
    path_keys.push_back("Return");
    ASSERT_TRUE(p.send_keys(save_title, path_keys, [&] { return fs::exists(sdp_file); }, ms(30000)))
        << p.output();
    std::ifstream in(sdp_file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("m=video " + std::to_string(rtp_port) + " RTP/AVP 32"), std::string::npos) << written;
    EXPECT_NE(written.find("c=IN IP4 " + address + "/7"), std::string::npos) << written;

    // The README's line that plays the saved file, for the file saved here,
    // with ffprobe in ffplay's place (the same options): it finds the stream.
    const std::string readme = qel_read_text_file(fs::path(QEL_SOURCE_DIR) / "README.md");
    const std::string lead = "\n    ffplay -protocol_whitelist ";
    const size_t line_at = readme.find(lead);
    ASSERT_NE(line_at, std::string::npos) << "the README gives no line that plays the SDP file";
    std::string play_line = readme.substr(line_at + 11, readme.find('\n', line_at + 1) - line_at - 11);
    const std::string suggested = "qelstream_1.sdp";
    const size_t named_at = play_line.find(suggested);
    ASSERT_NE(named_at, std::string::npos) << play_line;
    play_line.replace(named_at, suggested.size(), sdp_file.string());
    const std::string probed = run("timeout 30 ffprobe -v error -show_entries stream=codec_name,width,height -of "
                                   "default=nw=1 " + play_line + " 2>&1");
    EXPECT_NE(probed.find("codec_name=mpeg2video"), std::string::npos) << play_line << "\n" << probed;

    // A name typed as it comes, over the suggested one whose stem the dialog
    // selects ("qelstream_1" of "qelstream_1.sdp"), ".sdp" and all: the
    // file is the one typed.
    ASSERT_TRUE(p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + make_sdp + " sleep 0.3 click 1");
            return p.wait_for_viewable(save_title, ms(3000));
        },
        ms(30000)))
        << p.output();
    const fs::path named = p.dir() / "named.sdp", doubled = p.dir() / "named.sdp.sdp";
    std::vector<std::string> name_keys = typed(named.string());
    name_keys.push_back("Return");
    ASSERT_TRUE(p.send_keys(save_title, name_keys, [&] { return fs::exists(named) || fs::exists(doubled); },
                            ms(30000)))
        << p.output();
    EXPECT_TRUE(fs::exists(named));
    EXPECT_FALSE(fs::exists(doubled));

    const std::string rgb = one_frame(sdp_file, p.dir() / "frame.rgb");
    ASSERT_EQ(rgb.size(), 256u * 256u * 3u);
    auto near = [](unsigned char v, int want) { return std::abs(int(v) - want) <= 16; };
    const auto* upper = reinterpret_cast<const unsigned char*>(&rgb[(64 * 256 + 128) * 3]);
    const auto* lower = reinterpret_cast<const unsigned char*>(&rgb[(192 * 256 + 128) * 3]);
    EXPECT_TRUE(near(upper[0], 255) && near(upper[1], 0) && near(upper[2], 0))
        << int(upper[0]) << " " << int(upper[1]) << " " << int(upper[2]);
    EXPECT_TRUE(near(lower[0], 0) && near(lower[1], 0) && near(lower[2], 255))
        << int(lower[0]) << " " << int(lower[1]) << " " << int(lower[2]);

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

namespace {
// The left edge (x) and middle (y) of a network grabber's handle in the
// keystone view: a solid light-grey square, 11 pixels and more, with the
// grabber's dark red delete button right beside its left edge (a warp
// element's handle has its delete button inside its corner).
bool find_grabber_handle(qel_test_program& p, int& x, int& y)
{
    const qel_keystone_view v = qel_keystone_take_view(p);
    if (!v.ok())
        return false;
    auto dark_red = [&](int px, int py) {
        return v.shot.channel(px, py, 0) > 100 && v.shot.channel(px, py, 0) < 160 && v.shot.channel(px, py, 1) < 20 &&
               v.shot.channel(px, py, 2) < 20;
    };
    for (int cy = 8; cy < v.bottom(); ++cy)
        for (int cx = 8; cx < v.right(); ++cx) {
            if (!dark_red(cx - 3, cy) || v.grey(cx - 1, cy) || !v.grey(cx, cy))
                continue;
            bool solid = true;
            for (int dy = -5; dy <= 5 && solid; ++dy)
                for (int dx = 0; dx <= 10 && solid; ++dx)
                    solid = v.grey(cx + dx, cy + dy);
            if (solid) {
                x = v.x + cx;
                y = v.y + cy;
                return true;
            }
        }
    return false;
}

// The text the status line shows now, as the probe last printed it.
std::string status_line(const qel_test_program& p)
{
    const std::string out = p.output();
    const std::string lead = "mix probe: status ";
    const size_t at = out.rfind(lead);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + lead.size();
    return out.substr(begin, out.find('\n', begin) - begin);
}
}  // namespace

// As a new user: "Network Grabber", "Create Element", OK. Resting the
// pointer on the grabber's handle shows the stream's URL on the status
// line, without a double click first; the grabber's name, shown beside the
// handle while the pointer is on it, leaves the handle clear.
TEST(NetworkGrabberProgram, ANewGrabbersHandleShowsItsUrlOnTheStatusLine)
{
    qel_test_osc_ports ports;
    qel_test_program p;
    std::string address;
    int rtp_port = 0, rtsp_port = 0;
    ASSERT_NO_FATAL_FAILURE(start_for_new_user(p, ports, address, rtp_port, rtsp_port));
    ASSERT_NO_FATAL_FAILURE(create_network_grabber(p, {}));
    ASSERT_TRUE(p.wait_for([&] { return !described(address, rtsp_port, "qelstream_1").empty(); }, ms(30000)))
        << p.output();
    // The grabber's handle: a solid light-grey square with its dark red
    // delete button just left of it.
    int hx = 0, hy = 0;
    ASSERT_TRUE(p.wait_for([&] { return find_grabber_handle(p, hx, hy); }, ms(30000)));
    const std::string url = "rtsp://" + address + ":" + std::to_string(rtsp_port) + "/qelstream_1";
    // Two moves: the first may reach the canvas only as an enter event.
    const bool shown = p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + std::to_string(hx + 3) + " " + std::to_string(hy) + " sleep 0.2 mousemove " +
                           std::to_string(hx + 6) + " " + std::to_string(hy + 1));
            return p.wait_for([&] { return status_line(p) == "[ " + url + " ]"; }, ms(2000));
        },
        ms(30000));
    EXPECT_TRUE(shown) << "the status line shows \"" << status_line(p) << "\"";

    // With the pointer on the handle the grabber's name shows beside it, in
    // its dark red box, in letters of the interface's near-white text, and
    // leaves the whole handle to be seen and pointed at.
    int box = 0, covered = 0, lettered = 0;
    const bool named = p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + std::to_string(hx + 5) + " " + std::to_string(hy + 1) + " sleep 0.2");
            const qel_keystone_view v = qel_keystone_take_view(p);
            const int cx = hx - v.x, cy = hy - v.y;
            box = covered = lettered = 0;
            for (int dx = 14; dx < 120; ++dx)
                box += v.shot.channel(cx + dx, cy, 0) > 100 && v.shot.channel(cx + dx, cy, 1) < 20 ? 1 : 0;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = 14; dx < 120; ++dx) {
                    bool text = true;
                    for (int c = 0; c < 3; ++c)
                        text = text && std::abs(v.shot.channel(cx + dx, cy + dy, c) - 242) <= 10;
                    lettered += text ? 1 : 0;
                }
            for (int dy = -5; dy <= 5; ++dy)
                for (int dx = 0; dx <= 10; ++dx)
                    covered += v.grey(cx + dx, cy + dy) ? 0 : 1;
            return box > 50 && lettered > 60;
        },
        ms(30000));
    EXPECT_TRUE(named) << box << " pixels of the name's box, " << lettered << " of its letters";
    EXPECT_EQ(covered, 0) << "pixels of the handle covered";
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

namespace {
// start_streaming, then waits until the responder describes the stream.
void start_described_stream(qel_test_program& p, std::string& address, int& rtp_port, int& rtsp_port)
{
    ASSERT_NO_FATAL_FAILURE(start_streaming(p, address, rtp_port, rtsp_port));
    ASSERT_TRUE(p.wait_for([&] { return !described(address, rtsp_port, "qelstream_1").empty(); }, ms(30000)))
        << p.output();
}

// Client addresses FIRST_TWO.0.1, FIRST_TWO.0.2, ... (any 127.x.y.z is this
// machine's).
std::vector<std::string> crowd_addresses(const std::string& first_two, int count)
{
    std::vector<std::string> all;
    for (int n = 1; n <= count; ++n)
        all.push_back(first_two + "." + std::to_string(n / 256) + "." + std::to_string(n % 256));
    return all;
}
}  // namespace

// A player plays the stream over RTSP (ffmpeg, told the multicast transport)
// while three hundred other addresses, two connections each, connect, set
// up, ask and close as fast as they are answered: more addresses than the
// responder has places, each asking for up to 16 sessions. The player's
// session and control connection stay, so it goes on receiving pictures
// after the crowd has gone, and ffprobe still finds the stream.
TEST(NetworkGrabberProgram, APlayerGoesOnPlayingWhileACrowdOfAddressesConnects)
{
    qel_test_program p;
    std::string address;
    int rtp_port = 0, rtsp_port = 0;
    ASSERT_NO_FATAL_FAILURE(start_described_stream(p, address, rtp_port, rtsp_port));

    const std::string url = "rtsp://" + address + ":" + std::to_string(rtsp_port) + "/qelstream_1";
    auto player = std::make_unique<qel_test_tool_capture>(
        std::vector<std::string>{"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "udp_multicast",
                                 "-i", url, "-flush_packets", "1", "-f", "framecrc", "-"});
    ASSERT_TRUE(player->started());
    // framecrc writes one line per picture, beginning with its stream.
    auto pictures = [&] {
        std::istringstream lines(player->text());
        size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind("0,", 0) == 0 ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(p.wait_for([&] { return pictures() >= 25; }, ms(60000))) << player->text();

    std::vector<std::string> churn = {"churn", "qelstream_1", "25", "300"};
    for (const std::string& a : crowd_addresses("127.44", 300))
        churn.push_back(a);
    const std::string churned = qel_rtsp_client_run(address, rtsp_port, churn, ms(120000));
    EXPECT_NE(churned.find("cycles "), std::string::npos) << churned;
    EXPECT_EQ(churned.find("answered 0\n"), std::string::npos) << churned;

    const size_t after = pictures();
    EXPECT_TRUE(p.wait_for([&] { return pictures() >= after + 50; }, ms(60000)))
        << after << " pictures before the crowd had gone\n"
        << player->text();
    player.reset();  // it holds the stream's port, which ffprobe takes next

    const std::string over_rtsp =
        run("timeout 40 ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 " + url +
            " 2>&1");
    EXPECT_NE(over_rtsp.find("codec_name=mpeg2video"), std::string::npos) << over_rtsp;

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// While a hundred addresses each hold a connection that sends nothing
// (opened again at once when it is closed) and a hundred more churn as
// above, every DESCRIBE from a new address, one every half second, is
// answered, and ffprobe, connecting anew for each transport it tries, finds
// the stream. (On two cores, with more addresses than that, ffprobe itself
// can be starved long enough between its requests to look idle.)
TEST(NetworkGrabberProgram, NewClientsAreHeardWhileSilentAndChurningAddressesHoldThePlaces)
{
    qel_test_program p;
    std::string address;
    int rtp_port = 0, rtsp_port = 0;
    ASSERT_NO_FATAL_FAILURE(start_described_stream(p, address, rtp_port, rtsp_port));

    std::string besieged;
    std::thread siege([&] {
        besieged = qel_rtsp_client_run(address, rtsp_port,
                                       {"siege", "qelstream_1", "20", "127.45", "100", "127.46", "100", "127.47"},
                                       ms(120000));
    });
    std::this_thread::sleep_for(ms(3000));  // the crowd holds the places by then
    const std::string url = "rtsp://" + address + ":" + std::to_string(rtsp_port) + "/qelstream_1";
    const std::string over_rtsp =
        run("timeout 40 ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 " + url +
            " 2>&1");
    siege.join();
    EXPECT_NE(over_rtsp.find("codec_name=mpeg2video"), std::string::npos) << over_rtsp;

    int asked = -1, answered = -1;
    const size_t at = besieged.find("describes ");
    if (at != std::string::npos)
        std::sscanf(besieged.c_str() + at, "describes %d answered %d", &asked, &answered);
    EXPECT_GE(asked, 20) << besieged;
    EXPECT_EQ(answered, asked) << besieged;
    EXPECT_EQ(besieged.find("cycles 0 "), std::string::npos) << besieged;

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
