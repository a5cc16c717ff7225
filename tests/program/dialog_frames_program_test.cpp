// The frames go on behind the program's dialogs: with a movie playing, the
// output window keeps changing while a dialog of the Settings and File menus
// is open, and while the dialogs of the "Keystone 2" tab's DMX grabber are
// open: "Choose DMX transfer type" as the grabber is made, and "DMX
// Grabber", the fixture dialog behind its page's "Define Fixture"; and the
// settings dialogs of a new network and KUMA grabber. (Only the media and
// windows settings hold the frames, on purpose.)
#include "program/qel_keystone_gui.h"
#include "support/qel_test_movies.h"
#include "support/qel_test_net.h"
#include "support/qel_test_program.h"
#include "support/qel_test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using ms = std::chrono::milliseconds;

namespace {
// The middle of the output window, 32 x 32 pixels; empty without it.
std::string output_face(qel_test_program& p)
{
    qel_test_program::geometry g;
    if (!p.window_geometry("Qelvaroth Output Window", g) || g.width < 32 || g.height < 32)
        return {};
    return screenshot(p, g.x + g.width / 2 - 16, g.y + g.height / 2 - 16, 32, 32).pixels;
}

// The output changes within a few seconds: every frame of the movie is
// another grey.
bool output_moves(qel_test_program& p)
{
    const std::string first = output_face(p);
    return !first.empty() && p.wait_for([&] { return output_face(p) != first; }, ms(10000));
}

bool close_with_escape(qel_test_program& p, const std::string& title)
{
    return p.send_keys(title, {"Escape"}, [&] { return !p.window_viewable(title); }, ms(20000));
}

std::string point(int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y);
}

// The output window shows plain black for its first hundred frames or so,
// which take many seconds on a loaded machine: a picture of the movie (any
// pixel not black) shows that the frames have reached it.
bool output_shows_a_picture(qel_test_program& p)
{
    return p.wait_for(
        [&] {
            const std::string face = output_face(p);
            return face.find_first_not_of('\0') != std::string::npos;
        },
        ms(90000));
}

// The mix probe playing a movie whose every frame is another grey, on the
// output window; true once the output shows the movie and moves.
bool start_with_a_movie(qel_test_program& p, const qel_test_osc_ports& ports,
                        const std::vector<qel_test_program::setting>& extra = {})
{
    const std::filesystem::path movie = qel_test_movie("h264.mp4");
    if (movie.empty() || !ports.ok())
        return false;
    p.use_program(QEL_MIX_PROBE_PATH);
    p.add_env("QEL_MIX_MOVIES=" + movie.string());
    auto settings = qel_test_osc_settings(ports, false, false, qel_test_program::output_window_settings());
    settings.insert(settings.end(), extra.begin(), extra.end());
    p.write_config(settings);
    return p.start() && p.wait_for_viewable(qel_main_window_title, ms(60000)) &&
           p.wait_for_output("mix probe: placed 1", ms(60000)) && output_shows_a_picture(p) && output_moves(p);
}

// On the "Keystone 2" tab's "Keystone" page: the kind list on its first
// row, "Create Element" below it; the open list shows its rows below itself
// (a kind's row counted from 1). Page contents stand at 17 pixels per unit.
// True once the dialog the new element asks with is shown.
bool create_element(qel_test_program& p, const qel_test_osc_ports& ports, int row, const std::string& dialog)
{
    if (!qel_keystone_show_tab(ports, "0.5"))
        return false;
    int ox = 0, oy = 0;
    if (!p.wait_for([&] { return qel_keystone_page_origin(p, 0, ox, oy); }, ms(30000)))
        return false;
    const int u = 17;
    return qel_xdo(p, "mousemove " + point(ox + 2 * u, oy + u / 2) + " sleep 0.3 click 1 sleep 0.5 mousemove " +
                          point(ox + 2 * u, oy + u / 2 + row * u) + " sleep 0.3 click 1 sleep 0.5 mousemove " +
                          point(ox + 2 * u, oy + u / 2 + 21 * u / 20) + " sleep 0.3 click 1") &&
           p.wait_for_viewable(dialog, ms(30000));
}
}  // namespace

TEST(DialogFramesProgram, TheOutputMovesBehindTheMenusAndTheDmxGrabbersDialogs)
{
    qel_test_osc_ports ports;
    qel_test_program p;
    ASSERT_TRUE(start_with_a_movie(p, ports)) << p.output();

    const struct {
        const char* key;
        const char* title;
    } menus[] = {
        {"shift+1", "Midi,Keyboard,DMX"},
        {"shift+5", "Stability and Performance"},
        {"shift+6", "Cache and File Settings"},
        {"ctrl+o", "Open Media"},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.title);
        ASSERT_TRUE(p.open_dialog_by_keys(qel_main_window_title, {m.key}, m.title)) << p.output();
        EXPECT_TRUE(output_moves(p));
        ASSERT_TRUE(close_with_escape(p, m.title));
    }

    // "DMX Grabber" is the kind list's third row.
    const std::string choose_title = "Choose DMX transfer type";
    ASSERT_TRUE(create_element(p, ports, 3, choose_title)) << p.output();
    {
        SCOPED_TRACE(choose_title);
        EXPECT_TRUE(output_moves(p));
    }
    // "DMX", chosen first, asks nothing more.
    ASSERT_TRUE(p.send_keys(choose_title, {"Return"}, [&] { return !p.window_viewable(choose_title); }, ms(30000)));

    // A band over the whole editor view picks the grabber over the warp
    // element; its "DMX" page is the notebook's fourth tab.
    ASSERT_TRUE(qel_keystone_band_grabber_and_show_its_page(p)) << "the DMX tab did not become current\n"
                                                               << p.output();
    int px = 0, py = 0;
    ASSERT_TRUE(qel_keystone_page_origin(p, 3, px, py));
    const int u = 17;
    // "Define Fixture": the page's first button, 0.5 to 8.5 units in, 0.5
    // to 1.5 below the top.
    const std::string fixture_title = "DMX Grabber";
    ASSERT_TRUE(p.wait_for(
        [&] {
            qel_xdo(p, "mousemove " + point(px + static_cast<int>(4.5 * u), py + u) + " sleep 0.3 click 1");
            return p.wait_for_viewable(fixture_title, ms(3000));
        },
        ms(30000)))
        << p.output();
    {
        SCOPED_TRACE(fixture_title);
        EXPECT_TRUE(output_moves(p));
    }
    ASSERT_TRUE(close_with_escape(p, fixture_title));

    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}

// A new network grabber (the kind list's fourth row) and a new KUMA grabber
// (its fifth) ask for their settings as they are made; the stream stays on
// a loopback address and the KUMA server asked for is one nobody answers on
// loopback.
TEST(DialogFramesProgram, TheOutputMovesBehindTheNetworkAndKumaGrabbersSettings)
{
    const std::string address = qel_test_loopback_address();
    const int rtsp_port = qel_test_free_port(false).port;
    const int rtp_port = qel_test_free_port(true).port;
    const int kuma_port = qel_test_free_port(false).port;
    ASSERT_NE(rtsp_port, 0);
    ASSERT_NE(rtp_port, 0);
    ASSERT_NE(kuma_port, 0);
    qel_test_osc_ports ports;
    qel_test_program p;
    ASSERT_TRUE(start_with_a_movie(p, ports,
                                   {{"/io/rtp/", "destination", address},
                                    {"/io/rtp/", "rtsp_address", address},
                                    {"/io/rtp/", "base_port", std::to_string(rtp_port)},
                                    {"/io/rtp/", "rtsp_port", std::to_string(rtsp_port)},
                                    {"/io/kuma", "server_host", address},
                                    {"/io/kuma", "server_port", std::to_string(kuma_port)}}))
        << p.output();
    const struct {
        int row;
        const char* title;
    } rows[] = {{4, "Network Grabber Settings"}, {5, "KUMA Grabber Settings"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        ASSERT_TRUE(create_element(p, ports, r.row, r.title)) << p.output();
        EXPECT_TRUE(output_moves(p));
        ASSERT_TRUE(close_with_escape(p, r.title));
    }
    auto status = p.stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << p.output();
}
