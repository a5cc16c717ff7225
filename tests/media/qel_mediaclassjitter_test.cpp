// Jitter bridges against a peer process that plays the Jitter external: the
// control file it must have made, the sizes it sends, the frames it counts
// out through the semaphore, and the start-up open of several bridges.
#include "media/qel_media_globals.h"
#include "media/qel_mediaclassjitter.h"
#include "media/qel_shm_area.h"
#include "support/qel_test_bridge_peer.h"
#include "support/qel_test_media.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string control = "qelvaroth-jitter-bridge";

class JitterBridge : public media_report_test {
protected:
    void SetUp() override
    {
        media_report_test::SetUp();
        if (!IsSkipped())
            remove_areas();
    }
    void TearDown() override
    {
        remove_areas();
        media_report_test::TearDown();
    }
    static void remove_areas()
    {
        qel_remove_bridge_area(control);
        for (int i = 0; i < 4; ++i)
            qel_remove_bridge_area(control + std::to_string(i));
    }
    // The external's control file with the sizes of bridge i.
    void start_external(qel_bridge_peer& peer, int index, int w, int h)
    {
        ASSERT_EQ(peer.send("create " + control + " 4096"), "ok");
        ASSERT_EQ(peer.send("put32 " + std::to_string(264 + 268 * index) + " " + std::to_string(w)), "ok");
        ASSERT_EQ(peer.send("put32 " + std::to_string(268 + 268 * index) + " " + std::to_string(h)), "ok");
    }
    unsigned texture_of(qel_cached_media& m)
    {
        int t = 0;
        m.getTexture(t, nullptr, 0);
        return static_cast<unsigned>(t);
    }
};

TEST_F(JitterBridge, NeverMakesTheExternalsControlFile)
{
    qel_mediaclassjitter m;
    EXPECT_FALSE(m.open("0"));
    EXPECT_EQ(last_report(), "jitter bridge: jitter must be started before qelvaroth");
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + control));
    // ... so the next start says the same, rather than map what it left.
    qel_mediaclassjitter again;
    EXPECT_FALSE(again.open("0"));
    EXPECT_EQ(last_report(), "jitter bridge: jitter must be started before qelvaroth");
}

TEST_F(JitterBridge, Bridge1MapsItsFramesAndCountsThemOut)
{
    qel_bridge_peer external;
    start_external(external, 1, 320, 240);
    qel_mediaclassjitter m;
    ASSERT_TRUE(m.open("1"));
    EXPECT_EQ(m.getKind(), 8);
    EXPECT_EQ(m.media_file, "Jitter 2");
    EXPECT_EQ(m.getDisplayEffect(), "sys_jitter");
    EXPECT_EQ(m.width, 320u);
    EXPECT_EQ(m.height, 240u);
    EXPECT_FALSE(m.hasAlpha());
    struct stat st{};
    ASSERT_EQ(lstat(("/tmp/" + control + "1").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 307200);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Whatever the open let through is taken first; then each post of the
    // writer lets exactly one copy through.
    for (int i = 0; i < 4; ++i)
        texture_of(m);
    const int copied = m.stream().frames_written();
    qel_bridge_peer writer;
    ASSERT_EQ(writer.send("attach " + control + "1"), "ok");
    ASSERT_EQ(writer.send("write 0 4"), "ok");
    texture_of(m);
    EXPECT_EQ(m.stream().frames_written(), copied) << "no post, no copy";
    ASSERT_EQ(writer.send("post"), "ok");
    const unsigned t = texture_of(m);
    EXPECT_EQ(m.stream().frames_written(), copied + 1);
    EXPECT_EQ(qel_read_texture_bgra(t, 320, 240), qel_peer_frame(307200, 4));
    ASSERT_EQ(writer.send("write 0 5"), "ok");
    EXPECT_EQ(qel_read_texture_bgra(texture_of(m), 320, 240), qel_peer_frame(307200, 4)) << "kept";
    EXPECT_EQ(last_report(), "noerror");

    // The writer goes away: the last frame stays.
    writer.kill();
    external.kill();
    EXPECT_EQ(qel_read_texture_bgra(texture_of(m), 320, 240), qel_peer_frame(307200, 4));
}

// A writer that cuts its frames' file short must not take the program down
// with it: the last frame stays and the bridge says the connection is lost.
TEST_F(JitterBridge, AWriterThatShrinksItsFramesStopsTheBridge)
{
    qel_bridge_peer external;
    start_external(external, 0, 64, 32);
    qel_mediaclassjitter m;
    ASSERT_TRUE(m.open("0"));
    qel_bridge_peer writer;
    ASSERT_EQ(writer.send("attach " + control + "0"), "ok");
    ASSERT_EQ(writer.send("write 0 7"), "ok");
    ASSERT_EQ(writer.send("post"), "ok");
    for (int i = 0; i < 4; ++i)
        texture_of(m);
    EXPECT_EQ(qel_read_texture_bgra(texture_of(m), 64, 32), qel_peer_frame(64 * 32 * 4, 7));

    ASSERT_EQ(::truncate(("/tmp/" + control + "0").c_str(), 100), 0);
    ASSERT_EQ(writer.send("post"), "ok");
    EXPECT_EQ(qel_read_texture_bgra(texture_of(m), 64, 32), qel_peer_frame(64 * 32 * 4, 7));
    EXPECT_EQ(m.area(), nullptr);
    EXPECT_EQ(last_report(), "jitter bridge: connection lost please restart jitter & qel");
    ASSERT_EQ(writer.send("post"), "ok");
    texture_of(m);
    EXPECT_EQ(reports(), 1);
}

TEST_F(JitterBridge, SizesThatCannotBeRightAreRefused)
{
    struct row { const char* what; int w, h; size_t video_bytes; std::string report; };
    const row rows[] = {
        {"no video yet", 0, 240, 0, "jitter bridge: jitter must send video data before connect"},
        {"negative", -320, 240, 0, "jitter bridge: jitter sent a frame size of -320 x 240, which cannot be right"},
        {"too large", 20000, 20000, 0,
         "jitter bridge: jitter sent a frame size of 20000 x 20000, which cannot be right"},
        {"frames of another size", 64, 48, 100,
         "jitter bridge: the frames of bridge 0 hold 100 bytes, not the 12288 its size needs"},
    };
    for (const row& r : rows) {
        remove_areas();
        qel_bridge_peer external;
        start_external(external, 0, r.w, r.h);
        if (r.video_bytes) {
            qel_bridge_peer writer;
            ASSERT_EQ(writer.send("create " + control + "0 " + std::to_string(r.video_bytes)), "ok");
        }
        qel_mediaclassjitter m;
        EXPECT_FALSE(m.open("0")) << r.what;
        EXPECT_EQ(last_report(), r.report) << r.what;
    }

    // A control file that is not the external's 4096 bytes.
    remove_areas();
    qel_bridge_peer external;
    ASSERT_EQ(external.send("create " + control + " 100"), "ok");
    qel_mediaclassjitter m;
    EXPECT_FALSE(m.open("0"));
    EXPECT_EQ(last_report(), "jitter bridge: connection lost please restart jitter & qel");
}

TEST_F(JitterBridge, StartUpListsTheBridgesThatOpen)
{
    qel_bridge_peer external;
    start_external(external, 0, 64, 48);
    manager.reset();
    // As at start-up: the manager being made is not published yet.
    g_mediamanager = nullptr;
    settings().set_int("/media/jitter_bridges/", "open", 5);
    manager = std::make_unique<qel_mediamanager>();
    g_mediamanager = manager.get();
    ASSERT_EQ(manager->live_paths().size(), 1u);
    EXPECT_EQ(std::filesystem::path(manager->live_paths()[0]).filename(), "Jitter 1");
    EXPECT_EQ(manager->all_paths(), manager->live_paths());
    // Bridges 1 to 3 have no video; the fifth has no index.
    EXPECT_EQ(last_report(), "jitter bridge: jitter bridge index is too high");
    qel_cached_media* bridge = manager->open_media(manager->live_paths()[0]);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->getKind(), 8);
}

}  // namespace
