// The cache writer: its job map, the chunk files it writes, its progress
// replies and its failures.
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_file.h"
#include "media/qel_compressthread.h"
#include "media/qel_mediaframe.h"
#include "support/qel_test_log.h"
#include "support/qel_test_media.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <liblzf/lzf.h>
#include <osc/OscReceivedElements.h>
#include <squish.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A media whose frames are made in memory: B = x, G = y, R = frame, A = x
// (with alpha) or 255.
class pattern_media : public test_media {
public:
    // The tests lean on these values: 40 ms per frame returns as 40000 in the chunk header, and
    // the file name returns there and, without its extension, in the failure message. The cache
    // folder ends in a slash and is created here, so a chunk can be written without further setup.
    pattern_media(const fs::path& folder, unsigned w, unsigned h, unsigned n, bool alpha, bool lossless_)
    {
        setDimensions(w, h, n, 40.0f, alpha, lossless_);
        media_file = (folder / "shot_0001.png").string();
        cache_folder = (folder / "cache").string() + "/";
        fs::create_directories(cache_folder);
    }
    // Fills the frame in place, at once and on the caller's thread. A frame that already has a
    // format is left as it is, and with starve set the frame stays empty, which is how a test
    // plays a frame that does not arrive.
    void loadFrame(int i, int) override
    {
        if (starve)
            return;
        qel_mediaframe* f = getFrame(static_cast<unsigned>(i));
        if (f->format() != qel_frame_format::none)
            return;
        f->set_pixels(pixels(i).data(), static_cast<int>(width * height * 4), qel_frame_format::bgra);
    }
    // Rebuilds a frame's expected bytes without going through the frame store, so a test can
    // compare them with what was unpacked. The casts wrap at 256: in a 640 wide picture, x = 300
    // gives B = 44.
    std::vector<uint8_t> pixels(int i) const
    {
        std::vector<uint8_t> p(width * height * 4);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                uint8_t* px = &p[(y * width + x) * 4];
                px[0] = static_cast<uint8_t>(x);
                px[1] = static_cast<uint8_t>(y);
                px[2] = static_cast<uint8_t>(i);
                px[3] = has_alpha ? static_cast<uint8_t>(x) : 255;
            }
        return p;
    }
    std::atomic<bool> starve{false};
};

// A file that can't be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<uint8_t> read_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Does no bounds check: at + 3 must lie inside b. The top byte is widened to unsigned before its
// shift, since shifting an int of 128 or more by 24 would not fit. The bytes 4D 01 00 00 give 333.
int32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// Polls every 20 ms, 3000 times by default. The limit counts sleeps, not clock time, so a slow
// condition makes the real wait longer. The last call catches a condition that came true during
// the final sleep.
template <typename F>
bool wait_for(F done, int timeout_ms = 60000)
{
    for (int t = 0; t < timeout_ms; t += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Gives each test a new writer with default hooks and reset cache locks. The hooks and locks live
// outside the fixture, so they are set before the writer exists, and the old hooks are put back
// after it is gone.
class CompressThread : public media_folder_test {
protected:
    void SetUp() override
    {
        media_folder_test::SetUp();
        saved_hooks = qel_cache_room_hooks();
        qel_cache_room_hooks() = qel_cache_hooks();
        qel_cache_locks::set_write(qel_cache_locks::no_write);
        qel_cache_locks::set_read(qel_cache_locks::no_read);
        writer = std::make_unique<qel_compressthread>(nullptr);
    }
    void TearDown() override
    {
        // The writer goes first: restoring the hooks while its thread could still call them would
        // be a race, and so would removing the chunks.
        writer.reset();
        remove_all_cache_chunks();
        qel_cache_room_hooks() = saved_hooks;
        media_folder_test::TearDown();
    }
    fs::path chunk(const qel_cached_media& m, int first) { return make_cache_chunk_name(m.cache_folder, first); }

    // Declared after a test's media: the writer stops before they go.
    struct writer_stop {
        // Locals are destroyed in reverse order, so a writer_stop declared after the media runs
        // first. Without it the writer, a fixture member, would outlive the test body and could
        // touch media that no longer exist.
        qel_compressthread& writer;
        ~writer_stop()
        {
            writer.stop();
            remove_all_cache_chunks();
        }
    };

    qel_poolref pool;
    qel_cache_hooks saved_hooks;
    std::unique_ptr<qel_compressthread> writer;
};

}

TEST_F(CompressThread, JobsCountEachChunkOnce)
{
    pattern_media m(dir.path(), 16, 16, 120, false, false);
    const writer_stop stop{*writer};
    m.opening = true;  // keeps the writer away while the jobs are looked at
    std::vector<qel_compressjob_map> published;
    // Runs once per accepted add_job, as the count of five below shows.
    qel_cache_room_hooks().set_jobs = [&](const qel_compressjob_map& jobs) { published.push_back(jobs); };
    for (int first : {0, 50, 100})
        writer->add_job(&m, first);
    qel_compressjob job = writer->jobs_copy().at(&m);
    EXPECT_EQ(job.chunks, (std::set<int>{0, 50, 100}));
    EXPECT_EQ(job.total_frames, 120);
    // Frame 73 lies in the chunk 50 to 99, which is already queued. Neither call may add to the
    // total, which stays 50 + 50 + 20 = 120, yet both publish the map again: 3 + 2 = 5.
    writer->add_job(&m, 73);
    writer->add_job(&m, 73);
    EXPECT_EQ(writer->jobs_copy().at(&m).total_frames, 120);
    EXPECT_EQ(published.size(), 5u);

    // A still picture has no chunks to write, so it must not get a job at all.
    test_media still(qel_media_kind::still_picture);
    writer->add_job(&still, 0);
    EXPECT_EQ(writer->jobs_copy().count(&still), 0u);
    writer->add_job(&m, 120);  // beyond the last frame
    EXPECT_EQ(writer->jobs_copy().at(&m).chunks.size(), 3u);

    EXPECT_EQ(writer->count_running_jobs(), 1);
    // A suspended job stays in the map but no longer counts as running. Its removal afterwards is
    // what empties the map.
    writer->toggle_suspended(&m);
    EXPECT_EQ(writer->count_running_jobs(), 0);
    writer->remove_job(&m);
    EXPECT_TRUE(writer->jobs_copy().empty());
}

TEST_F(CompressThread, WritesChunkFilesAsTheFormatSays)
{
    pattern_media m(dir.path(), 640, 480, 120, false, false);
    std::vector<std::string> packets;
    // The mutex, and the atomics below, let the hooks run on the writer's thread while the test
    // reads the results. They are declared before writer_stop and so outlive the running writer.
    std::mutex packets_mutex;
    qel_cache_room_hooks().send_reply = [&](const std::string& p) {
        std::lock_guard<std::mutex> lock(packets_mutex);
        packets.push_back(p);
    };
    std::atomic<int> last_done{0}, last_total{0};
    qel_cache_room_hooks().update_progress = [&](qel_cached_media*, int total, int done) {
        last_total = total;
        last_done = done;
    };
    const writer_stop stop{*writer};
    // Taken before the first job is queued, so the time stored in the header can't be earlier,
    // give or take the one second allowed below.
    const std::time_t before = std::time(nullptr);
    for (int first : {0, 50, 100})
        writer->add_job(&m, first);
    ASSERT_TRUE(wait_for([&] { return m.cache_complete.load(); }, 180000));
    EXPECT_EQ(last_done.load(), 120);
    EXPECT_EQ(last_total.load(), 120);
    // A job with nothing left is dropped at the next pass.
    EXPECT_TRUE(wait_for([&] { return writer->jobs_copy().empty(); }));

    for (int first : {0, 50, 100}) {
        SCOPED_TRACE(first);
        const std::vector<uint8_t> b = read_bytes(chunk(m, first));
        // 337 is the 333 byte header plus the first record's 4 byte link. The check comes before
        // the fixed offsets are read.
        ASSERT_GT(b.size(), 337u);
        // Ten bytes are the nine letters and the zero after them; the rest of the field up to
        // offset 32 must be zero.
        EXPECT_EQ(std::memcmp(b.data(), "qelvaroth\0", 10), 0);
        for (int i = 10; i < 32; ++i)
            ASSERT_EQ(b[i], 0);
        EXPECT_EQ(le32(b, 32), 4);
        EXPECT_EQ(le32(b, 36), 1918);
        EXPECT_GE(le32(b, 40), qel_cache_local_time(before) - 1);
        // The last chunk holds what remains: 120 - 100 = 20 frames.
        EXPECT_EQ(le32(b, 44), first == 100 ? 20 : 50);
        // This field equals the offset at which the first record starts, where the walk below
        // begins.
        EXPECT_EQ(le32(b, 48), 333);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[52]), 4), "qel2");
        EXPECT_EQ(le32(b, 56), 640);
        EXPECT_EQ(le32(b, 60), 480);
        // 40.0 ms per frame, stored in thousandths of a millisecond.
        EXPECT_EQ(le32(b, 64), 40000);
        // The bare file name without its folder: 13 characters and a zero, so the padding check
        // starts at 68 + 14.
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[68]), "shot_0001.png");
        for (int i = 68 + 14; i < 333; ++i)
            ASSERT_EQ(b[i], 0) << i;
        // The chain: each link is P + 4 + L, the last equals the length,
        // each record unpacks to one DXT1 frame.
        size_t p = 333;
        int records = 0;
        // DXT1 takes 8 bytes per 4 x 4 block, half a byte per pixel: 640 * 480 / 2 = 153600.
        std::vector<uint8_t> frame(153600);
        while (p < b.size()) {
            const size_t link = static_cast<size_t>(le32(b, p));
            // A link that did not move forward would loop for ever or make the unsigned length
            // below wrap, so both bounds stop the test.
            ASSERT_GT(link, p + 4);
            ASSERT_LE(link, b.size());
            EXPECT_EQ(lzf_decompress(&b[p + 4], static_cast<unsigned>(link - p - 4), frame.data(),
                                     static_cast<unsigned>(frame.size())),
                      153600u);
            p = link;
            ++records;
        }
        EXPECT_EQ(p, b.size());
        EXPECT_EQ(records, first == 100 ? 20 : 50);
    }
    EXPECT_FALSE(fs::exists(qel_cache_temp_name(chunk(m, 0).string())));

    // The replies: "compressionstatus" with the path, the last at 1.0.
    std::lock_guard<std::mutex> lock(packets_mutex);
    // One reply per frame over the three chunks: 50 + 50 + 20.
    ASSERT_EQ(packets.size(), 120u);
    osc::ReceivedPacket packet(packets.back().data(), static_cast<osc::osc_bundle_element_size_t>(packets.back().size()));
    ASSERT_TRUE(packet.IsBundle());
    osc::ReceivedBundle bundle(packet);
    const osc::ReceivedMessage message(*bundle.ElementsBegin());
    EXPECT_STREQ(message.AddressPattern(), "/qel/reply");
    auto arg = message.ArgumentsBegin();
    // In OSC the time tag 1 means "immediately".
    EXPECT_EQ((arg++)->AsTimeTag(), 1u);
    EXPECT_STREQ((arg++)->AsString(), "compressionstatus");
    EXPECT_EQ(std::string((arg++)->AsString()), m.media_file);
    EXPECT_FLOAT_EQ((arg++)->AsFloat(), 1.0f);
}

TEST_F(CompressThread, TagsAndPayloadsFollowAlphaAndLossless)
{
    struct row {
        const char* what;
        bool alpha, lossless;
        const char* tag;
        size_t payload;
    };
    // The writer keeps working with the pointers it was given, so the media are held by
    // unique_ptr: their addresses stay the same when the vector grows. The vector comes before
    // writer_stop and so outlives the writer's work.
    std::vector<std::unique_ptr<pattern_media>> media;
    const writer_stop stop{*writer};
    // With alpha the payload is one byte per pixel, 4096 for 64 x 64. Lossless keeps four, 16384.
    for (row r : {row{"alpha", true, false, "qel3", 64 * 64}, row{"lossless", false, true, "qel4", 64 * 64 * 4}}) {
        SCOPED_TRACE(r.what);
        const fs::path folder = dir.path() / r.what;
        media.push_back(std::make_unique<pattern_media>(folder, 64, 64, 3, r.alpha, r.lossless));
        pattern_media& m = *media.back();
        writer->add_job(&m, 0);
        ASSERT_TRUE(wait_for([&] { return m.cache_complete.load(); }));
        const std::vector<uint8_t> b = read_bytes(chunk(m, 0));
        ASSERT_GT(b.size(), 337u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[52]), 4), r.tag);
        // The 16 spare bytes let a payload that is slightly too long show up as a wrong count;
        // lzf_decompress returns 0 when the output does not fit.
        std::vector<uint8_t> frame(r.payload + 16);
        const size_t link = static_cast<size_t>(le32(b, 333));
        ASSERT_LE(link, b.size());
        const unsigned n = lzf_decompress(&b[337], static_cast<unsigned>(link - 337), frame.data(),
                                          static_cast<unsigned>(frame.size()));
        ASSERT_EQ(n, r.payload);
        if (r.lossless) {
            frame.resize(n);
            EXPECT_EQ(frame, m.pixels(0));  // byte-exact, in the frame's own order
        }
    }
}

TEST_F(CompressThread, IncompressibleLosslessFramesStillFit)
{
    // Gives repeatable noise, seeded by the frame number, that LZF finds hardly any matches in.
    // The top byte of the generator is used because its low bits repeat after short periods.
    class noise_media : public pattern_media {
    public:
        using pattern_media::pattern_media;
        void loadFrame(int i, int) override
        {
            std::vector<uint8_t> p(width * height * 4);
            uint32_t s = 12345u + static_cast<uint32_t>(i);
            for (uint8_t& v : p) {
                s = s * 1664525u + 1013904223u;
                v = static_cast<uint8_t>(s >> 24);
            }
            getFrame(static_cast<unsigned>(i))->set_pixels(p.data(), static_cast<int>(p.size()), qel_frame_format::bgra);
        }
    };
    noise_media m(dir.path(), 32, 32, 2, false, true);
    const writer_stop stop{*writer};
    writer->add_job(&m, 0);
    ASSERT_TRUE(wait_for([&] { return m.cache_complete.load(); }));
    const std::vector<uint8_t> b = read_bytes(chunk(m, 0));
    ASSERT_GT(b.size(), 337u);
    const size_t link = static_cast<size_t>(le32(b, 333));
    ASSERT_LE(link, b.size());
    // LZF puts a control byte before each run of up to 32 literals, so 4096 bytes without a match
    // grow to about 4096 + 128 = 4224. An output buffer of just the frame's size would make the
    // compressor give up.
    EXPECT_GT(link - 337, 32u * 32u * 4u);  // bigger than the frame, and kept
    std::vector<uint8_t> frame(32 * 32 * 4);
    EXPECT_EQ(lzf_decompress(&b[337], static_cast<unsigned>(link - 337), frame.data(), 4096u), 4096u);
}

TEST_F(CompressThread, SuspendingAJobLetsTheNextRun)
{
    auto a = std::make_unique<pattern_media>(dir.path() / "a", 64, 64, 150, false, false);
    auto b = std::make_unique<pattern_media>(dir.path() / "b", 64, 64, 150, false, false);
    const writer_stop stop{*writer};
    // Jobs are keyed by media address. Taking the lower address as first picks the job that a walk
    // in key order meets first, so second can finish ahead of it only because first is suspended.
    pattern_media* first = a.get() < b.get() ? a.get() : b.get();
    pattern_media* second = first == a.get() ? b.get() : a.get();
    first->opening = true;  // hold the queue while it is filled
    second->opening = false;
    for (int c : {0, 50, 100})
        writer->add_job(first, c);
    writer->add_job(second, 0);
    // Suspended before opening is cleared, so there is no moment at which the writer could start
    // on it.
    writer->toggle_suspended(first);
    first->opening = false;
    ASSERT_TRUE(wait_for([&] { return fs::exists(chunk(*second, 0)); }));
    EXPECT_FALSE(fs::exists(chunk(*first, 0)));
    writer->toggle_suspended(first);
    ASSERT_TRUE(wait_for([&] { return fs::exists(chunk(*first, 100)); }));
    EXPECT_TRUE(first->cache_complete);
}

TEST_F(CompressThread, AFrameThatNeverArrivesFailsItsChunk)
{
    pattern_media m(dir.path(), 16, 16, 120, false, false);
    const writer_stop stop{*writer};
    m.media_file = (dir.path() / "shot_0001.png").string();
    m.starve = true;
    qel_capture_log log;
    // The log target is a local, so the old one has to be back in place before the test ends.
    wxLog* old = wxLog::SetActiveTarget(&log);
    const auto start = std::chrono::steady_clock::now();
    writer->add_job(&m, 100);
    bool failed = false;
    // The range in the message is that of a full chunk, 100 to 149, although the media ends at
    // frame 119. The name appears without its extension.
    const std::string expected = "Compression of shot_0001 frames 100-149 failed.\n"
                                 "Built in encoder failed. Please use the standalone encoder.";
    // Waits for up to 300 * 50 ms = 15 seconds, well beyond the 4.9 seconds that must pass before
    // the failure.
    for (int t = 0; t < 300 && !failed; ++t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // wxWidgets buffers messages logged on other threads until the main thread flushes them,
        // so without this call the writer's message would not reach the capture log.
        wxLog::FlushActive();
        for (const std::string& line : log.lines)
            failed = failed || line.find(expected) != std::string::npos;
    }
    wxLog::SetActiveTarget(old);
    EXPECT_TRUE(failed);
    // The writer must give a late frame time: failing sooner than this counts as an error.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    EXPECT_FALSE(fs::exists(chunk(m, 100)));
    EXPECT_FALSE(fs::exists(qel_cache_temp_name(chunk(m, 100).string())));
    EXPECT_FALSE(m.cache_complete);
}

TEST_F(CompressThread, UnwritableFolderFailsTheChunkAndGoesOn)
{
    pattern_media bad(dir.path() / "bad", 16, 16, 10, false, false);
    // The constructor made a usable cache folder. This points the media at one whose parent does
    // not exist either, so the chunk file can't be opened.
    bad.cache_folder = (dir.path() / "missing" / "cache").string() + "/";
    pattern_media good(dir.path() / "good", 16, 16, 10, false, false);
    const writer_stop stop{*writer};
    writer->add_job(&bad, 0);
    writer->add_job(&good, 0);
    ASSERT_TRUE(wait_for([&] { return good.cache_complete.load(); }));
    EXPECT_FALSE(bad.cache_complete);
}

TEST_F(CompressThread, StoppingMidChunkLeavesNoChunkFile)
{
    // Large frames make the chunk slow enough that a stop after the third frame lands well before
    // the fiftieth.
    pattern_media m(dir.path(), 1024, 1024, 50, false, false);
    const writer_stop stop{*writer};
    std::atomic<int> done{0};
    qel_cache_room_hooks().update_progress = [&](qel_cached_media*, int, int d) { done = d; };
    writer->add_job(&m, 0);
    ASSERT_TRUE(wait_for([&] { return done.load() >= 3; }));
    // Stopped by hand here and again by writer_stop at the end, so stop has to bear being called
    // twice.
    writer->stop();
    EXPECT_LT(done.load(), 50);
    EXPECT_FALSE(fs::exists(chunk(m, 0)));
    // A stop may leave the temporary file behind. Once that is cleaned up, nothing else may remain
    // in the folder.
    qel_remove_cache_temp_files(m.cache_folder);
    EXPECT_TRUE(fs::is_empty(m.cache_folder));
}

