// DMX fixture profiles: the file the layout dialog's numbers make (checked
// with xmllint), its exact round trip, what a damaged or partial file gives,
// the pairing of pixels with sub-fixtures, and the layout rules the dialog
// shows: the counts read from a profile and the one-universe preview.
#include "keystone/qel_dialogdmxgrabber.h"
#include "keystone/qel_dmx_fixture.h"

#include "support/qel_test_fs.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// xmllint's answer to an XPath expression over the file.
std::string xpath(const std::filesystem::path& file, const std::string& expression)
{
    // Expression and path stand in single quotes for the shell, so neither may contain one. Error
    // output is dropped, so a failed query shows up as an empty or unexpected answer in the
    // comparison.
    const std::string command = "xmllint --xpath '" + expression + "' '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(xmllint did not start)";
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    // Attributes come one a line, each with its leading blank.
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    // Only line ends go; the leading blanks stay and separate the attributes, which is why the
    // expected strings begin with a blank.
    return out;
}

// Holds what the profile tests share: the registry set-up and a folder for the files they write.
// gtest makes a new object for each test, so no profile is carried from one to the next.
class DmxFixture : public ::testing::Test {
protected:
    registry_fixture registry;
    qel_temp_dir dir;
};

// Takes its numbers in the order width, height, start, before, after, and only fills the struct;
// nothing is checked, so tests can also pass layouts that do not fit.
qel_fixture_layout layout(int sx, int sy, int start, int before, int after)
{
    qel_fixture_layout l;
    l.size_x = sx;
    l.size_y = sy;
    l.start = start;
    l.before = before;
    l.after = after;
    return l;
}
}

TEST_F(DmxFixture, TheDialogsLayoutSavesInTheFilesOrderAndReadsBackByteForByte)
{
    qel_dmx_fixture f;
    f.Name = "Bar";
    f.Manufacturer = "Acme";
    f.Comment = "two & two";
    f.IdCode = 17;
    f.Power = 40;
    // Makes two sub-fixtures of 2 + 3 + 1 = 6 channels, so index 5 is the single channel after the
    // colours.
    qel_fixture_build(f, layout(2, 1, 9, 2, 1));
    // Values other than the defaults, set on one channel only, so a field that is lost or written
    // to the wrong channel is noticed.
    f.subfixtures[1].channels[5].Invert = true;
    f.subfixtures[1].channels[5].DefaultValue = -3;
    const auto file = dir / "bar.qel_dmx_fixture";
    ASSERT_TRUE(f.save_file(file.string()));

    const std::string text = qel_read_text_file(file);
    // rfind with position 0 can match only at the very start of the text.
    EXPECT_EQ(text.rfind("<QEL_DMX_Fixture ", 0), 0u) << "no declaration before the element";
    // XML gives attribute order no meaning, but xmllint prints them as they stand in the file, so
    // this pins the written order as well as the values. The ampersand is escaped in the file and
    // plain again after loading.
    EXPECT_EQ(xpath(file, "/QEL_DMX_Fixture/@*"),
              " Name=\"Bar\" Manufacturer=\"Acme\" Homepage=\"\" Shortname=\"\" Comment=\"two &amp; two\" IdCode=\"17\""
              " Weight=\"0\" Power=\"40\" Matrix_XSiyze=\"2\" Matrix_YSiyze=\"1\" Matrix_DMX_Start=\"9\"");
    EXPECT_EQ(xpath(file, "count(/QEL_DMX_Fixture/QEL_DMX_SubFixture)"), "2");
    for (const char* sub : {"1", "2"}) {
        const std::string channels = std::string("/QEL_DMX_Fixture/QEL_DMX_SubFixture[") + sub + "]/QEL_DMX_FixtureChannel";
        EXPECT_EQ(xpath(file, "count(" + channels + ")"), "6");
        std::string names, types;
        // XPath counts from 1, so channels[5] of subfixtures[1] in the code is channel 6 of
        // sub-fixture 2 in the queries.
        for (int i = 1; i <= 6; ++i) {
            names += xpath(file, "string(" + channels + "[" + std::to_string(i) + "]/@Name)") + " ";
            types += xpath(file, "string(" + channels + "[" + std::to_string(i) + "]/@ValueType)") + " ";
        }
        EXPECT_EQ(names, "pre pre rgb rgb rgb post ") << sub;
        EXPECT_EQ(types, "0 0 1 2 3 0 ") << sub;
    }
    EXPECT_EQ(xpath(file, "/QEL_DMX_Fixture/QEL_DMX_SubFixture[2]/QEL_DMX_FixtureChannel[6]/@*"),
              " Name=\"post\" ValueType=\"0\" DefaultValue=\"-3\" HiliteValue=\"0\" DeflectionValue=\"0\" Is16Bit=\"0\""
              " LowByte=\"0\" FixtureType=\"0\" Constant=\"0\" HTP=\"0\" Crossfade=\"0\" Invert=\"1\" RangeName=\"\""
              " Start=\"0\" End=\"0\" UseForAutoMenus=\"0\" Centre=\"0\"");

    qel_dmx_fixture back;
    ASSERT_TRUE(back.load_file(file.string()));
    EXPECT_EQ(back.Name, "Bar");
    EXPECT_EQ(back.Comment, "two & two");
    EXPECT_EQ(back.IdCode, 17);
    EXPECT_EQ(back.Matrix_DMX_Start, 9);
    EXPECT_EQ(back.subfixtures, f.subfixtures);
    const auto again = dir / "again.qel_dmx_fixture";
    // Saving what was loaded and comparing the bytes also covers the fields not compared one by
    // one above.
    ASSERT_TRUE(back.save_file(again.string()));
    EXPECT_EQ(qel_read_text_file(again), text);
}

TEST_F(DmxFixture, FilesFromOthersLoadWhatTheyHoldAndNothingElse)
{
    qel_dmx_fixture f;
    // Gives the fixture a name and one sub-fixture to lose, so a refused file that cleared or half
    // filled it would be seen.
    qel_fixture_build(f, layout(1, 1, 0, 0, 0));
    f.Name = "kept";
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"another element", "<QEL_DMX_Other Name=\"x\"/>"},
        {"not XML", "<QEL_DMX_Fixture Name=\"x\""},
        {"empty", ""},
    };
    for (const auto& c : refused) {
        const auto file = dir / "refused.qel_dmx_fixture";
        qel_write_text_file(file, c.text);
        EXPECT_FALSE(f.load_file(file.string())) << c.what;
        EXPECT_EQ(f.Name, "kept") << c.what;
        EXPECT_EQ(f.subfixtures.size(), 1u) << c.what;
    }
    EXPECT_FALSE(f.load_file((dir / "absent.qel_dmx_fixture").string()));
    // Saving does not create a missing folder; it reports failure.
    EXPECT_FALSE(f.save_file((dir / "no-such-folder" / "f.qel_dmx_fixture").string()));

    // Absent values read as 0 or empty, any non-zero number as true, numbers
    // beyond an int are clamped, not wrapped.
    const auto partial = dir / "partial.qel_dmx_fixture";
    // A number is read as far as its digits go: "3px" gives 3 and "x2" gives 0. The weight is
    // chosen so that wrapping would show, as -4294967297 cut to 32 bits would be -1 and not the
    // lowest int.
    qel_write_text_file(partial, "<QEL_DMX_Fixture Matrix_XSiyze=\"3px\" Matrix_YSiyze=\"99999999999\" Weight=\"-4294967297\">"
                                 "<QEL_DMX_SubFixture Name=\"a\"><QEL_DMX_FixtureChannel Name=\"c\" HTP=\"7\"/>"
                                 "<QEL_DMX_FixtureChannel ValueType=\"x2\" Invert=\"0\"/></QEL_DMX_SubFixture>"
                                 "<QEL_DMX_SubFixture/></QEL_DMX_Fixture>");
    ASSERT_TRUE(f.load_file(partial.string()));
    // The file has no Name, and the earlier "kept" is gone: a successful load replaces the fixture
    // instead of merging into it.
    EXPECT_EQ(f.Name, "");
    EXPECT_EQ(f.Matrix_XSiyze, 3);
    EXPECT_EQ(f.Matrix_YSiyze, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
    // direct literal.
    EXPECT_EQ(f.Weight, -2147483647 - 1);
    ASSERT_EQ(f.subfixtures.size(), 2u);
    ASSERT_EQ(f.subfixtures[0].channels.size(), 2u);
    EXPECT_TRUE(f.subfixtures[0].channels[0].HTP);
    EXPECT_EQ(f.subfixtures[0].channels[0].ValueType, 0);
    EXPECT_EQ(f.subfixtures[0].channels[1].ValueType, 0);
    // A sub-fixture without channels is kept as an empty entry and not dropped.
    EXPECT_TRUE(f.subfixtures[1].channels.empty());

    // A profile without sub-fixtures loads as one, and gives the dialog
    // nothing to show.
    const auto empty = dir / "empty.qel_dmx_fixture";
    qel_write_text_file(empty, "<QEL_DMX_Fixture Matrix_XSiyze=\"4\"/>");
    ASSERT_TRUE(f.load_file(empty.string()));
    EXPECT_TRUE(f.subfixtures.empty());
    // Filled with fives so that a refused call which still wrote the file's width of 4 would be
    // seen.
    qel_fixture_layout shown = layout(5, 5, 5, 5, 5);
    EXPECT_FALSE(qel_fixture_layout_of(f, shown));
    EXPECT_EQ(shown.size_x, 5);
}

TEST_F(DmxFixture, SetPixelsPairsSubFixturesWithPixelsUntilEitherEnds)
{
    qel_dmx_fixture f;
    qel_fixture_build(f, layout(3, 1, 0, 0, 0));
    // Eight bytes are two RGBA pixels for three sub-fixtures, so the third stays unpaired. The
    // fourth bytes are 0 and 7, yet the alpha checked below is 255: it does not come from the
    // input.
    const unsigned char two[] = {10, 20, 30, 0, 40, 50, 60, 7};
    f.set_pixels(two, sizeof two, 0);
    ASSERT_EQ(f.paired_colors().size(), 2u);
    EXPECT_EQ(f.paired_colors()[1].r, 40);
    EXPECT_EQ(f.paired_colors()[1].b, 60);
    EXPECT_EQ(f.paired_colors()[1].a, 255);

    qel_dmx_fixture one;
    qel_fixture_build(one, layout(1, 1, 0, 0, 0));
    // The other way round: two pixels for one sub-fixture, and the second pixel is left out.
    one.set_pixels(two, sizeof two, 0);
    EXPECT_EQ(one.paired_colors().size(), 1u);
    qel_dmx_fixture none;
    none.set_pixels(two, 2, 0);
    EXPECT_TRUE(none.paired_colors().empty());
    qel_dmx_fixture short_input;
    qel_fixture_build(short_input, layout(1, 1, 0, 0, 0));
    // Only the first two bytes are passed, less than one pixel, so nothing is paired and no byte
    // past the given size is needed.
    short_input.set_pixels(two, 2, 0);
    EXPECT_TRUE(short_input.paired_colors().empty());
}

TEST_F(DmxFixture, TheDialogReadsBeforeAndAfterFromTheFirstSubFixture)
{
    qel_dmx_fixture f;
    f.Matrix_XSiyze = 4;
    f.Matrix_YSiyze = 2;
    f.Matrix_DMX_Start = 100;
    f.subfixtures.resize(1);
    // Set by hand and not with qel_fixture_build, so the counting is tested apart from the
    // building. Type 0 is a plain channel: two stand before the first colour and one after the
    // last.
    for (int type : {0, 0, 1, 2, 3, 0}) {
        f.subfixtures[0].channels.emplace_back();
        f.subfixtures[0].channels.back().ValueType = type;
    }
    qel_fixture_layout l;
    ASSERT_TRUE(qel_fixture_layout_of(f, l));
    EXPECT_EQ(l.size_x, 4);
    EXPECT_EQ(l.size_y, 2);
    EXPECT_EQ(l.start, 100);
    EXPECT_EQ(l.before, 2);
    EXPECT_EQ(l.after, 1);

    // Whatever a file holds: any colour channel ends "before".
    f.subfixtures[0].channels.clear();
    // The 7 counts as a colour, so "before" stops at 1. The two zeros behind it count as "after",
    // although another colour follows them.
    for (int type : {0, 7, 0, 0, 2}) {
        f.subfixtures[0].channels.emplace_back();
        f.subfixtures[0].channels.back().ValueType = type;
    }
    ASSERT_TRUE(qel_fixture_layout_of(f, l));
    EXPECT_EQ(l.before, 1);
    EXPECT_EQ(l.after, 2);
}

TEST_F(DmxFixture, ThePreviewMarksEachPixelsChannelsFromTheStartAndWraps)
{
    qel_preview_cells cells;
    // Start 510 leaves two channels in the universe, so red and green take indices 510 and 511 and
    // blue wraps to 0. A start near the end is therefore not refused; only the sum of channels
    // decides that.
    ASSERT_TRUE(qel_fixture_preview(layout(1, 1, 510, 0, 0), cells));
    // Cells are numbered from 1: 511 and 512 are indices 510 and 511.
    EXPECT_EQ(cells[510].text, "r");
    EXPECT_EQ(cells[511].text, "g");
    EXPECT_EQ(cells[0].text, "b");
    EXPECT_EQ(cells[1].text, "2");
    EXPECT_EQ(cells[509].text, "510");
    // The background tells a used cell from a free one: 200 for the wrapped blue, 250 for the
    // plain number next to it.
    EXPECT_EQ(cells[0].background[0], 200);
    EXPECT_EQ(cells[1].background[0], 250);

    // A pixel takes 3 + 3 + 2 = 8 cells. "<" marks its first channel before the colours, ">" its
    // last one after them, and "-" those in between; cell 17 is the first free one.
    ASSERT_TRUE(qel_fixture_preview(layout(2, 1, 0, 3, 2), cells));
    std::string walk;
    for (int i = 0; i < 17; ++i)
        walk += cells[static_cast<size_t>(i)].text + " ";
    EXPECT_EQ(walk, "< - - r g b - > < - - r g b - > 17 ");
    EXPECT_EQ(cells[0].background[1], 150);
    EXPECT_EQ(cells[7].background[1], 100);

    // One universe holds 512 channels exactly.
    ASSERT_TRUE(qel_fixture_preview(layout(8, 8, 0, 3, 2), cells));
    EXPECT_EQ(cells[511].text, ">");
    // 64 * 9 = 576 is refused. The cells still hold the marks of the full layout from the call
    // before, so the loop shows that a refusal resets them all to plain numbers.
    EXPECT_FALSE(qel_fixture_preview(layout(8, 8, 0, 3, 3), cells));
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(cells[i].text, std::to_string(i + 1));
}
