// DMX grabbers in the real program, heard from outside: a keystone file
// (the start showfile's member) with three DMX grabbers over the red and
// blue split movie, the Art-Net node on 127.0.0.1 sending to a peer on
// 127.0.0.2. A 200 x 1 grab on the red half fills universe 1 (512 bytes)
// and the start of universe 2 (88); a 2 x 1 grab across the middle sends
// red then blue on universe 5; a grabber of send type "DMX" sends nothing.
// A new user makes one on the "Keystone 2" tab: "DMX Grabber", "Create
// Element", "Artnet", a grab size of 4 x 2, and it sends the red it lies on.
// Over a flat (200, 100, 50) an RGBW patch puts that pixel's R, G, B, W
// where its entry says.
#include "program/qel_keystone_gui.h"
#include "support/qel_test_artnet_peer.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_program.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using ms = std::chrono::milliseconds;
using setting = qel_test_program::setting;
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

// A 2 x 2 element at (px, py) whose corners lie hx, hy away, column by
// column. A grabber's free corners are pivots 1 and 2; placed as the
// settings dialogs place them (pivot 1 lower left, pivot 2 upper right) its
// rows come top row first.
std::string element(int type, double px, double py, double hx, double hy, bool dialog_corners = false)
{
    const double s = dialog_corners ? -1.0 : 1.0;
    return "<Keystone2Element iprecision=\"3\" inumpivots=\"2\" type=\"" + std::to_string(type) + "\">" +
           pivot(px, py) + keystone_pivot(0, 0, -hx, -s * hy) + keystone_pivot(0, 1, -hx, s * hy) +
           keystone_pivot(1, 0, hx, -s * hy) + keystone_pivot(1, 1, hx, s * hy) + "</Keystone2Element>";
}

// Fast damping, so the first frames already carry the full colour.
const char* const quick_matrix = "<ColorMatrixControl damp_up=\"10\" damp_down=\"10\"/>";

// `extra` children follow the element (a patch comes last, as saved).
std::string grabber(int sendtype, int start, int w, int h, double px, double py, double hx, double hy,
                    bool dialog_corners = false, const std::string& extra = "")
{
    return "<Keystone2Grabber_DMX dmx_start_value=\"" + std::to_string(start) + "\" dmx_sendtype=\"" +
           std::to_string(sendtype) + "\" size_x=\"" + std::to_string(w) + "\" size_y=\"" + std::to_string(h) +
           "\"><QEL_DMX_Fixture Matrix_XSiyze=\"" + std::to_string(w) + "\" Matrix_YSiyze=\"" +
           std::to_string(h) + "\"/>" + quick_matrix + element(9, px, py, hx, hy, dialog_corners) +
           extra + "</Keystone2Grabber_DMX>";
}

// Starts the program showing `movie` with the Art-Net node on 127.0.0.1
// sending to 127.0.0.2. With `grabbers` they join one warp element
// covering the output in its start keystone file; without, the program
// keeps its own keystone.
bool start_program(qel_test_program& p, const std::string& movie_name, const std::string& grabbers,
                   std::vector<setting> settings = qel_test_program::output_window_settings())
{
    const fs::path movie = qel_test_movie(movie_name);
    if (movie.empty())
        return false;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    if (!grabbers.empty()) {
        const fs::path keystone = p.dir() / "grabbers.qelkeystone2";
        qel_write_text_file(keystone, "<QelvarothKeystone2File Version=\"1918\">" +
                                          element(0, 0.5, 0.5, 0.5, 0.5) + grabbers + "</QelvarothKeystone2File>");
        const fs::path show = p.dir() / "start.qelshowfile";
        qel_write_text_file(show,
                            "<qel_showfile qel_showfile=\"1918\"><showfilemembers setfile=\"\" preloadfile=\"\" "
                            "playlistfile=\"\" keystonefile=\"" +
                                keystone.string() +
                                "\" midifile=\"\" dmxfile=\"\" keyboardfile=\"\"/></qel_showfile>");
        settings.push_back({"/windows/misc/", "defaultshowfile", show.string()});
    }
    settings.push_back({"/windows/out/", "sizeX", "640"});
    settings.push_back({"/windows/out/", "sizeY", "480"});
    // The destination first: the node never sends to a broadcast address.
    settings.push_back({"/io/dmx/artnet/", "destination", "127.0.0.2"});
    settings.push_back({"/io/dmx/artnet/", "networkinterface", "127.0.0.1"});
    settings.push_back({"/io/dmx/artnet/", "open_artnet", "1"});
    p.write_config(settings);
    bool ok = p.start();
    EXPECT_TRUE(ok);
    ok = ok && p.wait_for_viewable(qel_main_window_title, ms(60000));
    EXPECT_TRUE(ok) << p.output();
    ok = ok && p.wait_for_output("mix probe: placed 1", ms(60000));
    EXPECT_TRUE(ok) << p.output();
    return ok;
}

// The latest ArtDmx of each universe ("subuni/net") the peer on 127.0.0.2
// hears in a few seconds; with a capture file every packet is also
// written there.
std::map<std::string, std::string> listen(const std::string& pcap = "")
{
    std::map<std::string, std::string> last;
    const std::string seconds = std::to_string(6 * qel_test_time_scale());
    const auto lines = qel_run_artnet_peer("127.0.0.2", {"expect:400:" + seconds}, pcap);
    for (const std::string& line : qel_peer_lines(lines, "dmx"))
        last[qel_peer_field(line, "subuni") + "/" + qel_peer_field(line, "net")] = line;
    return last;
}

void stop_cleanly(qel_test_program& p)
{
    auto status = p.stop();
    EXPECT_TRUE(status.has_value());
    if (status) {
        EXPECT_EQ(*status, 0) << p.output();
    }
}

// What the peer hears from the program with these grabbers in its start
// keystone file.
std::map<std::string, std::string> heard(qel_test_program& p, const std::string& movie_name,
                                         const std::string& grabbers, const std::string& pcap = "")
{
    std::map<std::string, std::string> last;
    if (!start_program(p, movie_name, grabbers))
        return last;
    last = listen(pcap);
    stop_cleanly(p);
    return last;
}

std::string listing(const std::map<std::string, std::string>& last)
{
    std::string seen;
    for (const auto& entry : last)
        seen += entry.second + "\n";
    return seen;
}
}  // namespace

TEST(DmxGrabberProgram, KeystoneFileGrabbersSendTheirPixelsAsArtDmx)
{
    qel_test_program p;
    const std::string pcap = (p.dir() / "artnet.pcap").string();
    auto last = heard(p, "split.mkv",
                      grabber(1, 1, 200, 1, 0.25, 0.5, 0.1, 0.01) + grabber(1, 5, 2, 1, 0.5, 0.5, 0.05, 0.01) +
                          grabber(0, 7, 4, 2, 0.25, 0.5, 0.05, 0.05),
                      pcap);
    const std::string seen = listing(last);
    ASSERT_TRUE(last.count("1/0")) << seen << p.output();
    ASSERT_TRUE(last.count("2/0")) << seen;
    ASSERT_TRUE(last.count("5/0")) << seen;
    EXPECT_EQ(qel_peer_field(last["1/0"], "length"), "512") << seen;
    EXPECT_EQ(qel_peer_field(last["1/0"], "data"), "ff0000ff0000ff00") << seen;
    EXPECT_EQ(qel_peer_field(last["2/0"], "length"), "88") << seen;
    // Byte 512 is the blue byte of pixel 170: universe 2 starts mid-pixel.
    EXPECT_EQ(qel_peer_field(last["2/0"], "data"), "00ff0000ff0000ff") << seen;
    // Columns run from left to right: red, then blue.
    EXPECT_EQ(qel_peer_field(last["5/0"], "length"), "6") << seen;
    EXPECT_EQ(qel_peer_field(last["5/0"], "data"), "ff00000000ff") << seen;
    // The grabber of send type "DMX" sends nothing at all.
    EXPECT_FALSE(last.count("7/0")) << seen;

    // tshark's own Art-Net dissector sees the same universes and lengths.
    const std::string fields = qel_run_capture("tshark -r " + pcap +
                                                " -T fields -E separator=, -e artnet.output.universe"
                                                " -e artnet.output.length 2>/dev/null | sort -u");
    EXPECT_EQ(fields, "1,512\n2,88\n5,6\n") << fields;
}

TEST(DmxGrabberProgram, AOneByTwoGrabAcrossRedAboveBlueSendsTheUpperRowFirst)
{
    qel_test_program p;
    auto last = heard(p, "split_v.mkv", grabber(1, 3, 1, 2, 0.5, 0.5, 0.01, 0.05, true));
    const std::string seen = listing(last);
    ASSERT_TRUE(last.count("3/0")) << seen << p.output();
    EXPECT_EQ(qel_peer_field(last["3/0"], "length"), "6") << seen;
    EXPECT_EQ(qel_peer_field(last["3/0"], "data"), "ff00000000ff") << seen;
}

TEST(DmxGrabberProgram, AnRgbwPatchPutsThePixelsWhiteSplitAtItsOutputOffset)
{
    // One pixel, written at bytes 4..7 of an 8-byte block; 0..3 stay 0.
    const std::string patch = "<Qelvaroth_DMXPatch><Section SizeX=\"1\" SizeY=\"1\" InFormat=\"RGBA\" "
                              "OutFormat=\"RGBW\"><Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" "
                              "OutputOffset=\"4\"/></Section></Qelvaroth_DMXPatch>";
    qel_test_program p;
    auto last = heard(p, "flat.mkv", grabber(1, 4, 1, 1, 0.5, 0.5, 0.05, 0.05, true, patch));
    const std::string seen = listing(last);
    ASSERT_TRUE(last.count("4/0")) << seen << p.output();
    EXPECT_EQ(qel_peer_field(last["4/0"], "length"), "8") << seen;
    // (200, 100, 50): white 50 taken out of each colour.
    EXPECT_EQ(qel_peer_field(last["4/0"], "data"), "0000000096320032") << seen;
}

TEST(DmxGrabberProgram, ANewUsersArtnetGrabberOfFourByTwoSendsTheRedItLiesOn)
{
    qel_test_osc_ports ports;
    ASSERT_TRUE(ports.ok());
    qel_test_program p;
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    ASSERT_TRUE(start_program(p, "split.mkv", "", settings));
    ASSERT_TRUE(qel_keystone_show_tab(ports, "0.5"));
    int ox = 0, oy = 0;
    ASSERT_TRUE(p.wait_for([&] { return qel_keystone_page_origin(p, 0, ox, oy); }, ms(30000))) << p.output();
    // The "Keystone" page: the kind list on its first row, "Create Element"
    // below it; the open list shows its rows below itself, "DMX Grabber"
    // third. Page contents stand at 17 pixels per unit.
    const int u = 17;
    const std::string list = std::to_string(ox + 2 * u) + " " + std::to_string(oy + u / 2);
    const std::string dmx_row = std::to_string(ox + 2 * u) + " " + std::to_string(oy + u / 2 + 3 * u);
    const std::string create = std::to_string(ox + 2 * u) + " " + std::to_string(oy + u / 2 + 21 * u / 20);
    const std::string choose_title = "Choose DMX transfer type";
    ASSERT_TRUE(qel_xdo(p, "mousemove " + list + " sleep 0.3 click 1 sleep 0.5 mousemove " + dmx_row +
                               " sleep 0.3 click 1 sleep 0.5 mousemove " + create + " sleep 0.3 click 1"));
    ASSERT_TRUE(p.wait_for_viewable(choose_title, ms(30000))) << p.output();
    // "DMX" is chosen first; "Artnet" is the row below.
    ASSERT_TRUE(p.send_keys(choose_title, {"Down", "Return"}, [&] { return p.window_viewable("Dialog Grabsize"); },
                            ms(30000)))
        << p.output();
    ASSERT_TRUE(p.send_keys("Dialog Grabsize", {"ctrl+a", "4", "Tab", "ctrl+a", "2", "Tab", "Return"},
                            [&] { return !p.window_viewable("Dialog Grabsize"); }, ms(30000)))
        << p.output();

    auto last = listen();
    const std::string seen = listing(last);
    ASSERT_TRUE(last.count("1/0")) << seen << p.output();
    EXPECT_EQ(qel_peer_field(last["1/0"], "length"), "24") << seen;
    std::string red;
    for (int i = 0; i < 8; ++i)
        red += "ff0000";
    EXPECT_EQ(qel_peer_field(last["1/0"], "data32"), red) << seen;
    stop_cleanly(p);
}
