// Playlist files: what a saved playlist holds, that it reads back to the
// same file, the older layout, uneven files, and files that are no
// playlist at all.
#include "show/qel_playlist_fixture.h"

#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <memory>
#include <tinyxml.h>

namespace {
// What xmllint says of the file for an XPath expression.
std::string xpath(const std::string& file, const std::string& expression)
{
    // The shell gets both arguments in single quotes, so neither may contain one. Error output is
    // dropped, so a file xmllint cannot read shows up as an empty answer.
    const std::string command = "xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null";
    // pclose runs on return, and not at all when popen gave null, in which case the answer stays
    // empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    // fgets hands over at most 255 characters at a time; appending joins longer lines again.
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    // xmllint ends its answer with a newline, which would spoil comparison with bare text such as
    // "20".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A column of n cells of type 5, whose commands c0 to c(n-1) name the row each was written for. No
// position is written, so a cell's place can come only from its order in the file.
std::string cell_column(int n)
{
    std::string cells;
    for (int i = 0; i < n; ++i)
        cells += "<PlaylistItem Type=\"5\" IOCommand=\"c" + std::to_string(i) + "\"/>";
    return "<PlaylistContainerCol>" + cells + "</PlaylistContainerCol>";
}

// Counts from "row 0", whereas an unsaid comment is the plain row number from 1, so a comment read
// from the file cannot be mistaken for a default.
std::string comments(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<PlaylistContainerRowComment RowComment=\"row " + std::to_string(i) + "\"/>";
    return out;
}

// The body goes in unescaped and must be well-formed XML by itself.
std::string current_file(const std::string& body)
{
    return "<qelvaroth_playlist_file QelvarothPlaylistVersion2=\"1918\"><QelvarothPlaylistContainerVersion2>" + body +
           "</QelvarothPlaylistContainerVersion2></qelvaroth_playlist_file>";
}
}  // namespace

TEST(PlaylistFile, TheDefaultPlaylistSavesThreeColumnsOfTwentyCellsAndTwentyComments)
{
    playlist_fixture f;
    const std::string file = "default.qelplaylist";
    ASSERT_TRUE(f.playlist->save_file(file));
    EXPECT_EQ(xpath(file, "count(//QelvarothPlaylistContainerVersion2)"), "1");
    EXPECT_EQ(xpath(file, "count(//PlaylistContainerCol)"), "3");
    // XPath positions start at 1 and apply within each parent. With the single container checked
    // above, [2] can only mean column 1 of the grid.
    for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(xpath(file, "count(//PlaylistContainerCol[" + std::to_string(col) + "]/PlaylistItem)"), "20");
    EXPECT_EQ(xpath(file, "count(//PlaylistContainerRowComment)"), "20");
    for (int row = 1; row <= 20; ++row)
        EXPECT_EQ(xpath(file, "string(//PlaylistContainerRowComment[" + std::to_string(row) + "]/@RowComment)"),
                  std::to_string(row));
    EXPECT_EQ(xpath(file, "string(/qelvaroth_playlist_file/@QelvarothPlaylistVersion2)"), "1918");
    EXPECT_EQ(xpath(file, "string(//PlaylistContainerCol[2]/PlaylistItem[6]/@PosCol)"), "1");
    EXPECT_EQ(xpath(file, "string(//PlaylistContainerCol[2]/PlaylistItem[6]/@PosRow)"), "5");
}

TEST(PlaylistFile, SaveLoadSaveGivesTheSameBytes)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    // The edits are spread over all three columns and over number, text and date fields, so a
    // field that is lost or lands in another cell changes the result.
    c.cell(0, 0)->Type = qel_playlistitem::type_trigger_clip;
    c.cell(0, 0)->PreloadIndex = 3;
    c.cell(0, 0)->set_text("Opening");
    c.cell(1, 4)->Type = qel_playlistitem::type_io_command;
    c.cell(1, 4)->IOCommand = "/qel/set 2";
    c.cell(2, 7)->FadeTargetValue = 0.25;
    c.cell(2, 7)->CondDateToken = -5000;
    c.row_comment(3)->set_text("00:00:05:00");
    f.playlist->add_container();
    ASSERT_TRUE(f.playlist->save_file("first.qelplaylist"));
    ASSERT_TRUE(f.playlist->load_file("first.qelplaylist"));
    // The default container plus the added one. A load that added to the playlist instead of
    // replacing its content would give 4.
    EXPECT_EQ(f.playlist->container_count(), 2);
    EXPECT_EQ(f.current().cell(1, 4)->IOCommand, "/qel/set 2");
    EXPECT_EQ(f.current().cell(2, 7)->CondDateToken, -1000);  // before 1970 reads as -1 s
    ASSERT_TRUE(f.playlist->save_file("second.qelplaylist"));
    // Equal bytes cover every attribute written, but a field left out of both saves would pass
    // too, hence the values checked after the load. Equality also needs -5000 and the -1000 read
    // back to be written alike, so the date must already collapse to -1 s when saved.
    EXPECT_EQ(qel_read_text_file("first.qelplaylist"), qel_read_text_file("second.qelplaylist"));
}

TEST(PlaylistFile, TheOlderLayoutBecomesCellsInTheFirstThreeColumns)
{
    playlist_fixture f;
    f.config->set_int(qel_playlist::grid_path, "cols", 2);  // still at least 3
    qel_write_text_file("old.qelplaylist",
                        "<qelvaroth_playlist_file><playlistcontainer>"
                        "<playlistelement preloadnumber=\"4\" fadeintime=\"100\" fadeouttime=\"200\" "
                        "playmode=\"loop\" crossfade=\"1\" keystonefile=\"a.qelkeystone2\" iocommand=\"/x 1\" "
                        "playtitle=\"first\"/>"
                        "<playlistelement crossfade=\"1\" crossfade_manual=\"1\" keystonefile=\"b.xml\"/>"
                        "<playlistelement/>"
                        // Missing numbers take their own defaults, not the
                        // value read before them; a missing crossfade_manual
                        // is not manual.
                        "<playlistelement fadeintime=\"300\" crossfade=\"1\"/>"
                        "<playlistelement preloadnumber=\"-5\"/>"
                        "</playlistcontainer></qelvaroth_playlist_file>");
    ASSERT_TRUE(f.playlist->load_file("old.qelplaylist"));
    qel_playlistcontainer& c = f.current();
    // Each old element turns into one row of three cells: clip in column 0, keystone in column 1,
    // IO command in column 2. The configured 2 columns could not hold that. Five elements give
    // five rows, whatever the default grid has.
    ASSERT_EQ(c.column_count(), 3);
    ASSERT_EQ(c.row_count(), 5);
    // What one old element must become, in the order of the elements in the file.
    struct row_case {
        int preload, fade_in, fade_out;
        const char* play_mode;
        const char* trigger;
        int keystone_type;
        const char* keystone;
        int io_type;
        const char* comment;
    };
    // The trigger depends on two attributes: crossfade alone gives "auto", crossfade with
    // crossfade_manual gives "manual", neither gives "default". A preload number that is missing
    // or negative, like -5, ends as -33. Of the keystone files, a.qelkeystone2 makes a keystone
    // cell and b.xml leaves type 0 with no name.
    const row_case rows[] = {
        {4, 100, 200, "loop", "auto", 6, "a.qelkeystone2", 5, "first"},
        {-33, 1000, 1000, "", "manual", 0, "", 0, ""},
        {-33, 1000, 1000, "", "default", 0, "", 0, ""},
        {-33, 300, 1000, "", "auto", 0, "", 0, ""},
        {-33, 1000, 1000, "", "default", 0, "", 0, ""},
    };
    for (int g = 0; g < 5; ++g) {
        const row_case& r = rows[g];
        const auto clip = c.cell(0, g);
        EXPECT_EQ(clip->Type, qel_playlistitem::type_trigger_clip) << g;
        EXPECT_TRUE(clip->ClearOnEnd) << g;
        EXPECT_EQ(clip->PreloadIndex, r.preload) << g;
        EXPECT_EQ(clip->FadeInTime, r.fade_in) << g;
        EXPECT_EQ(clip->FadeOutTime, r.fade_out) << g;
        EXPECT_EQ(clip->ClipPlayMode, r.play_mode) << g;
        EXPECT_EQ(clip->ClipTriggerMode, r.trigger) << g;
        EXPECT_EQ(c.cell(1, g)->Type, r.keystone_type) << g;
        EXPECT_EQ(c.cell(1, g)->KeystoneFilename, r.keystone) << g;
        EXPECT_EQ(c.cell(2, g)->Type, r.io_type) << g;
        EXPECT_EQ(c.row_comment_text(g), r.comment) << g;
    }
    EXPECT_EQ(c.cell(2, 0)->IOCommand, "/x 1");
    EXPECT_EQ(c.get_pointer(), 0);
}

TEST(PlaylistFile, UnevenColumnsArePaddedAndExtraCommentsIgnored)
{
    playlist_fixture f;
    // The middle column is two cells short and there are five comments too many: rows 18 and 19 of
    // column 1 must be filled in, and "row 20" to "row 24" dropped.
    qel_write_text_file("uneven.qelplaylist",
                        current_file(cell_column(20) + cell_column(18) + cell_column(20) + comments(25)));
    ASSERT_TRUE(f.playlist->load_file("uneven.qelplaylist"));
    qel_playlistcontainer& c = f.current();
    EXPECT_EQ(c.row_count(), 20);
    EXPECT_EQ(c.row_comment_count(), 20);
    EXPECT_EQ(c.row_comment_text(19), "row 19");
    // Asserted rather than expected, because the lines below dereference these cells.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 20; ++row)
            ASSERT_TRUE(c.cell(col, row)) << col << " " << row;
    // Row 17 is the last cell the file holds for this column; the next two are padding, empty but
    // with their own position.
    EXPECT_EQ(c.cell(1, 17)->IOCommand, "c17");
    EXPECT_EQ(c.cell(1, 18)->Type, qel_playlistitem::type_empty);
    EXPECT_EQ(c.cell(1, 19)->PosRow, 19);
    // The last row fires in every column.
    c.go_to_row(19, false);
    c.go(true);
    // "fire 1 19" comes from a padding cell, so padding too must be made through make_item_hook
    // and know its place. The exact list also shows that go_to_row with false fired nothing
    // itself.
    EXPECT_EQ(f.lines("fire"), (std::vector<std::string>{"fire 0 19", "fire 1 19", "fire 2 19"}));

    // Fewer comments than rows: the rest are numbered.
    qel_write_text_file("few.qelplaylist", current_file(cell_column(4) + comments(2)));
    ASSERT_TRUE(f.playlist->load_file("few.qelplaylist"));
    EXPECT_EQ(f.current().row_comment_text(1), "row 1");
    // Row 3 counted from 1.
    EXPECT_EQ(f.current().row_comment_text(3), "4");
}

TEST(PlaylistFile, AFileThatIsNoPlaylistLeavesThePlaylistAsItWas)
{
    playlist_fixture f;
    // Held through all the loads, so that the address can be compared below: the container must
    // stay the same object, not become an equal copy.
    qel_playlistcontainer& c = f.current();
    c.cell(0, 3)->IOCommand = "kept";
    c.go_to_row(7, false);
    // Each is said as set and preload loads say theirs: the file and why.
    struct bad_file {
        // Null means no file is written, which makes the missing-file case.
        const char* text;
        // Only the start of the report. Entries that stop after the colon leave the wording of the
        // cause open.
        const char* reason;
    };
    const bad_file files[] = {
        {"<qelvaroth_playlist_file><QelvarothPlaylistContainerVersion2>", "Could not load playlist bad.qelplaylist: "},
        {"<other_file><QelvarothPlaylistContainerVersion2/></other_file>",
         "Could not load playlist bad.qelplaylist: not a playlist file"},
        {"", "Could not load playlist bad.qelplaylist: "},
        {"18 bytes of text\n", "Could not load playlist bad.qelplaylist: not a playlist file (not an XML document)"},
        {nullptr, "Could not load playlist missing.qelplaylist: "},
    };
    for (const bad_file& b : files) {
        const std::string name = b.text ? "bad.qelplaylist" : "missing.qelplaylist";
        if (b.text)
            qel_write_text_file(name, b.text);
        // A new capture for each file, so the count of one belongs to this load alone.
        qel_report_capture reports;
        EXPECT_FALSE(f.playlist->load_file(name)) << name;
        // Asserted, since the checks below index the first line.
        ASSERT_EQ(reports.lines().size(), 1u) << (b.text ? b.text : name);
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(reports.lines()[0].rfind(b.reason, 0), 0u) << reports.lines()[0];
        // A prefix ending in a colon and space would match even with nothing after it; a last
        // character other than a space shows that a cause follows.
        EXPECT_NE(reports.lines()[0].back(), ' ') << "no reason given";
        EXPECT_EQ(f.playlist->current_container(), &c);
        // The pointer was moved off 0 beforehand, so a reset would show here.
        EXPECT_EQ(c.get_pointer(), 7) << name;
        EXPECT_EQ(c.cell(0, 3)->IOCommand, "kept");
    }
}

TEST(PlaylistFile, ACellReadsOnlyWhatItsElementHolds)
{
    playlist_fixture f;
    qel_write_text_file("cells.qelplaylist",
                        current_file("<PlaylistContainerCol>"
                                     "<PlaylistItem Type=\"5\" IOCommand=\"/qel/set 1\"/>"
                                     "<PlaylistItem PreloadIndex=\"-33\" CondTimeToken=\"86399\" "
                                     "CondDateToken=\"-1\"/>"
                                     "<PlaylistItem PreloadIndex=\"9\" PreloadIndexString=\"3-3\" "
                                     "CondTimeToken=\"soon\" ClearOnEnd=\"256\"/>"
                                     "</PlaylistContainerCol>"));
    ASSERT_TRUE(f.playlist->load_file("cells.qelplaylist"));
    qel_playlistcontainer& c = f.current();
    const auto io = c.cell(0, 0);
    EXPECT_EQ(io->Type, qel_playlistitem::type_io_command);
    EXPECT_EQ(io->IOCommand, "/qel/set 1");
    // This element names only Type and IOCommand; the fields from here on must keep a new cell's
    // defaults.
    EXPECT_EQ(io->FadeInTime, 1000);
    EXPECT_EQ(io->ClipTriggerMode, "manual");
    EXPECT_EQ(io->PreloadIndex, qel_playlistitem::none);
    const auto times = c.cell(0, 1);
    EXPECT_EQ(times->PreloadIndex, qel_playlistitem::none);
    // The file holds seconds and the cell milliseconds: 86399 becomes 86399000, the last second of
    // a day.
    EXPECT_EQ(times->CondTimeToken, 86399000);
    EXPECT_EQ(times->CondDateToken, -1000);
    const auto pooled = c.cell(0, 2);
    // The first number of PreloadIndexString "3-3" wins over the PreloadIndex of 9 in the same
    // element.
    EXPECT_EQ(pooled->PreloadIndex, 3);
    // "soon" is no number, so the default time stays instead of turning into 0.
    EXPECT_EQ(pooled->CondTimeToken, qel_playlistitem::default_time_ms);
    EXPECT_FALSE(pooled->ClearOnEnd);  // the low byte of 256
}
