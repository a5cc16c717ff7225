// What an effect pack's archive may hold before the effect reads it: a
// damaged or oversized archive gives no source and no pictures, while the
// packs the build and the tests write read as they always did.
#include "mixer/qel_fxpack.h"

#include "support/qel_test_fs.h"
#include "support/qel_test_media.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Feeds the pack reader one archive per table row, each a byte-level edit of a good zip or a fresh
// zip that is too big. The good archive is written once, read back as a string and damaged in
// memory, and each row's result goes to disk under the same name. That file is then given to both
// qel_read_pack_source and qel_extract_pack_pictures, which must agree on whether it is usable.
std::string bytes_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // reader opens it.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class fxpack_archive : public media_folder_test {};

}  // namespace

TEST_F(fxpack_archive, DamagedOrOversizedArchivesGiveNoSourceNorPictures)
{
    const std::string source = "uniform sampler2D qel_tex_plus_0_qel;\nvoid main() {}\n";
    const fs::path good = dir.path() / "good.fxpack";
    ASSERT_TRUE(qel_write_zip(good, {{"effects/good.qef", source}, {"textures/dot.png", "png"}}));
    const std::string archive = bytes_of(good);
    // Each entry has one central header starting PK 01 02. The inner search finds the last one;
    // the outer starts a byte before it and finds the one ahead, which with two entries is the
    // first.
    const size_t directory = archive.rfind(std::string("PK\x01\x02", 4), archive.rfind(std::string("PK\x01\x02", 4)) - 1);
    ASSERT_NE(directory, std::string::npos);

    std::string many_entries;
    struct row {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool readable;
    };
    const row table[] = {
        {"as written", [&](const fs::path& p) { write_bytes(p, archive); }, true},
        {"central directory signature broken",
         [&](const fs::path& p) {
             std::string b = archive;
             b[directory + 1] = 'Q';
             write_bytes(p, b);
         },
         false},
        {"central name differs from the local one",
         [&](const fs::path& p) {
             std::string b = archive;
             // A central header's fixed part is 46 bytes and the name follows, so this is the
             // name's third character: effects/ becomes ef#ects/ here, while the local header
             // keeps effects/.
             b[directory + 46 + 2] = '#';
             write_bytes(p, b);
         },
         false},
        {"end record cut off", [&](const fs::path& p) { write_bytes(p, archive.substr(0, archive.size() - 3)); }, false},
        {"bytes after the end record", [&](const fs::path& p) { write_bytes(p, archive + "tail"); }, false},
        {"2000 entries",
         [&](const fs::path& p) {
             qel_zip_entries entries = {{"effects/many.qef", source}};
             // With the source entry this makes 2001 entries.
             for (int i = 0; i < 2000; ++i)
                 entries.push_back({"textures/t" + std::to_string(i) + ".png", "x"});
             ASSERT_TRUE(qel_write_zip(p, entries));
         },
         false},
        {"a source of more than a megabyte",
         [&](const fs::path& p) {
             ASSERT_TRUE(qel_write_zip(p, {{"effects/big.qef", source + std::string(2 << 20, ' ')}}));
         },
         false},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.what);
        const fs::path p = dir.path() / "pack.fxpack";
        r.make(p);
        const std::optional<std::string> text = qel_read_pack_source(p.string());
        EXPECT_EQ(text.has_value(), r.readable);
        if (text) {
            EXPECT_EQ(*text, source);
        }
        // The rows share one target name, so a picture left by an earlier row would pass for one
        // extracted by this row.
        fs::remove(qel_effect_picture_folder() + "archivedot.png");
        qel_extract_pack_pictures(p.string(), "archive");
        EXPECT_EQ(fs::exists(qel_effect_picture_folder() + "archivedot.png"), r.readable && text.has_value());
    }
}
