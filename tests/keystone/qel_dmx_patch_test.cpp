// DMX pixel patches: the messages a patch that does not fit is refused
// with, the entries a damaged one still gives, the channel block they build
// and the RGBA to RGBW conversion; and the offsets of patches from others
// checked once, when the patch is read, however the grab changes later.
#include "keystone/qel_dmx_patch.h"

#include "core/qel_error.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widget_fixture.h"
#include "widgets/qel_widget_hooks.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <array>
#include <string>
#include <vector>

namespace {
std::string golden(const std::string& name)
{
    return std::string(QEL_SOURCE_DIR) + "/tests/keystone/dmx/" + name;
}

// A patch element from its Section attributes and Pixel lines.
TiXmlElement patch_element(const std::string& section, const std::string& pixels)
{
    TiXmlDocument doc;
    const std::string text =
        "<Qelvaroth_DMXPatch><Section " + section + ">" + pixels + "</Section></Qelvaroth_DMXPatch>";
    doc.Parse(text.c_str());
    return *doc.FirstChildElement();
}

class DmxPatch : public ::testing::Test {
protected:
    DmxPatch()
    {
        qel_reset_error_counters();
        qel_toolkit_hooks().show_status = [this](const std::string& t) { status.push_back(t); };
    }
    ~DmxPatch() override { qel_toolkit_hooks().show_status = nullptr; }

    // The table as (index, input, output) triples.
    static std::vector<std::array<int64_t, 3>> entries(const qel_dmx_patch& p)
    {
        std::vector<std::array<int64_t, 3>> out;
        for (const auto& [index, px] : p.table())
            out.push_back({index, px.InputOffset, px.OutputOffset});
        return out;
    }

    registry_fixture registry;
    std::vector<std::string> status;
};
}

TEST_F(DmxPatch, RGBA2RGBWTakesTheCommonWhiteOutOfTheColour)
{
    const struct {
        std::array<unsigned char, 4> in;
        std::array<unsigned char, 4> out;
    } cases[] = {
        {{200, 100, 50, 255}, {150, 50, 0, 50}},
        {{0, 0, 0, 77}, {0, 0, 0, 0}},
        {{255, 255, 255, 0}, {0, 0, 0, 255}},
        {{10, 240, 30, 9}, {0, 230, 20, 10}},
    };
    for (const auto& c : cases) {
        std::array<unsigned char, 4> out{9, 9, 9, 9};
        int out_size = 0;
        EXPECT_EQ(RGBA2RGBW(c.in.data(), out.data(), 4, &out_size), 4);
        EXPECT_EQ(out_size, 4);
        EXPECT_EQ(out, c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
    std::array<unsigned char, 4> in{1, 2, 3, 4}, out{};
    int out_size = 0;
    EXPECT_EQ(RGBA2RGBW(in.data(), out.data(), 3, &out_size), 0);
    EXPECT_EQ(out_size, 4);
    EXPECT_EQ(RGBA2RGBW(nullptr, out.data(), 4, &out_size), 0);
    EXPECT_EQ(RGBA2RGBW(in.data(), nullptr, 4, &out_size), 0);
    EXPECT_EQ(qel_dmx_find_pixelfunction("RGBA2RGBW"), &RGBA2RGBW);
    EXPECT_EQ(qel_dmx_find_pixelfunction("RGBA2RGB"), nullptr);
}

// Each patch that cannot be used is refused with one report, and the table
// read before it stays.
TEST_F(DmxPatch, APatchThatDoesNotFitIsReportedAndKeepsTheTable)
{
    qel_temp_dir dir;
    qel_write_text_file(dir / "no_patch.qeldmxpatch", "<Other/>");
    qel_write_text_file(dir / "broken.qeldmxpatch", "<Qelvaroth_DMXPatch><Section");
    const struct {
        std::string file;
        int w, h;
        std::string report;
    } cases[] = {
        {golden("rgbw_8x4.qeldmxpatch"), 8, 5, "patch_readfile:pixel height must be 5 / current size is 4"},
        {golden("rgbw_8x4.qeldmxpatch"), 7, 4, "patch_readfile:pixel width must be 7 / current size is 8"},
        {golden("rgb_out.qeldmxpatch"), 2, 2, "patch_readfile:output format must be RGBW"},
        {(dir / "no_patch.qeldmxpatch").string(), 2, 2, "patch_readfile:no patch_as_xml_element pointer"},
        {(dir / "broken.qeldmxpatch").string(), 2, 2, "patch_readfile: cannot read file"},
        {(dir / "absent.qeldmxpatch").string(), 2, 2, "patch_readfile: cannot read file"},
    };
    for (const auto& c : cases) {
        qel_reset_error_counters();
        qel_dmx_patch patch;
        patch.read_file(golden("offsets_0_4_12.qeldmxpatch"), 3, 1);
        ASSERT_EQ(patch.table().size(), 3u);
        qel_report_capture capture;
        patch.read_file(c.file, c.w, c.h);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.report}) << c.file;
        EXPECT_EQ(patch.table().size(), 3u) << c.file;
        EXPECT_EQ(patch.outsize(), 16) << c.file;
    }

    const struct {
        std::string section, pixels, report;
    } elements[] = {
        {"SizeX=\"1\" SizeY=\"1\" InFormat=\"BGRA\" OutFormat=\"RGBW\"", "<Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" OutputOffset=\"0\"/>",
         "patch_readfile:input format must be RGBA"},
        {"SizeX=\"1\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGBW\"", "", "patch_readfile:no pixel entries found"},
        {"SizeX=\"1\" InFormat=\"RGBA\" OutFormat=\"RGBW\"", "", "patch_readfile:pixel height must be 1 / current size is 0"},
    };
    for (const auto& c : elements) {
        qel_reset_error_counters();
        qel_dmx_patch patch;
        const TiXmlElement e = patch_element(c.section, c.pixels);
        patch.set_element(&e);
        qel_report_capture capture;
        EXPECT_FALSE(patch.parse(1, 1));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.report});
    }
    qel_dmx_patch no_section;
    TiXmlElement bare("Qelvaroth_DMXPatch");
    no_section.set_element(&bare);
    qel_report_capture capture;
    EXPECT_FALSE(no_section.parse(1, 1));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"patch_readfile:no section found"});
}

TEST_F(DmxPatch, AnEntryWithoutAValueCostsOnlyThatEntryAndTheLaterOfTwoWins)
{
    qel_dmx_patch patch;
    qel_report_capture capture;
    patch.read_file(golden("missing_y.qeldmxpatch"), 2, 2);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(status, std::vector<std::string>{"pixel 3missing y value"});
    // Pixel (0, 0) was given twice: the later entry (input 8, output 16).
    const std::vector<std::array<int64_t, 3>> expected{{0, 8, 16}, {1, 4, 4}, {3, 12, 12}};
    EXPECT_EQ(entries(patch), expected);
    EXPECT_EQ(patch.outsize(), 20);
    for (const auto& [index, px] : patch.table()) {
        EXPECT_EQ(px.pixelfunction, &RGBA2RGBW) << index;
        EXPECT_EQ(px.input_size, 4);
        EXPECT_EQ(px.output_size, 4);
    }

    status.clear();
    const TiXmlElement e = patch_element("SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGBW\"",
                                         "<Pixel Y=\"0\" InputOffset=\"0\" OutputOffset=\"0\"/>"
                                         "<Pixel X=\"0\" Y=\"0\" OutputOffset=\"0\"/>"
                                         "<Pixel X=\"0\" Y=\"0\" InputOffset=\"0\"/>"
                                         "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"0\"/>");
    patch.set_element(&e);
    EXPECT_TRUE(patch.parse(2, 1));
    const std::vector<std::string> lines{"pixel 1missing x value", "pixel 1missing InputOffset value",
                                         "pixel 1missing OutputOffset value"};
    EXPECT_EQ(status, lines);
    // A new patch replaces the old table whole.
    EXPECT_EQ(entries(patch), (std::vector<std::array<int64_t, 3>>{{1, 4, 0}}));
}

// Bytes no entry writes are zero, whatever the block held before: a pool
// block comes uncleared and would otherwise put old data on the network.
TEST_F(DmxPatch, TheBlockHoldsTheConvertedPixelsAndZerosElsewhere)
{
    qel_dmx_patch patch;
    patch.read_file(golden("offsets_0_4_12.qeldmxpatch"), 3, 1);
    ASSERT_EQ(patch.outsize(), 16);
    const std::array<unsigned char, 12> rgba{200, 100, 50, 255, 0, 0, 0, 0, 10, 20, 30, 40};
    std::array<unsigned char, 16> block;
    block.fill(0xAA);
    EXPECT_TRUE(patch.build_block(rgba.data(), rgba.size(), block.data(), block.size()));
    const std::array<unsigned char, 16> expected{150, 50, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 10};
    EXPECT_EQ(block, expected);
    EXPECT_FALSE(patch.empty());
}

// Offsets are checked when the patch is read: a bad entry is named and
// skipped, the rest works, and the frame never meets it.
TEST_F(DmxPatch, EntriesOutsideTheGrabOrTheLargestBlockAreSkippedWhenRead)
{
    const TiXmlElement e = patch_element(
        "SizeX=\"2\" SizeY=\"1\" InFormat=\"RGBA\" OutFormat=\"RGBW\"",
        "<Pixel X=\"0\" Y=\"0\" InputOffset=\"0\" OutputOffset=\"0\"/>"
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"8\" OutputOffset=\"4\"/>"             // input past the 8 bytes
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"-4\" OutputOffset=\"4\"/>"            // before them
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"131069\"/>"        // past 256 universes
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"-1\"/>"
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4294967296\" OutputOffset=\"4\"/>"    // wraps to 0 in 32 bits
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"99999999999999999999999\"/>"
        "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"131068\"/>");      // the last four bytes
    qel_dmx_patch patch;
    patch.set_element(&e);
    qel_report_capture capture;
    EXPECT_TRUE(patch.parse(2, 1));
    const std::vector<std::string> lines{"pixel 2InputOffset out of range",  "pixel 2InputOffset out of range",
                                         "pixel 2OutputOffset out of range", "pixel 2OutputOffset out of range",
                                         "pixel 2InputOffset out of range",  "pixel 2OutputOffset out of range"};
    EXPECT_EQ(status, lines);
    EXPECT_EQ(entries(patch), (std::vector<std::array<int64_t, 3>>{{0, 0, 0}, {1, 4, 131068}}));
    EXPECT_EQ(patch.outsize(), 131072);

    std::vector<unsigned char> block(static_cast<size_t>(patch.outsize()), 0xAA);
    const std::array<unsigned char, 8> rgba{1, 2, 3, 4, 50, 60, 70, 80};
    EXPECT_TRUE(patch.build_block(rgba.data(), rgba.size(), block.data(), block.size()));
    EXPECT_EQ(block[131068 + 3], 50);
    EXPECT_EQ(block[0 + 3], 1);
    EXPECT_EQ(patch.table().size(), 2u);
    EXPECT_TRUE(capture.lines().empty());
}

// The patch was made for one grab size; when the grab changes it is read
// again for the new size, reported when it no longer fits and not used; back
// at its size it works again.
TEST_F(DmxPatch, AChangedGrabSizeReadsTheHeldPatchAgain)
{
    qel_dmx_patch patch;
    patch.read_file(golden("offsets_0_4_12.qeldmxpatch"), 3, 1);
    ASSERT_EQ(patch.table().size(), 3u);
    {
        qel_report_capture capture;
        patch.grab_size_changed(2, 1);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"patch_readfile:pixel width must be 2 / current size is 3"});
        EXPECT_TRUE(patch.empty());
        EXPECT_EQ(patch.outsize(), 0);
    }
    // The same size again says nothing more.
    {
        qel_report_capture capture;
        patch.grab_size_changed(2, 1);
        EXPECT_TRUE(capture.lines().empty());
    }
    patch.grab_size_changed(3, 1);
    EXPECT_EQ(patch.table().size(), 3u);
    ASSERT_NE(patch.element(), nullptr);
    EXPECT_STREQ(patch.element()->Value(), "Qelvaroth_DMXPatch");

    // A grab that shrank under a table anyway (no size change told) is
    // caught by the frame: reported, dropped, the block left zero.
    qel_report_capture capture;
    const std::array<unsigned char, 4> small{1, 2, 3, 4};
    std::array<unsigned char, 16> block;
    block.fill(0xAA);
    EXPECT_FALSE(patch.build_block(small.data(), small.size(), block.data(), block.size()));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"patch_readfile:patch does not fit the grab, patch dropped"});
    EXPECT_TRUE(patch.empty());
    EXPECT_EQ(block[4], 0);
}
