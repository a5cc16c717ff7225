// Our SWF kit against files the tests write: headers plain and compressed,
// damaged and short files with the reason each gives, the tag stream as far
// as the kit shows it, the frame timeline, and the folder guard of its file
// opener.
#include "platform/qel_swf_kit.h"
#include "platform/qel_swf_movie.h"
#include "platform/qel_swf_movie_definition.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_swf.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <zlib.h>

namespace {

// The log handler in SetUp captures nothing, so what it records has to live at namespace scope.
// Only errors are kept here; ordinary messages are dropped.
std::vector<std::string> kit_log;

// Each test gets a new fixture, and with it a new folder and an empty log. The kit's opener and
// log handler are shared state, so they are set before each test and cleared after it.
class SwfKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit_log.clear();
        qel_swf::register_file_opener([](const char* path) { return std::fopen(path, "rb"); });
        qel_swf::register_log_handler([](bool error, const char* m) {
            if (error)
                kit_log.push_back(m);
        });
    }
    void TearDown() override { qel_swf::clear_shared_state(); }
    // Writes the bytes under the test's own folder and returns the path as a string. A name may be
    // reused, as the header table does with m.swf, as long as the earlier file has been read
    // first.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto p = dir / name;
        qel_write_bytes(p, bytes);
        return p.string();
    }
    qel_temp_dir dir;
};

// Takes the vector by value, so the caller's bytes stay whole. The min keeps resize from padding
// with zeros when n is beyond the end.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n)
{
    b.resize(std::min(n, b.size()));
    return b;
}

TEST_F(SwfKit, HeadersGiveSizeRateAndCountOrSayWhyNot)
{
    qel_test_swf plain;
    plain.frame_count = 10;
    plain.frames_of(1, 2, 3);
    qel_test_swf packed = plain;
    packed.compressed = true;
    qel_test_swf offset;  // a RECT that does not start at 0, a fractional rate
    // The sides are in twips, 20 to a pixel: (6200 + 200) / 20 = 320 wide and (4900 - 100) / 20 =
    // 240 high. The rate is 8.8 fixed point, so 0x1880 is 24 + 128/256 = 24.5.
    offset.x_min = -200, offset.x_max = 6200, offset.y_min = 100, offset.y_max = 4900, offset.rate_8_8 = 0x1880;
    offset.frame_count = 300;
    qel_test_swf slow = plain;
    slow.rate_8_8 = 0;
    qel_test_swf empty_rect = plain;
    empty_rect.x_max = 0;
    qel_test_swf version0 = plain;
    version0.version = 0;

    // Only the first letter of the signature changes and the body stays uncompressed, so the
    // refusal has to come from the signature.
    auto zws = plain.bytes();
    zws[0] = 'Z';
    auto damaged_zlib = packed.bytes();
    // Bytes 0 to 7 are the SWF header and 8 and 9 the zlib header. Both stay intact, so the error
    // arises in the deflate data, where 0xFF starts with a reserved block type.
    for (size_t i = 10; i < damaged_zlib.size(); ++i)
        damaged_zlib[i] = 0xFF;
    auto short_length = plain.bytes();
    // The file length sits in bytes 4 to 7, low byte first. A value of 4 is less than the 8 bytes
    // that hold the signature, version and length themselves.
    short_length[4] = 4, short_length[5] = short_length[6] = short_length[7] = 0;

    struct row {
        const char* name;
        std::vector<uint8_t> bytes;
        int version, width, height;
        float fps;
        int frames;
        const char* problem;
    };
    // A readable file has an empty problem; a refused one gives zeros for every number. The cut at
    // 8 + 8 + 3 leaves 11 bytes after the fixed header: with 15-bit fields the RECT takes 9 of
    // them, so only 2 of the 4 bytes for rate and count remain. A compressed stream that merely
    // stops early is reported as short, not as damaged.
    const row rows[] = {
        {"plain", plain.bytes(), 10, 550, 400, 12.0f, 10, ""},
        {"compressed", packed.bytes(), 10, 550, 400, 12.0f, 10, ""},
        {"offset rect", offset.bytes(), 10, 320, 240, 24.5f, 300, ""},
        {"rate 0", slow.bytes(), 10, 550, 400, 0.0f, 10, ""},
        {"empty file", {}, 0, 0, 0, 0, 0, "the file is shorter than an SWF header"},
        {"5 bytes", cut(plain.bytes(), 5), 0, 0, 0, 0, 0, "the file is shorter than an SWF header"},
        {"header only", cut(plain.bytes(), 8), 0, 0, 0, 0, 0, "the header ends before the frame size"},
        {"cut in the rect", cut(plain.bytes(), 10), 0, 0, 0, 0, 0, "the header ends inside the frame size"},
        {"cut before the count", cut(plain.bytes(), 8 + 8 + 3), 0, 0, 0, 0, 0,
         "the header ends before the frame rate and count"},
        {"compressed, cut", cut(packed.bytes(), 12), 0, 0, 0, 0, 0, "the header ends inside the frame size"},
        {"not swf", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, 0, 0, 0, 0, 0, "not an SWF file"},
        {"lzma", zws, 0, 0, 0, 0, 0, "LZMA-compressed SWF files (ZWS) are not read"},
        {"damaged zlib", damaged_zlib, 0, 0, 0, 0, 0, "its compressed data is damaged"},
        {"version 0", version0.bytes(), 0, 0, 0, 0, 0, "the header gives version 0"},
        {"empty frame", empty_rect.bytes(), 0, 0, 0, 0, 0, "the frame size is empty"},
        {"length below header", short_length, 0, 0, 0, 0, 0, "the header's file length is shorter than the header"},
    };
    for (const row& r : rows) {
        const qel_swf_movie_info info = qel_swf::get_movie_info(file("m.swf", r.bytes));
        EXPECT_EQ(info.version, r.version) << r.name;
        EXPECT_EQ(info.width, r.width) << r.name;
        EXPECT_EQ(info.height, r.height) << r.name;
        EXPECT_FLOAT_EQ(info.frames_per_second, r.fps) << r.name;
        EXPECT_EQ(info.frame_count, r.frames) << r.name;
        EXPECT_EQ(info.problem, r.problem) << r.name;
    }
    EXPECT_EQ(qel_swf::get_movie_info((dir / "missing.swf").string()).problem, "the file cannot be opened");
    // Clearing drops the opener too, so a file that was readable above now fails for that reason
    // alone. This has to come last in the test, and TearDown then clears a second time.
    qel_swf::clear_shared_state();
    EXPECT_EQ(qel_swf::get_movie_info(file("m.swf", plain.bytes())).problem, "the SWF kit has no file opener");
}

TEST_F(SwfKit, DefinitionKeepsTheBackgroundPerFrameAndCountsWhatIsNotDrawn)
{
    qel_test_swf s;
    // The header promises four frames but the tags below show three. The movie must still count as
    // complete, and the log must stay empty.
    s.frame_count = 4;
    s.compressed = true;
    s.tag(69, {0, 0, 0, 0})              // file attributes: nothing to draw
        .background(10, 20, 30)
        .tag(2, std::vector<uint8_t>(80, 0))  // a shape, long form
        .tag(26, {1, 2, 3})                   // placed
        .tag(12, {0})                         // ActionScript
        .show_frame()
        .show_frame()
        .background(200, 100, 50)
        .tag(21, std::vector<uint8_t>(10, 0))  // a JPEG bitmap
        .tag(2, {0, 0}, true)
        .show_frame()
        .end();
    const auto def = qel_swf::create_movie(file("m.swf", s.bytes()));
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->complete());
    EXPECT_EQ(def->frames_in_tags(), 3);
    struct want { int frame; uint8_t r, g, b; };
    // The second colour is set after two ShowFrame tags, so it holds from frame 2 on. Frame 3 has
    // no tags and keeps it. Out of range, -1 takes the first frame's colour and 99 the last one's.
    for (want w : {want{0, 10, 20, 30}, want{1, 10, 20, 30}, want{2, 200, 100, 50}, want{3, 200, 100, 50},
                   want{-1, 10, 20, 30}, want{99, 200, 100, 50}}) {
        const qel_swf_rgb c = def->background(w.frame);
        // Comparing the channels as one array of ints makes a failure print all three as numbers.
        EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{w.r, w.g, w.b})) << w.frame;
    }
    // Both shape tags are counted together, kinds that do not occur are left out, and the file
    // attributes tag is not counted. The wording switches between singular and plural by count.
    EXPECT_EQ(def->undrawn().describe(), "2 shapes, 1 bitmap, 1 ActionScript block, 1 placement");
    EXPECT_TRUE(kit_log.empty());

    // A movie without a colour shows white; one with nothing left out says
    // nothing.
    qel_test_swf bare;
    bare.show_frame().end();
    const auto white = qel_swf::create_movie(file("w.swf", bare.bytes()));
    ASSERT_TRUE(white);
    // With 8-bit channels, the sum reaches 765 only when all three are 255.
    EXPECT_EQ(white->background(0).r + white->background(0).g + white->background(0).b, 3 * 255);
    EXPECT_FALSE(white->undrawn().any());
}

TEST_F(SwfKit, DamagedTagStreamsKeepTheFramesBeforeTheDamage)
{
    qel_test_swf s;
    s.frame_count = 3;
    s.background(1, 2, 3).show_frame().background(4, 5, 6).show_frame();
    s.tag(2, std::vector<uint8_t>(100, 0), true);
    std::vector<uint8_t> bytes = s.bytes();
    // The header's length was written before this cut, so it is now 50 too large. The shape is the
    // last tag and has a 100-byte body, so the cut falls inside it and both ShowFrame tags
    // survive. That gives the two messages checked below, in that order.
    bytes.resize(bytes.size() - 50);  // the shape runs past the end
    const auto def = qel_swf::create_movie(file("cut.swf", bytes));
    ASSERT_TRUE(def);
    EXPECT_FALSE(def->complete());
    EXPECT_EQ(def->frames_in_tags(), 2);
    // Frame 2 is within the header's count of 3 but has no tags, so it takes the colour of the
    // last frame that was read.
    EXPECT_EQ(def->background(2).r, 4);
    // An ASSERT, because the lines below index into the log and must not run on a shorter one.
    ASSERT_EQ(kit_log.size(), 2u);
    EXPECT_NE(kit_log[0].find("shorter than its header says"), std::string::npos) << kit_log[0];
    EXPECT_NE(kit_log[1].find("runs past the end"), std::string::npos) << kit_log[1];

    kit_log.clear();
    EXPECT_FALSE(qel_swf::create_movie(file("bad.swf", {'F', 'W', 'S'})));
    ASSERT_EQ(kit_log.size(), 1u);
    EXPECT_NE(kit_log[0].find("shorter than an SWF header"), std::string::npos);

    // A declared length far beyond what is there: the body stops at the data.
    qel_test_swf liar;
    liar.compressed = true;
    liar.frames_of(9, 9, 9);
    auto big = liar.bytes();
    // The length field lies in front of the zlib stream, so it can be changed without damaging the
    // compressed data.
    big[4] = big[5] = big[6] = 0, big[7] = 0x0F;  // 251 MB
    const auto def2 = qel_swf::create_movie(file("liar.swf", big));
    ASSERT_TRUE(def2);
    EXPECT_EQ(def2->background(0).r, 9);
}

// A hostile file: a few hundred kilobytes of zlib stream that
// inflate to 256 MB of ShowFrame tags (the header's 13 bytes, then
// 0x40 0x00 over and over).
std::vector<uint8_t> show_frame_bomb()
{
    const std::vector<uint8_t> head = {0x78, 0x00, 0x05, 0x5f, 0x00, 0x00, 0x0f, 0xa0, 0x00, 0x00, 0x0c, 0x0a, 0x00};
    // The inflated tags take 2^28 - 128 bytes. With the 8 + 13 header bytes the declared length is
    // 268435349, just under 2^28, and it matches what the stream really holds.
    const size_t frames = (size_t(1) << 27) - 64;
    // The chunk size is even, so a two-byte tag is never split between chunks. The vector starts
    // as zeros, so only the even positions need filling.
    std::vector<uint8_t> frames_chunk(65536);
    for (size_t i = 0; i < frames_chunk.size(); i += 2)
        frames_chunk[i] = 0x40;
    std::vector<uint8_t> out = {'C', 'W', 'S', 0x0a};
    const uint32_t length = static_cast<uint32_t>(8 + head.size() + 2 * frames);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<uint8_t> packed(1 << 16);
    // Hands one piece of input to deflate and appends whatever comes out. A full output buffer
    // means more may be pending, so the loop runs until deflate leaves room in it; by then the
    // input is used up as well.
    auto feed = [&](const uint8_t* data, size_t n, int flush) {
        // zlib declares next_in without const by default, but deflate only reads from it.
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, flush);
            out.insert(out.end(), packed.data(), z.next_out);
        } while (z.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (size_t left = 2 * frames; left > 0;) {
        const size_t n = std::min(left, frames_chunk.size());
        // Subtracted before the call, so that the last chunk sees left == 0 and is the one passed
        // with Z_FINISH, which ends the stream and writes its checksum.
        left -= n;
        feed(frames_chunk.data(), n, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

TEST_F(SwfKit, MoviesBeyondTheFormatsFrameCountAreRefused)
{
    struct row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    qel_test_swf most;
    most.compressed = true;
    // The largest value the header's 16-bit frame count can hold.
    most.frame_count = 65535;
    most.background(1, 1, 1);
    for (int i = 0; i < 65535; ++i) {
        // Set before the ShowFrame of index 40000, so frame 39999 is the last with the first
        // colour and 40000 the first with the second.
        if (i == 40000)
            most.background(2, 2, 2);
        most.show_frame();
    }
    // The copy's header still says 65535, so the extra frame can only be found by counting the
    // tags.
    qel_test_swf one_more = most;
    one_more.show_frame();
    for (const row& r : {row{"65535 frames", most.bytes(), true}, row{"65536 frames", one_more.bytes(), false},
                         row{"256 MB of ShowFrame tags", show_frame_bomb(), false}}) {
        SCOPED_TRACE(r.name);
        kit_log.clear();
        const auto def = qel_swf::create_movie(file("many.swf", r.bytes));
        EXPECT_EQ(def != nullptr, r.opens);
        if (def) {
            EXPECT_EQ(def->frames_in_tags(), 65535);
            EXPECT_EQ(def->background(39999).r, 1);
            EXPECT_EQ(def->background(40000).r, 2);
            // A frame number cut to 16 bits would give 4464 and the first colour; clamping to the
            // last frame gives the second.
            EXPECT_EQ(def->background(70000).r, 2);
            EXPECT_TRUE(kit_log.empty());
        } else {
            // A refused movie leaves exactly one error, however many tags follow the limit.
            ASSERT_EQ(kit_log.size(), 1u);
            EXPECT_NE(kit_log[0].find("more than 65535 frames"), std::string::npos) << kit_log[0];
        }
    }
}

TEST_F(SwfKit, ParseLogNamesOnlyTheFirstTagsAndOnlyForAListener)
{
    // Static so that the handler can reach it without a capture, and set to 0 separately so that a
    // repeated run in the same process starts afresh.
    static int lines;
    lines = 0;
    qel_test_swf s;
    s.frame_count = 5000;
    s.frames_of(3, 3, 3);
    const std::string path = file("log.swf", s.bytes());
    // Replaces the fixture's handler, and counts only the messages that are not errors.
    qel_swf::register_log_handler([](bool error, const char*) { lines += error ? 0 : 1; });
    qel_swf::set_verbose_parse(true);
    ASSERT_TRUE(qel_swf::create_movie(path));
    EXPECT_EQ(lines, qel_swf::max_logged_tags + 1);  // and one line saying the rest are not logged
    // Ordinary messages are wanted only while verbose parsing is on and errors regardless of it,
    // but without a handler not even errors are.
    EXPECT_TRUE(qel_swf::log_wanted(false));
    qel_swf::set_verbose_parse(false);
    EXPECT_FALSE(qel_swf::log_wanted(false));
    EXPECT_TRUE(qel_swf::log_wanted(true));
    qel_swf::register_log_handler(nullptr);
    EXPECT_FALSE(qel_swf::log_wanted(true));
}

TEST_F(SwfKit, TimelineAdvancesByTimeWrapsAndRestarts)
{
    qel_test_swf s;
    s.frame_count = 10;
    s.frames_of(0, 0, 0);
    const auto def = qel_swf::create_movie(file("t.swf", s.bytes()));
    ASSERT_TRUE(def);
    auto movie = def->create_instance();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->current_frame(), 0);
    // At 12 fps, 0.05 s is 0.6 of a frame. The second step makes 1.2, which shows frame 1 and
    // carries 0.2; 0.5 s more gives 7.2, and 0.25 s more gives 10.2, which wraps to frame 0 of 10.
    movie->advance(0.05);  // under one frame at 12 fps
    EXPECT_EQ(movie->current_frame(), 0);
    movie->advance(0.05);  // the carried time makes one
    EXPECT_EQ(movie->current_frame(), 1);
    movie->advance(0.5);   // six more
    EXPECT_EQ(movie->current_frame(), 7);
    EXPECT_FALSE(movie->has_looped());
    movie->advance(0.25);  // 3 frames: past the last
    EXPECT_EQ(movie->current_frame(), 0);
    EXPECT_TRUE(movie->has_looped());
    movie->restart();
    EXPECT_FALSE(movie->has_looped());
    EXPECT_EQ(movie->current_frame(), 0);
    // 43200 frames is an exact multiple of 10, so rounding could land on either side of the wrap.
    // The test therefore checks only the range.
    movie->advance(3600.0);  // an hour: wraps many times, lands in range
    EXPECT_TRUE(movie->has_looped());
    EXPECT_GE(movie->current_frame(), 0);
    EXPECT_LT(movie->current_frame(), 10);
    // Unlike advance, goto_frame clamps instead of wrapping: -3 goes to 0, and 50 to the last
    // frame, 9.
    for (auto [to, want] : {std::pair{4, 4}, std::pair{-3, 0}, std::pair{50, 9}}) {
        movie->goto_frame(to);
        EXPECT_EQ(movie->current_frame(), want) << to;
    }
    // Negative time must not move the movie backwards.
    movie->advance(-1.0);
    EXPECT_EQ(movie->current_frame(), 9);

    qel_test_swf still = s;
    still.rate_8_8 = 0;
    const auto stopped = qel_swf::create_movie(file("s.swf", still.bytes()));
    ASSERT_TRUE(stopped);
    auto m = stopped->create_instance();
    m->advance(10.0);
    EXPECT_EQ(m->current_frame(), 0);
}

TEST_F(SwfKit, FilesAreOpenedOnlyFromTheMoviesFolder)
{
    std::filesystem::create_directories(dir / "show");
    std::filesystem::create_directories(dir / "elsewhere");
    // One byte is enough, since this test only opens the files and never parses them.
    qel_write_bytes(dir / "show" / "m.swf", {1});
    qel_write_bytes(dir / "show" / "asset.swf", {1});
    qel_write_bytes(dir / "elsewhere" / "secret.swf", {1});
    // By its name this link lies in the movie's folder, but its target does not, so a check of the
    // path text alone would let it through.
    std::filesystem::create_symlink(dir / "elsewhere" / "secret.swf", dir / "show" / "link.swf");
    std::filesystem::create_symlink(dir / "elsewhere" / "secret.swf", dir / "show" / "linked-movie.swf");
    const std::string movie = (dir / "show" / "m.swf").string();
    struct row { std::string movie, name; bool opens; };
    // Going up with "..", an absolute path, an empty name and a link that leads outside must all
    // give null. The last row names the movie itself, which opens although its target lies
    // elsewhere.
    for (const row& r : {row{movie, "m.swf", true}, row{movie, "asset.swf", true},
                         row{movie, "../elsewhere/secret.swf", false}, row{movie, "..", false},
                         row{movie, (dir / "elsewhere" / "secret.swf").string(), false},
                         row{movie, "link.swf", false}, row{movie, "", false},
                         // The movie a person chose may itself be a link.
                         row{(dir / "show" / "linked-movie.swf").string(), "linked-movie.swf", true}}) {
        // The caller owns the returned handle and has to close it.
        std::FILE* f = qel_swf::open_beside_movie(r.movie, r.name);
        EXPECT_EQ(f != nullptr, r.opens) << r.name;
        if (f)
            std::fclose(f);
    }
}

}  // namespace
