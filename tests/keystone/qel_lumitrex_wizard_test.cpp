// The Lumitrex correction wizard without a person: the projector layout
// rules, the export folder check, the maps pasted from the tiles, the pack
// it writes (and keeps when anything is missing), and the two pages on the
// toolkit's controls.
#include "keystone/qel_lumitrex_wizard.h"

#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"
#include "support/qel_test_zip.h"

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qel_lumitrex_export.h"  // FreeImage: after every wx header

namespace fs = std::filesystem;

namespace {
// The grid as rows of cell texts joined by "|", empty cells as "..".
std::vector<std::string> cells(const qel_lumitrex_layout& l)
{
    // Both loops run to size(), so the layout is read as a square grid. A fresh layout for two
    // projectors gives "01|02" and "..|..", and the two dots keep an empty cell visible in a
    // failure message.
    std::vector<std::string> rows;
    for (int r = 0; r < l.size(); ++r) {
        std::string row;
        for (int c = 0; c < l.size(); ++c)
            row += (c ? "|" : "") + (l.cell(r, c).empty() ? std::string("..") : l.cell(r, c));
        rows.push_back(row);
    }
    return rows;
}

TEST(LumitrexLayout, ClicksAndTheFinishCheck)
{
    struct step {
        int row, col;
    };
    // Columns and rows are compared only where the message is empty, so the zeros of the refused
    // cases are never looked at. In "gap to the left" 02 stands at (0, 1) and 03 at (1, 1), which
    // leaves (1, 0) empty; in "gap above" 02 stands at (1, 0) and the empty cell is (0, 1).
    // Messages are compared letter by letter, including the blank that ends the top left one.
    const struct {
        const char* what;
        int count;
        std::vector<step> clicks;  // after the default layout
        std::string message;       // empty: accepted
        int columns, rows;
    } cases[] = {
        {"default layout", 3, {}, "", 3, 1},
        {"second below the first", 2, {{0, 0}, {1, 0}}, "", 1, 2},
        {"third right of the first", 3, {{0, 0}, {1, 0}, {0, 1}}, "", 2, 1},
        {"two by two", 4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, "", 2, 2},
        {"too few numbered", 3, {{0, 0}, {1, 0}}, "Projector count must be: 3", 0, 0},
        {"top left empty", 2, {{0, 1}, {1, 1}}, "Projector count must start at top left field ", 0, 0},
        {"gap to the left", 3, {{0, 0}, {0, 1}, {1, 1}}, "Projector layout has gaps", 0, 0},
        {"gap above", 3, {{0, 0}, {1, 0}, {1, 1}}, "Projector layout has gaps", 0, 0},
        {"column grown in any order", 3, {{0, 0}, {2, 0}, {1, 0}}, "", 1, 3},
    };
    for (const auto& c : cases) {
        qel_lumitrex_layout l;
        // The default layout already numbers all projectors, so the first click of a case does not
        // add to it but starts over as 01. Clicks (0, 0) and (1, 0) for two projectors therefore
        // give 01 with 02 below it.
        l.reset(c.count);
        for (const step& s : c.clicks)
            l.click(s.row, s.col);
        // Neither value can be a valid size, so an accepted layout whose check leaves them unset
        // fails the comparisons below.
        int columns = -1, rows = -1;
        const qel_lumitrex_layout::verdict v = l.check(columns, rows);
        EXPECT_EQ(v.message, c.message) << c.what;
        if (c.message.empty()) {
            EXPECT_EQ(columns, c.columns) << c.what;
            EXPECT_EQ(rows, c.rows) << c.what;
        }
    }
    // The table compares messages only, so one refused layout is checked for its caption. Both
    // projectors are numbered here, at (0, 1) and (1, 1), so the count is met and the empty top
    // left cell is what remains to complain about.
    qel_lumitrex_layout l;
    l.reset(2);
    l.click(0, 1);
    l.click(1, 1);
    int columns = 0, rows = 0;
    EXPECT_EQ(l.check(columns, rows).caption, "Projectors missarangement");
}

TEST(LumitrexLayout, NumbersFollowTheClicksAndStartOver)
{
    qel_lumitrex_layout l;
    l.reset(3);
    EXPECT_EQ(cells(l), (std::vector<std::string>{"01|02|03", "..|..|..", "..|..|.."}));
    // The default layout counts as three clicks made, which is what makes it complete. The
    // selection's edges are zero-based indices: its right edge 2 is the column of 03.
    EXPECT_EQ(l.click_count(), 3);
    EXPECT_TRUE(l.has_selection());
    EXPECT_EQ(l.selection_right(), 2);

    // A complete layout: any click starts over with that cell as 01.
    l.click(2, 1);
    EXPECT_EQ(cells(l), (std::vector<std::string>{"..|..|..", "..|..|..", "..|01|.."}));
    EXPECT_EQ(l.click_count(), 1);
    EXPECT_EQ(l.first_row(), 2);
    EXPECT_EQ(l.first_col(), 1);
    // One cell of three is numbered, and starting over has dropped the selection that the default
    // layout had.
    EXPECT_FALSE(l.has_selection());
    l.click(2, 2);
    EXPECT_EQ(l.cell(2, 2), "02");
    // A numbered cell also starts over.
    l.click(2, 1);
    EXPECT_EQ(cells(l), (std::vector<std::string>{"..|..|..", "..|..|..", "..|01|.."}));
    // These two clicks become 02 and 03 and complete the layout, which brings the selection back.
    // Its bottom 1 and right 0 match the last clicked cell (1, 0), although 01 sits further down
    // and right at (2, 1).
    l.click(0, 0);
    l.click(1, 0);
    EXPECT_TRUE(l.has_selection());
    EXPECT_EQ(l.selection_bottom(), 1);
    EXPECT_EQ(l.selection_right(), 0);

    // A double click empties every cell and leaves the selection.
    l.clear();
    EXPECT_EQ(cells(l), (std::vector<std::string>{"..|..|..", "..|..|..", "..|..|.."}));
    EXPECT_EQ(l.click_count(), 0);
    EXPECT_TRUE(l.has_selection());

    // Laid again for fewer projectors, the grid shrinks and keeps nothing.
    l.click(2, 2);
    l.reset(2);
    EXPECT_EQ(cells(l), (std::vector<std::string>{"01|02", "..|.."}));
    // The layout is complete, so a click inside the grid would start over and leave a count of 1;
    // the count staying at 2 shows that this one was ignored.
    l.click(5, 5);  // outside: nothing
    EXPECT_EQ(l.click_count(), 2);
}

// Gives each test its own temporary folder with an export folder for the tiles and an effects
// folder for the packs. Neither the base pack nor any tile exists after SetUp: a test writes what
// it needs with write_base() and write_projectors(), then hands job() to the pack writer and reads
// the result with entries() and strays().
class LumitrexExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = (dir.path() / "export").string();
        fs::create_directories(folder);
        fs::create_directories(dir.path() / "effects");
        base = (dir.path() / "effects" / "hw_LumitrexBase.fxpack").string();
        output = (dir.path() / "effects" / "hw_Lumitrex.fxpack").string();
    }
    void write_base(const std::string& shader)
    {
        // The shader's entry name matters, because the pack writer looks for it and names it when
        // it is absent. The readme text differs from what the written pack must hold, so a readme
        // merely copied from here would be noticed.
        ASSERT_TRUE(qel_write_zip(base, {{"readme.txt", "base"}, {"effects/sys_lumitrex_base.qef", shader}}));
    }
    void write_projectors(int count, int w = 64, int h = 48)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // tiles written so far.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(qel_write_flat_projector(folder, i, w, h));
    }
    qel_lumitrex_pack_job job(const qel_lumitrex_layout& layout, int columns, int rows)
    {
        qel_lumitrex_pack_job j;
        j.export_folder = folder;
        // The job keeps a pointer to the layout, so the caller's layout must outlive the job. The
        // tile size set below has to match the default size in write_projectors().
        j.layout = &layout;
        j.columns = columns;
        j.rows = rows;
        j.tile_width = 64;
        j.tile_height = 48;
        j.base_pack = base;
        j.output = output;
        return j;
    }
    // (entry name, bytes) of an archive, in order.
    static std::vector<std::pair<std::string, std::string>> entries(const std::string& zip_file)
    {
        // A vector of pairs rather than a map, since the order of the entries is part of what the
        // tests compare and a doubled name must not vanish.
        std::vector<std::pair<std::string, std::string>> out;
        wxFFileInputStream file(wxString::FromUTF8(zip_file));
        wxZipInputStream zip(file);
        // GetNextEntry() hands over ownership of the entry and also moves the stream to that
        // entry's data, so the bytes must be read before the next call. A null entry marks the end
        // of the archive.
        for (std::unique_ptr<wxZipEntry> e(zip.GetNextEntry()); e; e.reset(zip.GetNextEntry())) {
            std::string bytes;
            char block[4096];
            for (;;) {
                zip.Read(block, sizeof block);
                // A read of zero bytes marks the end of the current entry, not of the archive.
                // Appending by length keeps the zero bytes that PNG data contains.
                if (zip.LastRead() == 0)
                    break;
                bytes.append(block, zip.LastRead());
            }
            // The Unix form gives forward slashes on every platform, as the expected names have.
            out.push_back({e->GetName(wxPATH_UNIX).utf8_string(), bytes});
        }
        return out;
    }
    // The folder's files other than the output and the base pack.
    std::vector<std::string> strays() const
    {
        // Finds temporary files that a pack writer left behind. The comparison is by path text,
        // which works because base and output were built from the same folder path; subfolders are
        // not searched.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.path() / "effects"))
            if (e.path().string() != output && e.path().string() != base)
                found.push_back(e.path().filename().string());
        return found;
    }

    qel_temp_dir dir;
    std::string folder, base, output;
};

TEST_F(LumitrexExport, FolderCheckCountsUpToTheFirstGapAndReadsTheTileSize)
{
    EXPECT_EQ(qel_check_lumitrex_folder(folder).message, "No warpmaps found");
    EXPECT_EQ(qel_check_lumitrex_folder(folder).caption, "Export erroneous");
    // The file exists under the right name but holds no picture, so the complaint changes from
    // finding no warp maps to being unable to open one.
    qel_write_text_file(fs::path(folder) / "warpmap_0.png", "no picture");
    EXPECT_EQ(qel_check_lumitrex_folder(folder).message, "Cannot open warpmap");

    for (int i : {0, 1, 3})
        ASSERT_TRUE(qel_write_flat_projector(folder, i, 64, 48));
    // The real tile 0 has replaced the text file by now. Index 2 is absent, so counting stops at 2
    // and tile 3 is not counted. The added slash checks that a folder name may end in one.
    const qel_lumitrex_folder_check c = qel_check_lumitrex_folder(folder + "/");
    EXPECT_EQ(c.message, "");
    EXPECT_EQ(c.map_count, 2);
    EXPECT_EQ(c.map_width, 64);
    EXPECT_EQ(c.map_height, 48);
}

TEST_F(LumitrexExport, MapsPasteEachCellsTileAtItsPlace)
{
    write_projectors(3);
    // Index 6 lies beyond the grid's three projectors and is reached later through a cell set by
    // hand. The tile colours are 10 plus the index, so the values to expect are 10, 11, 12 and 16.
    ASSERT_TRUE(qel_write_flat_projector(folder, 6, 64, 48));
    qel_lumitrex_layout l;
    l.reset(3);
    // 01 at the top left, 02 below it, 03 right of 01: two columns, one row.
    l.click(0, 0);
    l.click(1, 0);
    l.click(0, 1);
    int columns = 0, rows = 0;
    ASSERT_TRUE(l.check(columns, rows).ok());
    qel_freeimage_ptr map = compose_lumitrex_map(folder, "warpmap_", "png", l, columns, rows, 64, 48);
    ASSERT_TRUE(map);
    // Two tiles of 64 side by side make 128, and one row keeps the height of 48. The last pixel
    // (127, 47) therefore belongs to the second tile.
    EXPECT_EQ(FreeImage_GetWidth(map.get()), 128u);
    EXPECT_EQ(FreeImage_GetHeight(map.get()), 48u);
    EXPECT_EQ(FreeImage_GetBPP(map.get()), 32u);
    EXPECT_EQ(qel_pixel_at(map.get(), 0, 0)[0], 10);   // 01: index 0
    EXPECT_EQ(qel_pixel_at(map.get(), 127, 47)[0], 12);  // 03: index 2

    // One column, two rows: 01 on top. The black-level maps are 24-bit BMPs.
    map = compose_lumitrex_map(folder, "blackLevelAdjust_", "bmp", l, 1, 2, 64, 48);
    ASSERT_TRUE(map);
    EXPECT_EQ(FreeImage_GetWidth(map.get()), 64u);
    EXPECT_EQ(FreeImage_GetHeight(map.get()), 96u);
    // Row 10 lies in the upper tile and row 60, past the tile height of 48, in the lower one.
    // Alpha 255 is expected although a 24-bit tile stores none.
    EXPECT_EQ(qel_pixel_at(map.get(), 5, 10), (std::array<int, 4>{0, 0, 10, 255}));
    EXPECT_EQ(qel_pixel_at(map.get(), 5, 60), (std::array<int, 4>{0, 0, 11, 255}));

    // "07" reads the tile of index 6.
    l.set_cell(0, 1, "07");
    map = compose_lumitrex_map(folder, "blending_", "png", l, 2, 1, 64, 48);
    ASSERT_TRUE(map);
    // Column 100 lies in the second tile, which spans 64 to 127. Green carries the blend map's
    // value: 10 + 6 = 16.
    EXPECT_EQ(qel_pixel_at(map.get(), 100, 20)[1], 16);

    // What fails a map, and says why.
    const struct {
        const char* cell;
        const char* problem;
    } bad[] = {{"", "no projector"}, {"x1", "no projector"}, {"05", "missing"}, {"00", "no projector"}};
    // A cell's number is one more than its tile's index: "05" asks for index 4, which was never
    // written, while "00" would be index -1 and so names no projector.
    for (const auto& b : bad) {
        l.set_cell(0, 1, b.cell);
        std::string problem;
        EXPECT_FALSE(compose_lumitrex_map(folder, "warpmap_", "png", l, 2, 1, 64, 48, &problem)) << b.cell;
        EXPECT_NE(problem.find(b.problem), std::string::npos) << b.cell << ": " << problem;
    }
    // Tiles whose header does not fit their name, or declares a picture
    // too large to compose, are refused before they are decoded.
    l.set_cell(0, 1, "02");
    const fs::path second = fs::path(folder) / "warpmap_1.png";
    // A valid BMP under a PNG name: the content decides, not the extension.
    fs::copy_file(fs::path(folder) / "blackLevelAdjust_1.bmp", second, fs::copy_options::overwrite_existing);
    std::string problem;
    EXPECT_FALSE(compose_lumitrex_map(folder, "warpmap_", "png", l, 2, 1, 64, 48, &problem));
    EXPECT_NE(problem.find("not a PNG"), std::string::npos) << problem;
    ASSERT_TRUE(qel_write_flat_projector(folder, 1, 64, 48));
    std::string bytes = qel_read_text_file(second);
    // In a PNG the width is a big-endian 32-bit value at offset 16, after the 8-byte signature and
    // the length and type of the first chunk. Hexadecimal 186a0 is 100000. The explicit length 4
    // is needed because the first byte is zero and would otherwise end the string.
    bytes.replace(16, 4, std::string("\x00\x01\x86\xa0", 4));  // 100000 pixels wide
    qel_write_text_file(second, bytes);
    EXPECT_FALSE(compose_lumitrex_map(folder, "warpmap_", "png", l, 2, 1, 64, 48, &problem));
    EXPECT_NE(problem.find("refused"), std::string::npos) << problem;
    // The folder check reads warpmap_0.png for the tile size, so it has to turn down the oversized
    // header as well.
    fs::copy_file(second, fs::path(folder) / "warpmap_0.png", fs::copy_options::overwrite_existing);
    EXPECT_EQ(qel_check_lumitrex_folder(folder).message, "Cannot open warpmap");

    // A tile larger than warpmap_0.png does not fit its place.
    l.set_cell(0, 1, "02");
    ASSERT_TRUE(qel_write_flat_projector(folder, 1, 80, 48));
    EXPECT_FALSE(compose_lumitrex_map(folder, "warpmap_", "png", l, 2, 1, 64, 48));
}

TEST_F(LumitrexExport, ShaderLosesItsBlankLinesAndEveryLineEndsInANewline)
{
    // Only truly empty lines go, and a carriage return does not make a line count as filled. A
    // line of two spaces stays, and empty input stays empty instead of gaining a newline.
    const std::pair<std::string, std::string> cases[] = {
        {"a\n\nb", "a\nb\n"},
        {"\n\na\r\n\r\nb\n\n", "a\nb\n"},
        {"", ""},
        {"  \n", "  \n"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(qel_lumitrex_shader_lines(in), out) << in;
}

TEST_F(LumitrexExport, PackHoldsReadmeShaderAndTheThreeMapsInOrder)
{
    // Blank lines in the middle and no newline at the end, so the stored shader shows both
    // changes.
    write_base("#version 130\n\nuniform sampler2D x;\n\n\nvoid main() {}");
    write_projectors(3);
    qel_lumitrex_layout l;
    l.reset(3);
    std::string problem;
    ASSERT_TRUE(qel_write_lumitrex_pack(job(l, 3, 1), problem)) << problem;
    const auto e = entries(output);
    std::vector<std::string> names;
    for (const auto& [n, bytes] : e)
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "effects/sys_lumitrex.qef", "textures/warpmap.png",
                                               "textures/blendmap.png", "textures/blackadjustmap.png"}));
    ASSERT_EQ(e.size(), 5u);
    const std::string& readme = e[0].second;
    // Also guarantees that the readme is not empty, without which back() below would be undefined.
    ASSERT_NE(readme.find('\n'), std::string::npos);
    EXPECT_NE(readme.substr(0, readme.find('\n')).find("Lumitrex"), std::string::npos);
    EXPECT_NE(readme.back(), '\n');
    EXPECT_EQ(e[1].second, "#version 130\nuniform sampler2D x;\nvoid main() {}\n");
    // Entries 2, 3 and 4 are the warp, blend and black-level maps, whose flat tiles carry their
    // value in red, green and blue. That is why i - 2 picks the channel to compare.
    for (size_t i = 2; i < 5; ++i) {
        // FreeImage takes a non-const pointer but only reads here. It works on the caller's buffer
        // without copying, so the entry's bytes must stay alive until the memory handle is closed.
        FIMEMORY* m = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(e[i].second.data())),
                                           static_cast<DWORD>(e[i].second.size()));
        // The black-level map must be a PNG too, although its tiles are BMP files.
        EXPECT_EQ(FreeImage_GetFileTypeFromMemory(m, 0), FIF_PNG) << e[i].first;
        qel_freeimage_ptr b(FreeImage_LoadFromMemory(FIF_PNG, m, 0));
        // Closed before the assertion, so that a failed load does not leave the handle open. The
        // loaded picture no longer needs it.
        FreeImage_CloseMemory(m);
        ASSERT_TRUE(b) << e[i].first;
        // Three tiles of 64 make 192, so column 150 below lies in the third tile, which starts at
        // 128.
        EXPECT_EQ(FreeImage_GetWidth(b.get()), 192u) << e[i].first;
        EXPECT_EQ(FreeImage_GetHeight(b.get()), 48u) << e[i].first;
        // Projector 03's tile at the right, from its own map.
        EXPECT_EQ(qel_pixel_at(b.get(), 150, 10)[i - 2], 12) << e[i].first;
    }
    EXPECT_EQ(strays(), std::vector<std::string>{});
    // A file created for its owner alone and then moved into place would fail here; other users
    // must be able to read the pack.
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST_F(LumitrexExport, AnythingMissingKeepsThePreviousPackAndSaysWhat)
{
    write_projectors(2);
    qel_lumitrex_layout l;
    l.reset(2);
    // Plain text stands in for the old pack, so any write to the output shows up as a changed
    // text.
    qel_write_text_file(output, "previous pack");
    std::string problem;

    // No base pack, then a base pack without the shader.
    EXPECT_FALSE(qel_write_lumitrex_pack(job(l, 2, 1), problem));
    EXPECT_NE(problem.find("hw_LumitrexBase.fxpack"), std::string::npos) << problem;
    ASSERT_TRUE(qel_write_zip(base, {{"effects/other.qef", "x"}}));
    EXPECT_FALSE(qel_write_lumitrex_pack(job(l, 2, 1), problem));
    EXPECT_NE(problem.find("sys_lumitrex_base.qef"), std::string::npos) << problem;

    // Each missing tile is named.
    write_base("void main() {}\n");
    // Two tiles from two different maps are removed, and both names must appear in one message:
    // the writer may not stop at the first missing tile.
    fs::remove(fs::path(folder) / "blending_1.png");
    fs::remove(fs::path(folder) / "blackLevelAdjust_0.bmp");
    EXPECT_FALSE(qel_write_lumitrex_pack(job(l, 2, 1), problem));
    EXPECT_NE(problem.find("blending_1.png"), std::string::npos) << problem;
    EXPECT_NE(problem.find("blackLevelAdjust_0.bmp"), std::string::npos) << problem;
    // Read once after three failed attempts, so it covers all of them.
    EXPECT_EQ(qel_read_text_file(output), "previous pack");

    // An output folder that cannot be written into.
    write_projectors(2);
    qel_lumitrex_pack_job j = job(l, 2, 1);
    j.output = (dir.path() / "no-such-folder" / "hw_Lumitrex.fxpack").string();
    EXPECT_FALSE(qel_write_lumitrex_pack(j, problem));
    EXPECT_NE(problem.find("cannot write"), std::string::npos) << problem;
    EXPECT_EQ(strays(), std::vector<std::string>{});

    // The same job now succeeds over the existing output, and the five entries show that the text
    // was replaced by a real archive.
    ASSERT_TRUE(qel_write_lumitrex_pack(job(l, 2, 1), problem)) << problem;
    EXPECT_EQ(entries(output).size(), 5u);
}

// Runs the two wizard pages on real controls without showing the wizard. Questions to the user are
// caught and recorded as "caption: message", and clicks are sent to the grid as events, so no test
// waits for a person.
class LumitrexPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // The replacement captures this fixture, so the previous function has to be put back
        // before the fixture is gone.
        previous_ = qel_set_question_function([this](const std::string& message, const std::string& caption, long) {
            questions.push_back(caption + ": " + message);
            return wxID_OK;
        });
        wizard = new wxWizard(nullptr, wxID_ANY, "test");
        // Both pages are children of the wizard and are destroyed with it, so the fixture holds
        // plain pointers and never deletes them.
        folder_page = new qel_keystone2LumitrexFolderPage(wizard);
        layout_page = new qel_keystone2LumitrexProjectorlayoutWizardPage(wizard);
        wxWizardPageSimple::Chain(folder_page, layout_page);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when the wizard is still null and there is no
        // previous function to restore.
        if (!qel_test_toolkit_ready())
            return;
        wizard->Destroy();
        qel_set_question_function(previous_);
    }
    std::vector<std::string> grid_rows() const
    {
        std::vector<std::string> rows;
        // Reads the control itself rather than the layout behind it, so it shows whether the page
        // really passed its numbers on to the grid.
        wxGrid* g = layout_page->grid;
        for (int r = 0; r < g->GetNumberRows(); ++r) {
            std::string row;
            for (int c = 0; c < g->GetNumberCols(); ++c) {
                const std::string t = g->GetCellValue(r, c).utf8_string();
                row += (c ? "|" : "") + (t.empty() ? std::string("..") : t);
            }
            rows.push_back(row);
        }
        return rows;
    }
    void click(int row, int col, bool twice = false)
    {
        wxGridEvent e(layout_page->grid->GetId(), twice ? wxEVT_GRID_CELL_LEFT_DCLICK : wxEVT_GRID_CELL_LEFT_CLICK,
                      layout_page->grid, row, col);
        // Goes straight to the grid's event handlers, with the cell carried in the event, so
        // neither mouse position nor window size matters.
        layout_page->grid->ProcessWindowEvent(e);
    }

    qel_temp_dir dir;
    wxWizard* wizard = nullptr;
    qel_keystone2LumitrexFolderPage* folder_page = nullptr;
    qel_keystone2LumitrexProjectorlayoutWizardPage* layout_page = nullptr;
    std::vector<std::string> questions;

private:
    qel_question_function previous_;
};

TEST_F(LumitrexPages, FolderPageStartsAtHomeRemembersTheFolderAndChecksIt)
{
    const std::string home = wxGetHomeDir().utf8_string();
    EXPECT_EQ(folder_page->directory, home);
    EXPECT_EQ(folder_page->text_field->GetValue().utf8_string(), home);
    {
        qel_configref config;
        // Nothing has been transferred yet, so creating the page is enough to store the folder.
        // The fallback "none" tells a missing entry from a stored one.
        EXPECT_EQ(config->get_string("/filesaving/lastfile/wxfolderwizard", "lastdirname", "none"), home);
    }

    // An empty field keeps the page without a word.
    folder_page->text_field->ChangeValue("");
    EXPECT_FALSE(folder_page->TransferDataFromWindow());
    EXPECT_EQ(questions, std::vector<std::string>{});

    // A typed folder is taken and checked.
    const std::string typed = (dir.path() / "typed").string();
    fs::create_directories(typed);
    folder_page->text_field->ChangeValue(wxString::FromUTF8(typed));
    EXPECT_FALSE(folder_page->TransferDataFromWindow());
    EXPECT_EQ(questions, std::vector<std::string>{"Export erroneous: No warpmaps found"});
    // The folder is taken over even though its check failed.
    EXPECT_EQ(folder_page->directory, typed);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(qel_write_flat_projector(typed, i, 64, 48));
    EXPECT_TRUE(folder_page->TransferDataFromWindow());
    EXPECT_EQ(folder_page->map_count, 3);
    EXPECT_EQ(folder_page->map_width, 64);

    // The next wizard starts in that folder.
    auto* next = new qel_keystone2LumitrexFolderPage(wizard);
    EXPECT_EQ(next->directory, typed);

    // A folder taken from the chooser is remembered at once, whether or not
    // the wizard is finished.
    const std::string chosen = (dir.path() / "chosen").string();
    next->choose_directory(chosen);
    EXPECT_EQ(next->text_field->GetValue().utf8_string(), chosen);
    qel_configref config;
    EXPECT_EQ(config->get_string("/filesaving/lastfile/wxfolderwizard", "lastdirname", "none"), chosen);
}

TEST_F(LumitrexPages, LayoutPageFollowsTheGridAndIsLaidAfreshEachTime)
{
    // The layout page takes the number of projectors from the folder page, so the count must be
    // set before prepare() is called.
    folder_page->map_count = 3;
    layout_page->prepare();
    EXPECT_EQ(grid_rows(), (std::vector<std::string>{"01|02|03", "..|..|..", "..|..|.."}));
    EXPECT_TRUE(layout_page->grid->IsInSelection(0, 2));
    EXPECT_TRUE(layout_page->TransferDataFromWindow());
    EXPECT_EQ(layout_page->layout_columns, 3);
    EXPECT_EQ(layout_page->layout_rows, 1);

    // The default layout is complete, so this click starts over with 01 and the next one gives 02.
    // Two of three projectors are then numbered and the page refuses to go on.
    click(1, 1);
    click(2, 2);
    EXPECT_EQ(grid_rows(), (std::vector<std::string>{"..|..|..", "..|01|..", "..|..|02"}));
    EXPECT_FALSE(layout_page->TransferDataFromWindow());
    click(0, 0, true);
    EXPECT_EQ(grid_rows(), (std::vector<std::string>{"..|..|..", "..|..|..", "..|..|.."}));
    EXPECT_FALSE(layout_page->TransferDataFromWindow());
    // One question for two numbered cells and one for none. The accepted default layout earlier
    // asked nothing.
    EXPECT_EQ(questions, (std::vector<std::string>{"Projectors missing: Projector count must be: 3",
                                                   "Projectors missing: Projector count must be: 3"}));

    // Back to the folder page and on with two projectors: a 2 x 2 grid.
    click(2, 2);
    folder_page->map_count = 2;
    layout_page->prepare();
    EXPECT_EQ(grid_rows(), (std::vector<std::string>{"01|02", "..|.."}));
}
}
