// The media object base: frame records, sizes, and where its cache lives.
#include "media/qel_mediaframe.h"
#include "support/qel_test_media.h"

#include <cmath>
#include <GL/glew.h>

#include <sys/stat.h>

namespace {

class MediaObject : public media_folder_test {};

// The first successful getFrame makes records for the frame count of that moment. Later calls
// clamp to those records, so the dimensions must be final before any frame is asked for: after the
// change to 20 frames, index 15 still gives record 9.
TEST_F(MediaObject, FrameRecordsAreMadeOnceAndClampedToTheLastFrame)
{
    test_media m;
    EXPECT_EQ(m.getFrame(0), nullptr);  // no frames yet
    ASSERT_TRUE(m.setDimensions(16, 16, 10, 40.0f, false, false));
    qel_mediaframe* last = m.getFrame(9);
    EXPECT_EQ(m.record_count(), 10u);
    EXPECT_EQ(m.getFrame(25), last);
    EXPECT_EQ(last->index, 9);
    EXPECT_EQ(last->media, &m);
    // A later change of the frame count adds no records.
    m.setDimensions(16, 16, 20, 40.0f, false, false);
    EXPECT_EQ(m.getFrame(15), last);
}

// The fraction is dropped after wrapping into the range: 12.7 gives 2, -0.5 gives 9 and -13 gives
// 7.
TEST_F(MediaObject, WrapsFrameIndices)
{
    test_media m;
    // With no frames there is nothing to divide by, so the answer is 0.
    EXPECT_EQ(m.wrap_frame_index(5.0f), 0u);  // no frames
    m.setDimensions(16, 16, 10, 40.0f, false, false);
    // 3e9 does not fit a signed 32-bit integer, so it checks that the wrap is not done in int. NaN
    // and infinity have no remainder and give 0.
    struct row { float in; unsigned out; };
    // Beyond a whole media backwards (a neighbour frame of a short media)
    // and far out, the index still wraps into the media.
    for (row r : {row{-1.0f, 9}, row{12.7f, 2}, row{0.0f, 0}, row{-10.0f, 0}, row{-0.5f, 9}, row{9.99f, 9},
                  row{-13.0f, 7}, row{-1e30f, 0}, row{3e9f, 0}, row{NAN, 0}, row{INFINITY, 0}})
        EXPECT_EQ(m.wrap_frame_index(r.in), r.out) << r.in;
}

// Textures are rounded up to powers of two, and the scales tell how much of them the picture
// covers: 640 / 1024 = 0.625 and 1080 / 2048 = 0.52734375. A 1 x 1 picture still takes one 8-byte
// DXT1 block.
TEST_F(MediaObject, DimensionsGiveTextureGeometry)
{
    struct row {
        unsigned w, h;
        bool alpha;
        unsigned pot_w, pot_h;
        float u, v;
        unsigned dxt;
    };
    for (row r : {row{640, 480, false, 1024, 512, 0.625f, 0.9375f, 640 * 480 / 2},
                  row{640, 480, true, 1024, 512, 0.625f, 0.9375f, 640 * 480},
                  row{1, 1, false, 1, 1, 1.0f, 1.0f, 8}, row{1920, 1080, false, 2048, 2048, 0.9375f, 0.52734375f,
                                                             1920 * 1080 / 2}}) {
        test_media m;
        ASSERT_TRUE(m.setDimensions(r.w, r.h, 1, 40.0f, r.alpha, false));
        EXPECT_EQ(m.pot_width, r.pot_w);
        EXPECT_EQ(m.pot_height, r.pot_h);
        EXPECT_FLOAT_EQ(m.u_scale, r.u);
        EXPECT_FLOAT_EQ(m.v_scale, r.v);
        EXPECT_EQ(m.dxt_frame_bytes, r.dxt) << r.w << "x" << r.h;
        // The raw sizes follow the picture, not the padded texture.
        EXPECT_EQ(m.bgra_frame_bytes(), static_cast<int>(r.w * r.h * 4));
        EXPECT_EQ(m.rgb_frame_bytes(), static_cast<int>(r.w * r.h * 3));
    }
}

// The refused call differs from the first in almost every argument, so a value stored before the
// frame count was checked would show.
TEST_F(MediaObject, ZeroFramesFailWithAReason)
{
    test_media m;
    ASSERT_TRUE(m.setDimensions(320, 240, 5, 40.0f, false, false));
    EXPECT_FALSE(m.setDimensions(640, 480, 0, 40.0f, true, true));
    EXPECT_EQ(m.width, 320u);  // nothing stored
    EXPECT_EQ(m.frame_count, 5u);
    EXPECT_EQ(m.error, "Cannot open media. Media has zero length\n");
}

// Sides are rounded up to blocks of 4 with at least one block: 6 x 6 is 2 x 2 blocks of 8 bytes,
// 32 in all, and 0 x 0 still counts as one. Formats that are not DXT give 0.
TEST(DxtSize, CountsWholeBlocks)
{
    struct row { unsigned w, h, format, bytes; };
    for (row r : {row{1, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8}, row{1, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
                  row{6, 6, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 32}, row{0, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8},
                  row{8, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 32}, row{8, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 16},
                  row{4, 4, GL_RGBA4_S3TC, 16}, row{4, 4, GL_RGB_S3TC, 8}, row{64, 64, GL_RGBA, 0}})
        EXPECT_EQ(qel_cached_media::qel_dxt_size(r.w, r.h, 1, r.format), r.bytes) << r.w << " " << std::hex << r.format;
}

// Kinds 0, 1 and 2 get a folder of their own named after the file without its dot, while kinds 4
// and 7 share the root. Kind 2 stays beside its file whatever usecache says. A usecache of 5
// selects no root, which leaves an empty path or the file's folder name alone.
TEST_F(MediaObject, CacheFolderFollowsKindAndSettings)
{
    const std::string tmp = dir.path().string();
    const std::string abs = tmp + "/abs/qc";  // only "abs/" names the folder
    struct row {
        int usecache;
        int kind;
        std::string file;
        std::string folder;
    };
    const std::string v = tmp + "/v/";
    for (const row& r : {
             row{0, 2, v + "shot_0001.png", v + "cache/shot_0001png/"},
             row{1, 2, v + "shot_0001.png", v + "cache/shot_0001png/"},
             row{2, 2, v + "shot_0001.png", v + "cache/shot_0001png/"},
             row{1, 4, v + "a.png", v + "cache/"},
             row{2, 4, v + "a.png", tmp + "/abs/"},
             row{0, 0, v + "clip.avi", tmp + "/abs/clipavi/"},
             row{2, 7, v + "clip.mp4", tmp + "/abs/"},
             row{5, 4, v + "a.png", ""},
             row{5, 1, v + "m.mov", "mmov/"},
         }) {
        settings().set_int("/filecache/", "usecache", r.usecache);
        settings().set_string("/filecache/", "relpath", "cache");
        settings().set_string("/filecache/", "abspath", abs);
        EXPECT_EQ(qel_cached_media::get_cache_folder(r.file, r.kind), r.folder) << r.usecache << " " << r.kind;
    }
    // The missing absolute root was made on the way.
    struct stat st;
    // get_cache_folder has a side effect: asking for the path creates the root.
    EXPECT_EQ(::stat((tmp + "/abs").c_str(), &st), 0);
}

TEST_F(MediaObject, AGoneCacheFolderIsNotAskedForWhenNoPersonOpenedTheMedia)
{
    // The configured folder lies below a plain file: it can be neither found
    // nor made.
    const std::string tmp = dir.path().string();
    // A path that goes through a plain file cannot be created by any user, root included, so the
    // failure does not depend on who runs the test.
    qel_write_text_file(dir.path() / "plain", "x");
    settings().set_int("/filecache/", "usecache", 2);
    settings().set_string("/filecache/", "relpath", "cache");
    settings().set_string("/filecache/", "abspath", tmp + "/plain/sub/qc");
    // Starts the count from zero, so the 1 below means exactly one logged error.
    settings().set_int("/stability/", "allerrcount", 0);
    test_media m(qel_media_kind::still_picture);
    // Has to be set before set_media_file, which settles the cache folder during the call.
    m.opened_by_person = false;
    // The call still succeeds: the cache falls back to the relative folder beside the media, and
    // the problem is only logged.
    ASSERT_TRUE(m.set_media_file(tmp + "/v/a.png"));
    EXPECT_EQ(m.cache_folder, tmp + "/v/cache/");
    EXPECT_EQ(settings().get_int("/stability/", "allerrcount", 0), 1);
    EXPECT_NE(settings().get_string("/stability/", "lasterror", "").find("cannot handle under remote control"),
              std::string::npos);
}

TEST_F(MediaObject, MediaFileMakesItsCacheFolderPrivateToTheUser)
{
    settings().set_int("/filecache/", "usecache", 1);
    settings().set_string("/filecache/", "relpath", "cache");
    // No picture is written here; the folder is derived from the path alone, and the missing
    // parents are made along with it.
    const std::string file = dir.path().string() + "/pics/shot_0001.png";
    test_media m(qel_media_kind::picture_folder);
    ASSERT_TRUE(m.set_media_file(file));
    EXPECT_EQ(m.cache_folder, dir.path().string() + "/pics/cache/shot_0001png/");
    struct stat st;
    ASSERT_EQ(::stat(m.cache_folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Fails on any permission bit outside 0755: 0700 passes, while 0775 leaves 0020.
    EXPECT_EQ(st.st_mode & 0777 & ~0755, 0u);  // never group- or world-writable
}

// The recorded time is what a chunk's age is compared with. A still picture keeps 0.
TEST_F(MediaObject, MediaFileRecordsTheFileTimeOnlyForCachedKinds)
{
    const auto file = dir / "a.png";
    qel_write_text_file(file, "x");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    test_media folder(qel_media_kind::picture_folder);
    folder.set_media_file(file.string());
    EXPECT_EQ(folder.file_time, st.st_mtime);
    test_media picture(qel_media_kind::still_picture);
    picture.set_media_file(file.string());
    EXPECT_EQ(picture.file_time, 0);
}

TEST_F(MediaObject, ClientsAreCountedAndReported)
{
    // Overrides the hook to record the count it is given. It starts at -1, so a call that never
    // came cannot pass for a count of 0.
    struct counting_media : test_media {
        int last_count = -1;
        void clientCountChanged(int n) override { last_count = n; }
    } m;
    // Made-up addresses that point to no object: setClient may compare and store them but must not
    // call through them. The second one is still registered when m is destroyed, so the destructor
    // must not use it either.
    auto* a = reinterpret_cast<qel_media_client*>(0x10);
    auto* b = reinterpret_cast<qel_media_client*>(0x20);
    m.setClient(true, a);
    m.setClient(true, b);
    // Adding the same client again leaves the count at 2, so a single removal is enough to take it
    // out.
    m.setClient(true, a);
    EXPECT_EQ(m.client_count(), 2);
    EXPECT_EQ(m.last_count, 2);
    m.setClient(false, a);
    EXPECT_EQ(m.last_count, 1);
}

}
