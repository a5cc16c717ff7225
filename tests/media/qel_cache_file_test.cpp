// Chunk files of the media cache: the header's bytes, the reader's verdicts
// on hand-made (and damaged) files, and the locks between writer and reader.
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_file.h"
#include "media/qel_cache_reader.h"
#include "media/qel_media_client.h"
#include "media/qel_mediaframe.h"
#include "support/qel_test_media.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <liblzf/lzf.h>

namespace fs = std::filesystem;

namespace {

// Overwrites four bytes in place, lowest first, so b must already reach at + 4. The cast to
// unsigned comes before the shift so that a negative value gives its two's complement bytes.
void put32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// A chunk file as a writer would make it: header, pad byte, records of
// `payload_bytes` LZF-packed bytes each.
struct chunk_bytes {
    // Tests change one field at a time from this valid file. count is what the header claims and
    // records is what is really written, so setting them apart makes a file that ends early but
    // cleanly.
    int version = 4;
    int build = 1918;
    int count = 50;
    int records = 50;
    // The encoded header is 332 bytes, so 333 leaves one pad byte. make() resizes to this offset,
    // and a smaller value would cut the header itself.
    int first_record = 333;
    std::string tag = "qel2";
    int frame_time_us = 40000;
    int payload_bytes = 64;

    // Builds the bytes in memory, so that a test can damage them before they reach the disk.
    // record_offsets, if given, gets the position of each record's link, which the truncation rows
    // use to cut at an exact place.
    std::vector<uint8_t> make(std::vector<int>* record_offsets = nullptr) const
    {
        qel_cache_header h;
        h.magic = "qelvaroth";
        h.version = version;
        h.build = build;
        h.frame_count = count;
        h.first_record = first_record;
        h.tag = tag;
        h.width = 16;
        h.height = 16;
        h.frame_time_us = frame_time_us;
        h.media_name = "shot_0001.png";
        std::vector<uint8_t> b = qel_encode_cache_header(h);
        b.resize(static_cast<size_t>(first_record), 0);
        std::vector<uint8_t> raw(static_cast<size_t>(payload_bytes));
        for (int r = 0; r < records; ++r) {
            // The pattern depends on the record as well as the position, so a record unpacked into
            // the wrong frame shows. Byte 10 of record 1 is 10 * 7 + 1 = 71.
            for (size_t i = 0; i < raw.size(); ++i)
                raw[i] = static_cast<uint8_t>(i * 7 + r);
            // 64 bytes in steps of 7 never repeat, so LZF finds nothing to shorten and its output
            // is a little longer than its input. lzf_compress returns 0 when the output does not
            // fit, hence the generous room.
            std::vector<uint8_t> packed(raw.size() * 2 + 64);
            const unsigned n = lzf_compress(raw.data(), static_cast<unsigned>(raw.size()), packed.data(),
                                            static_cast<unsigned>(packed.size()));
            const size_t at = b.size();
            if (record_offsets)
                record_offsets->push_back(static_cast<int>(at));
            // A record is a 4-byte link followed by the packed data. The link is the absolute
            // offset of the next record, not a length: a record at 333 with n packed bytes links
            // to 337 + n. The last link equals the file's size.
            b.resize(at + 4);
            put32(b, at, static_cast<int32_t>(at + 4 + n));
            b.insert(b.end(), packed.begin(), packed.begin() + n);
        }
        return b;
    }
};

// Replaces whatever the file held, and an empty vector leaves an empty file. The stream is closed
// on return, so a reader called next sees every byte.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 16 x 16 media of 120 frames whose cache folder is the test's folder.
class CacheFile : public media_folder_test {
protected:
    // With 120 frames the chunks start at 0, 50 and 100, and the last one covers only 20 frames.
    // The locks are static and outlive a test, so both are reset here; a path left in one would
    // make reads of that chunk come back as skipped.
    void SetUp() override
    {
        media_folder_test::SetUp();
        media.setDimensions(16, 16, 120, 40.0f, false, false);
        media.cache_folder = (dir.path() / "cache").string() + "/";
        fs::create_directories(media.cache_folder);
        qel_cache_locks::set_write(qel_cache_locks::no_write);
        qel_cache_locks::set_read(qel_cache_locks::no_read);
    }
    // The installed chunks are kept outside the fixture, so they are dropped here, while media and
    // its frames still exist. Otherwise they would carry over into the next test.
    void TearDown() override
    {
        remove_all_cache_chunks();
        media_folder_test::TearDown();
    }
    fs::path chunk(int first) { return make_cache_chunk_name(media.cache_folder, first); }
    // Counts the frames that have any format at all, which tells how many records of a chunk were
    // installed but not which ones.
    int frames_with_data()
    {
        int n = 0;
        for (unsigned i = 0; i < media.frame_count; ++i)
            n += media.getFrame(i)->format() != qel_frame_format::none;
        return n;
    }

    // Members are destroyed in reverse order, so the pool reference declared first outlasts the
    // media.
    qel_poolref pool;
    test_media media;
};

}

// Pins the layout on disk: magic in bytes 0 to 31, nine 4-byte fields from 32 to 67, then the
// media name up to 332. A change here would make existing cache files unreadable.
TEST(CacheHeader, IsWrittenFieldByFieldLittleEndian)
{
    qel_cache_header h;
    h.magic = "qelvaroth";
    h.version = 4;
    h.build = 1918;
    // Four different bytes, so the expected 4, 3, 2, 1 proves the byte order.
    h.written_local_s = 0x01020304;
    h.frame_count = 50;
    h.first_record = 333;
    h.tag = "qel2";
    h.width = 640;
    h.height = 480;
    h.frame_time_us = 40000;
    h.media_name = std::string(300, 'n');  // longer than the field
    const std::vector<uint8_t> b = qel_encode_cache_header(h);
    ASSERT_EQ(b.size(), 332u);
    EXPECT_EQ(std::memcmp(b.data(), "qelvaroth\0", 10), 0);
    for (int i = 10; i < 32; ++i)
        EXPECT_EQ(b[i], 0) << i;
    // Worked values: 1918 is 0x077e, 333 is 0x014d, 640 is 0x0280, 480 is 0x01e0 and 40000 is
    // 0x9c40, each with its low byte first. The tag takes four bytes without a terminator.
    const uint8_t fields[] = {4, 0, 0, 0, 0x7e, 0x07, 0, 0, 4, 3, 2, 1, 50, 0, 0, 0, 0x4d, 0x01, 0, 0,
                              'q', 'e', 'l', '2', 0x80, 2, 0, 0, 0xe0, 1, 0, 0, 0x40, 0x9c, 0, 0};
    EXPECT_EQ(std::memcmp(b.data() + 32, fields, sizeof fields), 0);
    // Of the 300 characters 255 are kept and the nine bytes after them stay zero, so the stored
    // name is terminated even when it was cut.
    for (int i = 68; i < 68 + 255; ++i)
        EXPECT_EQ(b[i], 'n') << i;
    for (int i = 68 + 255; i < 332; ++i)
        EXPECT_EQ(b[i], 0) << i;
    const qel_cache_header back = qel_decode_cache_header(b.data(), b.size());
    EXPECT_EQ(back.build, 1918);
    EXPECT_EQ(back.tag, "qel2");
    EXPECT_EQ(back.media_name, std::string(255, 'n'));
}

// Any frame of a chunk leads to the same name: 149 rounds down to 100. A folder without its
// trailing slash gets one. The last chunk of a 120-frame media expects 120 - 100 = 20 frames.
TEST(CacheHeader, NamesChunksByTheirFirstFrame)
{
    EXPECT_EQ(make_cache_chunk_name("/c/", 149), "/c/__100.qvc");
    EXPECT_EQ(make_cache_chunk_name("/c", 50), "/c/__50.qvc");
    EXPECT_EQ(make_cache_chunk_name("/c/", 0), "/c/__0.qvc");
    EXPECT_EQ(qel_chunk_expected_frames(100, 120), 20);
    EXPECT_EQ(qel_chunk_expected_frames(0, 120), 50);
}

// One row per hand-made file: what the reader makes of it and whether the
// file is still there afterwards.
TEST_F(CacheFile, ReaderVerdictsOnHandMadeFiles)
{
    struct row {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
        qel_chunk_verdict verdict;
        bool kept;
        int frames;
    };
    std::vector<int> offsets;
    const std::vector<uint8_t> whole = chunk_bytes{}.make(&offsets);
    // Files that do not look like a chunk of a known version are rejected but kept, while empty or
    // damaged ones are deleted. One missing frame is tolerated, two are not. A cut at offsets[49]
    // + 6 leaves record 49's link and two data bytes, so 49 frames still load. Offset 48 is the
    // header's first-record field.
    const std::vector<row> rows = {
        {"whole", [&] { return whole; }, qel_chunk_verdict::accepted, true, 50},
        {"version 5", [] { chunk_bytes c; c.version = 5; return c.make(); }, qel_chunk_verdict::rejected, true, 0},
        {"version 3", [] { chunk_bytes c; c.version = 3; return c.make(); }, qel_chunk_verdict::accepted, true, 50},
        {"foreign magic", [&] { auto b = whole; b[0] = 'Q'; return b; }, qel_chunk_verdict::rejected, true, 0},
        {"empty", [] { return std::vector<uint8_t>(); }, qel_chunk_verdict::rejected_deleted, false, 0},
        {"49 of 50, clean end", [] { chunk_bytes c; c.records = 49; return c.make(); }, qel_chunk_verdict::accepted,
         true, 49},
        {"48 of 50, clean end", [] { chunk_bytes c; c.records = 48; return c.make(); },
         qel_chunk_verdict::rejected_deleted, false, 0},
        {"cut 2 bytes into record 30's link", [&] { return std::vector<uint8_t>(whole.begin(), whole.begin() + offsets[30] + 2); },
         qel_chunk_verdict::rejected_deleted, false, 0},
        {"cut inside record 49's data", [&] { return std::vector<uint8_t>(whole.begin(), whole.begin() + offsets[49] + 6); },
         qel_chunk_verdict::accepted, true, 49},
        {"shorter than a header", [&] { return std::vector<uint8_t>(whole.begin(), whole.begin() + 40); },
         qel_chunk_verdict::rejected, true, 0},
        {"count 0", [] { chunk_bytes c; c.count = 0; return c.make(); }, qel_chunk_verdict::rejected, true, 0},
        {"first link points past the end",
         [&] { auto b = whole; put32(b, 333, 0x7ffffff0); return b; }, qel_chunk_verdict::rejected_deleted, false, 0},
        {"first link points backwards", [&] { auto b = whole; put32(b, 333, 100); return b; },
         qel_chunk_verdict::rejected_deleted, false, 0},
        {"first record offset beyond the file",
         [] { chunk_bytes c; auto b = c.make(); put32(b, 48, 1 << 30); return b; }, qel_chunk_verdict::rejected_deleted,
         false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        remove_all_cache_chunks();
        // Frames filled by the previous row would otherwise be counted for this one.
        for (unsigned i = 0; i < media.frame_count; ++i)
            media.getFrame(i)->drop_pixels();
        write_file(chunk(0), r.bytes());
        // Frame 7 lies in the chunk that starts at 0.
        EXPECT_EQ(read_cache_chunk(media, 7, nullptr), r.verdict);
        EXPECT_EQ(fs::exists(chunk(0)), r.kept);
        // A rejected file must leave no frame filled, even when 48 of its records could be read.
        EXPECT_EQ(frames_with_data(), r.frames);
        fs::remove(chunk(0));
    }
}

// Record k goes to frame 100 + k, so frame 101 holds record 1. The file carries 50 records but the
// media ends at frame 119, and the 30 records beyond it are ignored.
TEST_F(CacheFile, AcceptedRecordsUnpackToTheirFrames)
{
    write_file(chunk(100), chunk_bytes{}.make());  // 50 records, 20 frames wanted
    ASSERT_EQ(read_cache_chunk(media, 110, nullptr), qel_chunk_verdict::accepted);
    EXPECT_EQ(frames_with_data(), 20);
    EXPECT_EQ(qel_installed_chunk_count(&media), 1u);
    std::vector<uint8_t> out(64);
    ASSERT_EQ(media.getFrame(101)->copy_out(out.data(), 64), qel_copy_result::copied);
    EXPECT_EQ(out[10], static_cast<uint8_t>(10 * 7 + 1));
    EXPECT_EQ(media.getFrame(101)->format(), qel_frame_format::dxt1);
    // Frame -1 is the last frame, in the same chunk.
    remove_all_cache_chunks();
    EXPECT_EQ(read_cache_chunk(media, -1, nullptr), qel_chunk_verdict::accepted);
}

// The tag and the frame time count only if the header's build is new enough: 1918 is, 1500 is not.
// The frame time and the tag are judged separately, so a bad time does not discard the tag.
TEST_F(CacheFile, HeaderSetsLosslessAndFrameTimeOnlyFromNewBuilds)
{
    struct row {
        int build;
        const char* tag;
        int frame_time_us;
        bool lossless;
        float ms;
    };
    // A frame time outside 1/60 s .. 1/25 s leaves the media's own, the tag
    // is still taken.
    for (row r : {row{1918, "qel4", 33333, true, 33.333f}, row{1918, "qel2", 40000, false, 40.0f},
                  row{1918, "qel2", 16666, false, 16.666f}, row{1500, "qel4", 33333, false, 25.0f},
                  row{1918, "qel4", 0, true, 25.0f}, row{1918, "qel2", -40000, false, 25.0f},
                  row{1918, "qel2", 16665, false, 25.0f}, row{1918, "qel2", 40001, false, 25.0f},
                  row{1918, "qel2", 0x7fffffff, false, 25.0f}}) {
        SCOPED_TRACE(std::to_string(r.build) + " " + std::to_string(r.frame_time_us));
        remove_all_cache_chunks();
        // Both values are reset for each row. No row's header says 25 ms, so finding 25 afterwards
        // means the header's time was not taken.
        media.setLossless(false);
        media.ms_per_frame = 25.0f;
        chunk_bytes c;
        c.build = r.build;
        c.tag = r.tag;
        c.frame_time_us = r.frame_time_us;
        write_file(chunk(0), c.make());
        read_cache_chunk(media, 0, nullptr);
        EXPECT_EQ(media.isLossless(), r.lossless);
        EXPECT_NEAR(media.ms_per_frame, r.ms, 1e-4);
    }
    // A "qel2" tag on a media with alpha still gives DXT5 frames.
    remove_all_cache_chunks();
    // The media's own alpha flag decides between DXT1 and DXT5 here, not the tag in the file.
    media.has_alpha = true;
    media.setLossless(false);
    write_file(chunk(0), chunk_bytes{}.make());
    read_cache_chunk(media, 0, nullptr);
    EXPECT_EQ(media.getFrame(0)->format(), qel_frame_format::dxt5);
}

// Either lock, the writer's or another reader's, makes the reader skip the chunk without deleting
// it, so the same file can be read once the lock is gone.
TEST_F(CacheFile, LockedFilesAreLeftAlone)
{
    write_file(chunk(50), chunk_bytes{}.make());
    qel_cache_locks::set_write(chunk(50).string());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_cache_chunk(media, 60, nullptr), qel_chunk_verdict::skipped);
    qel_cache_locks::set_write(qel_cache_locks::no_write);
    qel_cache_locks::set_read(chunk(50).string());
    EXPECT_EQ(read_cache_chunk(media, 60, nullptr), qel_chunk_verdict::skipped);
    qel_cache_locks::set_read(qel_cache_locks::no_read);
    EXPECT_EQ(read_cache_chunk(media, 60, nullptr), qel_chunk_verdict::accepted);
    // The reader takes the read lock itself and must give it back, or the next read of this chunk
    // would be skipped.
    EXPECT_EQ(qel_cache_locks::read_lock(), qel_cache_locks::no_read);
    // No file at all: skipped, nothing made.
    EXPECT_EQ(read_cache_chunk(media, 0, nullptr), qel_chunk_verdict::skipped);
    EXPECT_FALSE(fs::exists(chunk(0)));
}

TEST_F(CacheFile, StaleChunksAreNotCurrent)
{
    media.media_file = (dir.path() / "shot_0001.png").string();
    const qel_cache_header good = qel_chunk_header_for(media, 100);
    EXPECT_EQ(good.frame_count, 20);
    // Writes a header and no records. The first check still passes, so being current is judged
    // from the header alone.
    auto write_header = [&](qel_cache_header h) {
        std::vector<uint8_t> b = qel_encode_cache_header(h);
        write_file(chunk(100), b);
    };
    write_header(good);
    EXPECT_TRUE(qel_chunk_is_current(media, chunk(100).string(), 100));
    struct row {
        const char* what;
        std::function<void(qel_cache_header&)> change;
    };
    const std::vector<row> rows = {
        {"width", [](qel_cache_header& h) { h.width = 32; }},
        {"height", [](qel_cache_header& h) { h.height = 8; }},
        {"frame count", [](qel_cache_header& h) { h.frame_count = 50; }},
        {"alpha tag on opaque media", [](qel_cache_header& h) { h.tag = "qel3"; }},
        {"written before the pictures", [&](qel_cache_header& h) {
             // The pictures are dated now and the chunk an hour earlier. The header stores local
             // time, so the file time goes through the same conversion before it is stored.
             media.file_time = std::time(nullptr);
             h.written_local_s = qel_cache_local_time(media.file_time - 3600);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the good header and changes one thing, so a refusal can only come
        // from that change.
        qel_cache_header h = good;
        r.change(h);
        write_header(h);
        EXPECT_FALSE(qel_chunk_is_current(media, chunk(100).string(), 100));
        // Only the age row sets the file time. Left in place, it could make a row added after it
        // fail for its age instead of its own change.
        media.file_time = 0;
    }
}

TEST_F(CacheFile, LeftoverTemporaryFilesAreRemovedAndNothingElse)
{
    const std::string c0 = make_cache_chunk_name(media.cache_folder, 0);
    write_file(qel_cache_temp_name(c0), {1, 2, 3});
    write_file(c0, {1});
    // Looks like a leftover but does not carry a chunk's name, so the cleanup must pass over it.
    write_file(fs::path(media.cache_folder) / "notes.qvc.part", {1});
    qel_remove_cache_temp_files(media.cache_folder);
    EXPECT_FALSE(fs::exists(qel_cache_temp_name(c0)));
    EXPECT_TRUE(fs::exists(c0));
    EXPECT_TRUE(fs::exists(fs::path(media.cache_folder) / "notes.qvc.part"));
}

namespace {
// Appends its list as it stands, duplicates included, and ignores the requested amount, so
// removing duplicates is left to the loader.
class listing_client : public qel_media_client {
public:
    bool list_cache_chunks_ahead(std::vector<int>& first_frames, int) override
    {
        first_frames.insert(first_frames.end(), chunks.begin(), chunks.end());
        return true;
    }
    std::vector<int> chunks;
};
}

// load_for returns how many chunks it tried to read, not how many it installed. Installed chunks
// are passed over, while a missing file is tried again on each pass.
TEST_F(CacheFile, LoaderReadsEachListedChunkOnceAndBringsDroppedOnesBack)
{
    write_file(chunk(0), chunk_bytes{}.make());
    write_file(chunk(50), chunk_bytes{}.make());
    listing_client client;
    client.chunks = {0, 0, 50, 50, 100};
    qel_queueingcacheloader loader(nullptr);
    EXPECT_EQ(loader.load_for(media), 0);  // no clients, nothing read
    media.setClient(true, &client);
    // __0 and __50 once each, then the missing __100, which changes nothing.
    EXPECT_EQ(loader.load_for(media), 3);
    EXPECT_EQ(qel_installed_chunk_count(&media), 2u);
    EXPECT_EQ(loader.load_for(media), 1);  // only the missing one again
    // Housekeeping dropped them under memory pressure: the next pass reads
    // them again.
    remove_all_cache_chunks();
    EXPECT_EQ(frames_with_data(), 0);
    loader.load_for(media);
    EXPECT_EQ(qel_installed_chunk_count(&media), 2u);
    // The client is a local and is destroyed before the fixture's media, so it has to be detached
    // first.
    media.setClient(false, &client);
}
