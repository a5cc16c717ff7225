// Video bridges against a peer process (tests/probe/qel_bridge_peer.cpp):
// the description file's refusals, the area this side makes and the header
// it writes, a peer's header that wins or lies, frames read back from the
// texture byte for byte, a peer that holds the lock, and one that dies.
#include "media/qel_media_globals.h"
#include "media/qel_shm_area.h"
#include "media/qel_videobridge.h"
#include "support/qel_test_bridge_peer.h"
#include "support/qel_test_media.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int32_t int_at(const uint8_t* p, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, p + offset, 4);
    return v;
}

class VideoBridge : public media_report_test {
protected:
    void SetUp() override
    {
        media_report_test::SetUp();
        name = "qeltest" + std::to_string(getpid());
        qel_remove_bridge_area(name + "0");
    }
    void TearDown() override
    {
        for (const std::string& n : made)
            qel_remove_bridge_area(n);
        qel_remove_bridge_area(name + "0");
        media_report_test::TearDown();
    }
    std::string description(const std::string& file, const std::string& text)
    {
        const auto p = dir.path() / file;
        qel_write_text_file(p, text);
        return p.string();
    }
    std::string bridge_file(const std::string& type, int index, int channels, int w, int h)
    {
        return description(type + ".qelbridge",
                           "<QelvarothBridge><Bridge type=\"" + type + "\" name=\"x\" index=\"" +
                               std::to_string(index) + "\" channels=\"" + std::to_string(channels) + "\" sizeX=\"" +
                               std::to_string(w) + "\" sizeY=\"" + std::to_string(h) + "\"/></QelvarothBridge>");
    }
    // The first w x h x channels bytes of the texture, as the peer wrote them.
    std::vector<uint8_t> texture_bytes(qel_videobridge& m, int channels)
    {
        int t = 0;
        m.getTexture(t, nullptr, 0);
        const auto bgra = qel_read_texture_bgra(static_cast<unsigned>(t), static_cast<int>(m.width),
                                                static_cast<int>(m.height));
        if (channels == 4)
            return bgra;
        std::vector<uint8_t> bgr;
        for (size_t i = 0; i < bgra.size(); i += 4)
            bgr.insert(bgr.end(), bgra.begin() + static_cast<long>(i), bgra.begin() + static_cast<long>(i) + 3);
        return bgr;
    }
    // A 64 x 32 BGRA bridge with a peer attached whose first frame shows.
    static constexpr size_t bytes = 64 * 32 * 4;
    void show_first_frame(qel_videobridge& m, qel_bridge_peer& peer)
    {
        ASSERT_TRUE(m.open(bridge_file(name, 0, 4, 64, 32))) << m.error;
        ASSERT_EQ(peer.send("attach " + name + "0"), "ok");
        ASSERT_EQ(peer.send("frame 120 1"), "ok");
        EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 1));
    }
    int semaphore_value(const std::string& n)
    {
        sem_t* s = sem_open(("/" + n).c_str(), 0);
        int v = -1;
        if (s != SEM_FAILED) {
            sem_getvalue(s, &v);
            sem_close(s);
        }
        return v;
    }
    std::string name;
    std::vector<std::string> made;
};

TEST_F(VideoBridge, DescriptionsThatCannotNameAnAreaAreRefused)
{
    const std::string t31(31, 'a');
    struct row { const char* file; std::string text; std::string error; };
    const row rows[] = {
        {"notxml", "<QelvarothBridge><Bridge", ""},
        {"root", "<Other><Bridge type=\"a\"/></Other>", "Malformed XML: QelvarothBridge not defined"},
        {"bridge", "<QelvarothBridge><Other/></QelvarothBridge>", "Malformed XML: Bridge not defined"},
        {"nosize", "<QelvarothBridge><Bridge type=\"a\" channels=\"4\" sizeX=\"0\" sizeY=\"4\"/></QelvarothBridge>",
         "No sizes, no type or typename too long"},
        {"notype", "<QelvarothBridge><Bridge channels=\"4\" sizeX=\"4\" sizeY=\"4\"/></QelvarothBridge>",
         "No sizes, no type or typename too long"},
        {"long", "<QelvarothBridge><Bridge type=\"" + t31 +
                     "\" index=\"0\" channels=\"4\" sizeX=\"4\" sizeY=\"4\"/></QelvarothBridge>",
         "No sizes, no type or typename too long"},
        {"path", "<QelvarothBridge><Bridge type=\"../etc/x\" channels=\"4\" sizeX=\"4\" sizeY=\"4\"/></QelvarothBridge>",
         "bridge type may hold only letters, digits, _ and -"},
        {"channels", "<QelvarothBridge><Bridge type=\"" + name +
                         "\" channels=\"2\" sizeX=\"4\" sizeY=\"4\"/></QelvarothBridge>",
         "bridge needs 3 or 4 channels and a size of 1 to 16384 pixels a side"},
        {"negative", "<QelvarothBridge><Bridge type=\"" + name +
                         "\" channels=\"4\" sizeX=\"-4\" sizeY=\"-4\"/></QelvarothBridge>",
         "bridge needs 3 or 4 channels and a size of 1 to 16384 pixels a side"},
    };
    for (const row& r : rows) {
        qel_videobridge m;
        EXPECT_FALSE(m.open(description(std::string(r.file) + ".qelbridge", r.text))) << r.file;
        EXPECT_EQ(m.error, r.error) << r.file;
    }
    // A 30-character type with index 0 is the longest name.
    qel_videobridge ok;
    const std::string t30 = name + std::string(30 - name.size(), 'b');
    made.push_back(t30 + "0");
    EXPECT_TRUE(ok.open(bridge_file(t30, 0, 3, 4, 4))) << ok.error;
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + t31 + "0"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + name + "0"));
}

TEST_F(VideoBridge, MakesTheAreaWithItsHeaderAndShowsThePeersFrames)
{
    // The one name the tests share with a real bridge's peers.
    qel_remove_bridge_area("cam2");
    made.push_back("cam2");
    qel_videobridge* m = dynamic_cast<qel_videobridge*>(manager->open_media(bridge_file("cam", 2, 4, 640, 480)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getKind(), 10);
    EXPECT_EQ(m->width, 640u);
    EXPECT_EQ(m->height, 480u);
    EXPECT_EQ(m->frame_count, 1u);
    EXPECT_EQ(m->ms_per_frame, 40.0f);
    EXPECT_FALSE(m->hasAlpha());
    EXPECT_EQ(m->stream().frame_size(), 640 * 480 * 4);

    struct stat st{};
    ASSERT_EQ(lstat("/tmp/cam2", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 1228920);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat("/dev/shm/sem.cam2", &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Free for the peer: the lock was taken for the header and given back.
    EXPECT_EQ(semaphore_value("cam2"), 1);

    const uint8_t* area = m->area()->mapping;
    EXPECT_STREQ(reinterpret_cast<const char*>(area + 32), "cam2");
    EXPECT_STREQ(reinterpret_cast<const char*>(area + 64), "ThisIsAQELVideoIPC");
    for (auto [offset, value] : {std::pair{100, 4}, std::pair{104, 640}, std::pair{108, 480},
                                 std::pair{112, 1228920}, std::pair{116, 120}})
        EXPECT_EQ(int_at(area, static_cast<size_t>(offset)), value) << offset;
    for (size_t i : {0u, 31u, 83u, 99u})
        EXPECT_EQ(area[i], 0) << i;
    for (size_t i : {200u, 1228919u})  // zero-filled
        EXPECT_EQ(area[i], 0) << i;

    // Before the peer writes, the area's zeros are the frame.
    EXPECT_EQ(texture_bytes(*m, 4), std::vector<uint8_t>(640 * 480 * 4, 0));
    qel_bridge_peer peer;
    ASSERT_EQ(peer.send("attach cam2"), "ok");
    ASSERT_EQ(peer.send("frame 120 5"), "ok");
    EXPECT_EQ(texture_bytes(*m, 4), qel_peer_frame(640 * 480 * 4, 5));
}

TEST_F(VideoBridge, AnExistingHeaderWins)
{
    const std::string n = name + "0";
    qel_bridge_peer peer;
    ASSERT_EQ(peer.send("create " + n + " 230520"), "ok");
    ASSERT_EQ(peer.send("header 3 320 240"), "ok");
    ASSERT_EQ(peer.send("write 120 9"), "ok");
    qel_videobridge m;
    ASSERT_TRUE(m.open(bridge_file(name, 0, 4, 640, 480))) << m.error;
    EXPECT_EQ(m.width, 320u);
    EXPECT_EQ(m.height, 240u);
    EXPECT_EQ(m.channels(), 3);
    EXPECT_EQ(m.stream().frame_size(), 230400);  // 3 bytes a pixel: no alpha
    EXPECT_EQ(texture_bytes(m, 3), qel_peer_frame(230400, 9));
}

TEST_F(VideoBridge, HeadersAndAreasThatLieAreRefused)
{
    const std::string n = name + "0";
    struct row { const char* what; size_t bytes; std::string header; };
    const row rows[] = {
        {"header of 128 bytes", 230520, "header 3 320 240 128"},
        {"wrong magic", 230520, "header 3 320 240;put32 64 0"},
        {"5 channels", 5 * 320 * 240 + 120, "header 5 320 240"},
        {"negative sizes", 230520, "header 3 -320 -240 120 230520"},
        {"total beyond the area", 230520, "header 4 320 240"},
        {"total short of the area", 230520 + 4096, "header 3 320 240"},
        {"shorter than a header", 100, ""},
    };
    for (const row& r : rows) {
        qel_remove_bridge_area(n);
        {
            qel_bridge_peer peer;
            ASSERT_EQ(peer.send("create " + n + " " + std::to_string(r.bytes)), "ok") << r.what;
            std::string commands = r.header;
            for (size_t cut = 0; !commands.empty(); commands = cut == std::string::npos ? "" : commands.substr(cut + 1)) {
                cut = commands.find(';');
                ASSERT_EQ(peer.send(commands.substr(0, cut)), "ok") << r.what;
            }
        }
        qel_videobridge m;
        EXPECT_FALSE(m.open(bridge_file(name, 0, 3, 320, 240))) << r.what;
        EXPECT_EQ(m.error, "cannot create ipc") << r.what;
    }

    // Not a regular file of this user: a link or a folder under the name.
    for (const char* kind : {"link", "folder"}) {
        qel_remove_bridge_area(n);
        const std::string target = (dir.path() / "elsewhere").string();
        qel_write_text_file(target, "x");
        if (std::string(kind) == "link")
            std::filesystem::create_symlink(target, "/tmp/" + n);
        else
            std::filesystem::create_directory("/tmp/" + n);
        qel_videobridge m;
        EXPECT_FALSE(m.open(bridge_file(name, 0, 3, 320, 240))) << kind;
        EXPECT_EQ(m.error, "cannot create ipc") << kind;
        EXPECT_EQ(qel_read_text_file(target), "x") << kind;
        std::filesystem::remove("/tmp/" + n);
    }
}

TEST_F(VideoBridge, FramesArriveWhileThePeerLetsGoAndStayWhenItHoldsOrDies)
{
    const std::string n = name + "0";
    qel_videobridge m;
    qel_bridge_peer peer;
    ASSERT_NO_FATAL_FAILURE(show_first_frame(m, peer));
    ASSERT_EQ(peer.send("frame 120 2"), "ok");
    EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 2));

    // While the peer holds the lock the drawing thread does not wait: it
    // keeps the last frame, and takes the next once the lock is free.
    ASSERT_EQ(peer.send("wait"), "ok");
    ASSERT_EQ(peer.send("write 120 3"), "ok");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_EQ(peer.send("post"), "ok");
    EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 3));

    // A peer that dies holding the lock leaves the last frame showing.
    ASSERT_EQ(peer.send("wait"), "ok");
    ASSERT_EQ(peer.send("write 120 4"), "ok");
    peer.kill();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 3)) << i;

    // A new peer that finds the lock free again goes on.
    sem_t* s = sem_open(("/" + n).c_str(), 0);
    ASSERT_NE(s, SEM_FAILED);
    sem_post(s);
    sem_close(s);
    qel_bridge_peer next;
    ASSERT_EQ(next.send("attach " + n), "ok");
    ASSERT_EQ(next.send("frame 120 6"), "ok");
    EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 6));
}

// A peer may cut the area's file short at any time (a restart with another
// size): reading the frame through the mapping would kill the program, so
// the bridge reports once, stops reading and keeps the last frame.
TEST_F(VideoBridge, APeerThatShrinksTheAreaStopsTheBridgeAndTheLastFrameStays)
{
    const std::string n = name + "0";
    qel_videobridge m;
    qel_bridge_peer peer;
    ASSERT_NO_FATAL_FAILURE(show_first_frame(m, peer));

    for (const off_t cut : {off_t(120 + bytes / 2), off_t(0)}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(::truncate(("/tmp/" + n).c_str(), cut), 0);
        ASSERT_EQ(peer.send("post"), "ok");
        EXPECT_EQ(texture_bytes(m, 4), qel_peer_frame(bytes, 1));
        EXPECT_EQ(m.area(), nullptr);
        EXPECT_EQ(reports(), 1);
        EXPECT_NE(last_report().find("shrank the shared area"), std::string::npos) << last_report();
    }
}

}  // namespace
