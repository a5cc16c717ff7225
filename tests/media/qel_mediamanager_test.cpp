// The media manager: one media per path, kinds by file name, lists,
// reloading, failures and the loaded-chunk housekeeping.
#include "core/qel_remote_log.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_mediaframe.h"
#include "media/qel_mediamanager.h"
#include "media/qel_memorypool.h"
#include "app/qel_droptarget.h"
#include "media/qel_media_client.h"
#include "support/qel_test_media.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"

#include <atomic>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace {

// A still picture stand-in that opens whatever it is given (unless told to
// fail) and counts its instances.
struct fake_picture : test_media {
    static inline std::atomic<int> alive{0};
    static inline bool fail_next_open = false;
    static inline int open_ms = 0;
    // Whether the last open was started by a person, as open saw it.
    static inline std::atomic<bool> last_opened_by_person{false};  // opens run on several threads
    fake_picture() : test_media(qel_media_kind::still_picture) { ++alive; }
    ~fake_picture() override { --alive; }
    bool open(const std::string& path) override
    {
        last_opened_by_person = opened_by_person;
        std::this_thread::sleep_for(std::chrono::milliseconds(open_ms));
        if (fail_next_open) {
            fail_next_open = false;
            error = "broken file";
            return false;
        }
        media_file = path;
        return setDimensions(4, 4, 1, 40.0f, false, false);
    }
    bool isStillPicture() override { return true; }
};

struct fake_flash : test_media {
    fake_flash() : test_media(qel_media_kind::flash) {}
    bool open(const std::string& path) override { media_file = path; return true; }
    int ticks = 0;
    void tick() override { ++ticks; }
};

class MediaManager : public media_gl_test {
protected:
    void SetUp() override
    {
        media_gl_test::SetUp();
        if (IsSkipped())
            return;
        picture_kind.emplace(qel_media_kind::still_picture,
                             [] { return static_cast<qel_cached_media*>(new fake_picture); });
        flash_kind.emplace(qel_media_kind::flash, [] { return static_cast<qel_cached_media*>(new fake_flash); });
        settings().set_int("/stability/", "allerrcount", 0);
        settings().set_string("/stability/", "lasterror", "noerror");
    }
    void TearDown() override
    {
        manager.reset();
        picture_kind.reset();
        flash_kind.reset();
        media_gl_test::TearDown();
        fake_picture::fail_next_open = false;
    }
    int reports() { return settings().get_int("/stability/", "allerrcount", 0); }
    std::string last_report() { return settings().get_string("/stability/", "lasterror", ""); }
    // A file in the test's folder (the stand-in kinds do not read it); its
    // full path.
    std::string file(const std::string& name)
    {
        qel_write_text_file(dir.path() / name, "media");
        return (dir.path() / name).string();
    }

    std::optional<qel_media_kind_scope> picture_kind, flash_kind;
};

TEST(MediaKinds, ComeFromTheFileName)
{
    struct row { const char* file; int kind; };
    for (row r : {row{"", 11}, row{"/a/b.png", 4}, row{"/a/b.JPG", 4}, row{"/a/b.bmp", 4},
                  row{"/a/feed.qelbridge", 10}, row{"/a/show.QELTEXT", 9}, row{"/a/x.swf", 5}, row{"/a/x.avi", 0},
                  row{"/a/x.MPEG", 0}, row{"/a/x.mpg", 0}, row{"/a/y.mov", 1}, row{"/a/z.xyz", 11},
                  row{"/a/noextension", 11}})
        EXPECT_EQ(qel_mediamanager::get_media_kind(r.file), r.kind) << r.file;
}

TEST_F(MediaManager, OneMediaPerPathHoweverItIsWritten)
{
    const std::string abs = file("pic.png");
    qel_cached_media* m = manager->open_media(abs);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(manager->open_media("pic.png"), m);
    EXPECT_EQ(manager->open_media("./sub/../pic.png"), m);
    const char* home = getenv("HOME");
    const std::string old_home = home ? home : "";
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(manager->open_media("~/pic.png"), m);
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_EQ(manager->media_count(), 1u);
    EXPECT_EQ(fake_picture::alive, 1);
    EXPECT_EQ(manager->all_paths(), std::vector<std::string>{abs});
    EXPECT_EQ(manager->picture_paths(), std::vector<std::string>{abs});
}

TEST_F(MediaManager, ConcurrentOpensOfOnePathShareOneObject)
{
    fake_picture::open_ms = 50;
    const std::string path = file("same.png");
    qel_cached_media* got[2] = {nullptr, nullptr};
    std::thread other([&] { got[1] = manager->open_media(path); });
    got[0] = manager->open_media(path);
    other.join();
    fake_picture::open_ms = 0;
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(fake_picture::alive, 1);
    EXPECT_EQ(got[0]->getKind(), qel_media_kind::still_picture);  // still a live object
    EXPECT_EQ(manager->all_paths().size(), 1u);
}

TEST_F(MediaManager, NullPathGivesNothingWithoutAReport)
{
    EXPECT_EQ(manager->open_media("NULL"), nullptr);
    EXPECT_EQ(manager->open_media("null"), nullptr);
    EXPECT_EQ(reports(), 0);
}

// A file that is there but no kind opens is told by its kind; one that is
// not there is missing, whatever its name says it holds.
TEST_F(MediaManager, FailuresAreReportedWithTheirReason)
{
    struct row { std::string file; std::string report; };
    const std::string d = dir.path().string() + "/";
    qel_write_text_file(dir.path() / "s.qeltext", "<QelvarothText/>");
    for (const char* name : {"m.mov", "m.mpg", "f.xyz"})
        file(name);
    const std::string missing = " / file does not exist";
    for (const row& r : {row{d + "m.mov", "not opening " + d + "m.mov "},
                         row{d + "m.mpg", "not opening " + d + "m.mpg "},
                         row{d + "f.xyz", "Error: Cannot open this media type: " + d + "f.xyz"},
                         row{d + "s.qeltext", "not opening " + d + "s.qeltext / Malformed XML: Text not defined"},
                         row{d + "gone.mp4", "not opening " + d + "gone.mp4" + missing},
                         row{d + "gone.avi", "not opening " + d + "gone.avi" + missing},
                         row{d + "gone.mov", "not opening " + d + "gone.mov" + missing},
                         row{d + "gone.xyz", "not opening " + d + "gone.xyz" + missing}}) {
        const int before = reports();
        EXPECT_EQ(manager->open_media(r.file), nullptr) << r.file;
        EXPECT_EQ(reports(), before + 1);
        EXPECT_EQ(last_report(), r.report);
    }
    fake_picture::fail_next_open = true;
    EXPECT_EQ(manager->open_media(d + "bad.png"), nullptr);
    EXPECT_EQ(last_report(), "not opening " + d + "bad.png / broken file");
    EXPECT_EQ(fake_picture::alive, 0);
    EXPECT_EQ(manager->media_count(), 0u);
    EXPECT_TRUE(manager->all_paths().empty());
}

// A file moved away after its media opened is missing for the next open, as
// one never opened is, however the path is written; the media stays for
// the clips that play it, and once the file is back it is handed out again.
TEST_F(MediaManager, AFileGoneSinceItsMediaOpenedIsMissingForTheNextOpen)
{
    const std::string path = file("moved.png");
    qel_cached_media* m = manager->open_media(path);
    ASSERT_NE(m, nullptr);
    std::filesystem::rename(path, path + ".away");
    for (const std::string& asked : {path, std::string("moved.png")}) {
        const int before = reports();
        EXPECT_EQ(manager->open_media(asked), nullptr) << asked;
        EXPECT_EQ(reports(), before + 1) << asked;
        EXPECT_EQ(last_report(), "not opening " + path + " / file does not exist");
    }
    EXPECT_EQ(fake_picture::alive, 1);
    EXPECT_EQ(m->getKind(), qel_media_kind::still_picture);
    std::filesystem::rename(path + ".away", path);
    EXPECT_EQ(manager->open_media(path), m);
    EXPECT_EQ(manager->media_count(), 1u);
}

// Paths another machine sent that fail to open are its problem: one log line
// in a while, never the operator's error report.
TEST_F(MediaManager, RemotePathsThatFailAreLoggedNotReported)
{
    const std::string d = dir.path().string() + "/";
    qel_remote_log::instance().forget();
    qel_report_capture log;
    for (int i = 0; i < 10; ++i) {
        const std::string movie = d + "m" + std::to_string(i) + ".mov";
        EXPECT_EQ(manager->open_media(movie, false, false, qel_media_open_origin::remote), nullptr);
        EXPECT_EQ(manager->open_media(d + "f.xyz", false, false, qel_media_open_origin::remote), nullptr);
        fake_picture::fail_next_open = true;
        EXPECT_EQ(manager->open_media(d + "bad.png", false, false, qel_media_open_origin::remote), nullptr);
    }
    EXPECT_EQ(reports(), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"not opening " + d + "m0.mov / file does not exist"});
    EXPECT_EQ(manager->media_count(), 0u);
}

// Every kind reads its file while it opens, on the asking thread: a FIFO,
// a device or a folder is refused before any kind sees it, with the report
// of a file nothing can open. A link to a regular file is followed.
TEST_F(MediaManager, OnlyRegularFilesAreOpened)
{
    const std::filesystem::path d = dir.path();
    ASSERT_EQ(mkfifo((d / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directory(d / "folder.png");
    std::filesystem::create_symlink("/dev/zero", d / "device.png");
    for (const char* name : {"fifo.png", "folder.png", "device.png"}) {
        const std::string path = (d / name).string();
        const int before = reports();
        EXPECT_EQ(manager->open_media(path), nullptr) << name;
        EXPECT_EQ(reports(), before + 1) << name;
        EXPECT_EQ(last_report(), "Error: Cannot open this media type: " + path);
    }
    EXPECT_EQ(fake_picture::alive, 0);
    qel_write_text_file(d / "real.png", "picture");
    std::filesystem::create_symlink(d / "real.png", d / "linked.png");
    EXPECT_NE(manager->open_media((d / "linked.png").string()), nullptr);
}

TEST_F(MediaManager, AMediaOpenedForARemoteCommandKnowsNoPersonIsThere)
{
    const std::string d = dir.path().string() + "/";
    qel_cached_media* remote = manager->open_media(file("remote.png"), false, false, qel_media_open_origin::remote);
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(fake_picture::last_opened_by_person);
    EXPECT_FALSE(remote->opened_by_person);
    ASSERT_NE(manager->open_media(d + "local.png"), nullptr);
    EXPECT_TRUE(fake_picture::last_opened_by_person);
    // Opened before, the media stays as it was opened.
    EXPECT_EQ(manager->open_media(d + "remote.png"), remote);
}

TEST_F(MediaManager, InternalMediaAreHeldButNotListed)
{
    qel_cached_media* m = manager->open_media(dir.path().string() + "/skin.png", true);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->internal);
    EXPECT_FALSE(m->opening);
    EXPECT_EQ(manager->media_count(), 1u);
    EXPECT_TRUE(manager->all_paths().empty());
    EXPECT_TRUE(manager->picture_paths().empty());
}

TEST_F(MediaManager, ListsAreSortedByExtension)
{
    const std::string d = dir.path().string() + "/";
    for (const char* f : {"c.tif", "a.png", "b.bmp", "z.swf"})
        ASSERT_NE(manager->open_media(d + f), nullptr) << f;
    EXPECT_EQ(manager->all_paths(), (std::vector<std::string>{d + "b.bmp", d + "a.png", d + "z.swf", d + "c.tif"}));
    EXPECT_EQ(manager->picture_paths(), (std::vector<std::string>{d + "b.bmp", d + "a.png", d + "c.tif"}));
    EXPECT_EQ(manager->flash_paths(), std::vector<std::string>{d + "z.swf"});
    EXPECT_TRUE(manager->movie_paths().empty());
    EXPECT_TRUE(manager->live_names().empty());
}

TEST_F(MediaManager, ReloadSwapsOnlyAfterTheReplacementOpened)
{
    const std::string path = file("r.png");
    qel_cached_media* first = manager->open_media(path);
    ASSERT_NE(first, nullptr);
    auto* clip = reinterpret_cast<qel_media_client*>(0x40);
    first->set_user(true, clip);

    qel_cached_media* second = manager->reload_media(path);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager->open_media(path), second);
    // The clip's old object stays valid until the manager goes.
    EXPECT_EQ(fake_picture::alive, 2);
    EXPECT_EQ(first->getKind(), qel_media_kind::still_picture);
    EXPECT_EQ(manager->all_paths().size(), 1u);  // a reload lists nothing new

    // A failed reload keeps what the path held.
    fake_picture::fail_next_open = true;
    EXPECT_EQ(manager->reload_media(path), second);
    EXPECT_EQ(manager->open_media(path), second);
    EXPECT_EQ(fake_picture::alive, 2);

    // Without users the replaced object goes at once.
    EXPECT_NE(manager->reload_media(path), second);
    EXPECT_EQ(fake_picture::alive, 2);

    // Not open, or not a still picture: nothing is reopened.
    EXPECT_EQ(manager->reload_media(dir.path().string() + "/none.png"), nullptr);
    qel_cached_media* flash = manager->open_media(dir.path().string() + "/f.swf");
    EXPECT_EQ(manager->reload_media(dir.path().string() + "/f.swf"), flash);

    manager.reset();
    EXPECT_EQ(fake_picture::alive, 0);
}

// A still picture whose kind, asked on any thread but the test's, takes a
// while to answer: the cache reader asks every media it finds, so a reload
// can come while it is inside this one. The destructor notes a deletion
// during an answer.
struct slow_to_answer : test_media {
    static inline std::atomic<const void*> answering{nullptr};
    static inline std::atomic<int> deleted_while_answering{0};
    static inline std::thread::id test_thread;
    slow_to_answer() : test_media(qel_media_kind::still_picture) {}
    ~slow_to_answer() override
    {
        if (answering.load() == this)
            ++deleted_while_answering;
    }
    int getKind() override
    {
        if (std::this_thread::get_id() != test_thread) {
            answering = this;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            answering = nullptr;
        }
        return qel_media_kind::still_picture;
    }
    bool open(const std::string& path) override
    {
        media_file = path;
        return setDimensions(4, 4, 1, 40.0f, false, false);
    }
    bool isStillPicture() override { return true; }
};

TEST_F(MediaManager, AReloadWaitsForTheCacheReaderToLeaveThePictureItReplaces)
{
    picture_kind.emplace(qel_media_kind::still_picture,
                         [] { return static_cast<qel_cached_media*>(new slow_to_answer); });
    slow_to_answer::test_thread = std::this_thread::get_id();
    const std::string path = dir.path().string() + "/asked.png";
    qel_cached_media* held = manager->open_media(path);
    ASSERT_NE(held, nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Unused, the replaced picture is deleted by the reload itself.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (slow_to_answer::answering.load() != held && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(slow_to_answer::answering.load(), held) << "the cache reader never asked the picture";
        qel_cached_media* replacement = manager->reload_media(path);
        ASSERT_NE(replacement, nullptr);
        EXPECT_NE(replacement, held);
        EXPECT_EQ(manager->media_count(), 1u);
        held = replacement;
    }
    EXPECT_EQ(slow_to_answer::deleted_while_answering.load(), 0);
}

TEST_F(MediaManager, EveryMediaTicksOncePerFrameAndOnResize)
{
    auto* a = static_cast<fake_flash*>(manager->open_media(dir.path().string() + "/a.swf"));
    auto* b = static_cast<fake_flash*>(manager->open_media(dir.path().string() + "/b.swf", true));
    ASSERT_TRUE(a && b);
    manager->per_frame_update();
    manager->per_frame_update();
    manager->on_resize();
    EXPECT_EQ(a->ticks, 3);
    EXPECT_EQ(b->ticks, 3);
}

TEST_F(MediaManager, JitterBridgesThatDoNotOpenAreNotListed)
{
    manager.reset();
    settings().set_int("/media/jitter_bridges/", "open", 2);
    manager = std::make_unique<qel_mediamanager>();
    EXPECT_TRUE(manager->live_paths().empty());
    EXPECT_EQ(manager->media_count(), 0u);
}

TEST_F(MediaManager, DroppedFilesAreOpenedOnce)
{
    const std::string d = dir.path().string() + "/";
    file("1.png");
    file("2.png");
    qel_open_dropped_media(*manager, {d + "1.png", d + "x.mov", d + "2.png", d + "1.png"}, -1, -1);
    EXPECT_EQ(manager->media_count(), 2u);
    qel_open_dropped_media(*manager, {}, -1, -1);
    EXPECT_EQ(manager->media_count(), 2u);
}

// A clip that needs the chunks it is given.
struct needy_clip : qel_media_client {
    std::vector<int> needs;
    bool list_cache_chunks_ahead(std::vector<int>& first_frames, int) override
    {
        first_frames.insert(first_frames.end(), needs.begin(), needs.end());
        return true;
    }
};

struct fake_folder : test_media {
    fake_folder() : test_media(qel_media_kind::picture_folder) {}
};

TEST_F(MediaManager, HousekeepingDropsChunksNoClientNeedsWhileOverBudget)
{
    // Two cache-backed media, registered as pictures are (the factory is the
    // test's): one with a client that needs chunk 0, one with none.
    const auto old = qel_mediamanager::set_media_kind(
        {qel_media_kind::still_picture, [] { return static_cast<qel_cached_media*>(new fake_folder); }, nullptr});
    qel_cached_media* used = manager->open_media(dir.path().string() + "/used.png");
    qel_cached_media* idle = manager->open_media(dir.path().string() + "/idle.png");
    qel_mediamanager::set_media_kind(old);
    ASSERT_TRUE(used && idle);
    used->setDimensions(8, 8, 200, 40.0f, false, false);
    idle->setDimensions(8, 8, 200, 40.0f, false, false);

    auto install = [&](qel_cached_media* m, int first) {
        auto chunk = std::make_unique<qel_cache_chunk>(m, 1 << 20);
        for (int k = 0; k < 50; ++k) {
            chunk->frame_offsets.push_back(k * 16);
            chunk->frame_sizes.push_back(16);
            chunk->frame_indices.push_back(first + k);
        }
        qel_cache_chunk::install(std::move(chunk));
        manager->add_loaded_chunk({m, first, first + 49, 1 << 20});
    };
    for (int first : {0, 50, 100})
        install(used, first);
    install(idle, 0);
    needy_clip clip;
    clip.needs = {0};
    used->setClient(true, &clip);

    // Budget 2 MiB, 4 MiB of chunks: level 4.
    settings().set_int("/memory/fixed/", "amount", 2);
    qel_clock_ms = 2000;
    manager->housekeeping();
    EXPECT_EQ(qel_installed_chunk_count(idle), 0u);
    EXPECT_EQ(manager->loaded_chunk_count(idle), 0u);
    // The needed chunk stays; the excess went with the others.
    EXPECT_EQ(qel_installed_chunk_count(used), 1u);
    EXPECT_EQ(manager->loaded_chunk_count(used), 1u);
    EXPECT_EQ(used->getFrame(10)->format(), qel_frame_format::dxt1);
    EXPECT_EQ(used->getFrame(60)->format(), qel_frame_format::none);
    used->setClient(false, &clip);
}

}
