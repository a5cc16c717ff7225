// The cue list run by hand, by address, by IO events and by time code,
// against recording cells: which rows fire, where the pointer goes, and
// what grid edits do to the cells, comments and running clips.
#include "show/qel_playlist_fixture.h"

#include "widgets/qel_textbutton.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
// Wraps one float as the argument list of a message: type tag 'f' and the value. The address tests
// use it both for a button value (0) and for a row index (5).
std::vector<qel_osc_argument> float_argument(float v)
{
    qel_osc_argument a;
    a.type = 'f';
    a.f = v;
    return {a};
}
}  // namespace

// Play fires the pointer row in every column and then moves the pointer on by one. From the second
// press on, each column also passes its cell in the row above.
TEST(PlaylistCues, GoFiresThePointerRowAndPassesTheRowsAbove)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    // The size is asserted rather than expected, because the row and column numbers below only
    // make sense on a grid of 3 by 20.
    ASSERT_EQ(c.column_count(), 3);
    ASSERT_EQ(c.row_count(), 20);
    EXPECT_EQ(c.get_pointer(), 0);
    f.playlist->play();
    EXPECT_EQ(f.lines("fire"), (std::vector<std::string>{"fire 0 0", "fire 1 0", "fire 2 0"}));
    EXPECT_EQ(c.get_pointer(), 1);
    // Untouched comments count from 1 while rows count from 0, so pointer 1 shows "2".
    EXPECT_EQ(c.next_cue_label(), "2");
    f.journal.clear();
    f.playlist->play();
    // The whole journal is compared here, not just the fire lines, because the order matters: a
    // column fires its cell and passes the one above it before the next column has its turn.
    EXPECT_EQ(f.journal, (std::vector<std::string>{"fire 0 1", "pass 0 0", "fire 1 1", "pass 1 0", "fire 2 1",
                                                   "pass 2 0"}));

    c.go_to_row(19, false);
    // With the pointer on row 19, the last one, the next label is already empty, although go still
    // fires that row.
    EXPECT_EQ(c.next_cue_label(), "");
    f.journal.clear();
    c.go(true);
    // Pointer 20 equals the row count, one past the last row. It is a valid resting place, and
    // another go neither raises it nor wraps it round to 0.
    EXPECT_EQ(c.get_pointer(), 20);
    c.go(true);  // past the end the last row fires again
    EXPECT_EQ(f.fired_rows(), (std::vector<int>{19, 19}));
    EXPECT_EQ(c.get_pointer(), 20);
}

// With a single row the pointer starts at none instead of 0. Go must still treat that as row 0 and
// leave the pointer at 1, the same value it has after the first go on a longer grid.
TEST(PlaylistCues, AOneRowGridStartsNowhereAndFiresItsRow)
{
    playlist_fixture f;
    // The row count has to be in the config before clear, which builds the grid from it. The
    // container is fetched only afterwards, so the reference belongs to the grid that clear left.
    f.config->set_int(qel_playlist::grid_path, "rows", 1);
    f.playlist->clear();
    qel_playlistcontainer& c = f.current();
    EXPECT_EQ(c.get_pointer(), qel_playlistcontainer::none);
    c.go(true);
    EXPECT_EQ(f.fired_rows(), std::vector<int>{0});
    EXPECT_EQ(c.get_pointer(), 1);
}

// A cell in the row just passed can hold up the whole cue: while its clip plays, go fires no
// column and the pointer stays put. The argument to go decides whether such cells are honoured.
TEST(PlaylistCues, AManualEndClipStillPlayingHoldsTheCue)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    c.go(true);
    // Column 1, row 0 is the cell that the second go would pass on its way to row 1. Both the
    // trigger mode and the playing flag are set to make it hold.
    recording_item& above = f.cell(1, 0);
    above.ClipTriggerMode = "manual, end clip";
    above.playing = true;
    f.journal.clear();
    c.go(true);
    EXPECT_EQ(f.journal, std::vector<std::string>{"hold 1 0"});
    EXPECT_EQ(c.get_pointer(), 1);
    // The held go is not lost without effect: it asks the clip to end. The test then plays the
    // clip's part by clearing the playing flag, after which the next go gets through.
    EXPECT_TRUE(above.end_requested);
    // Once its clip left the layer the cue goes on; without honouring held
    // cells it goes on at once.
    above.playing = false;
    f.journal.clear();
    c.go(true);
    EXPECT_EQ(f.fired_rows(), std::vector<int>{1});
    recording_item& held = f.cell(1, 1);
    held.ClipTriggerMode = "manual, end clip";
    held.playing = true;
    // The pointer is at 2 here, so the cell at row 1 would hold it. The journal was not cleared
    // since the last go, hence row 1 still stands before row 2 in the expected list.
    c.go(false);
    EXPECT_EQ(f.fired_rows(), (std::vector<int>{1, 2}));
}

TEST(PlaylistCues, TransportByAddressFiresOnce)
{
    playlist_fixture f;
    const qel_ptr<qel_widget> play = f.playlist->find_child("play");
    ASSERT_TRUE(play);
    // One message must give one cue. A second firing on the way from widget to playlist would show
    // as another row in the list, since the pointer would have moved on to 1.
    play->handle_osc_message(float_argument(0.0f), "");
    EXPECT_EQ(f.fired_rows(), std::vector<int>{0});

    f.journal.clear();
    const qel_ptr<qel_widget> go_to_cue = f.playlist->find_child("GoToCue");
    ASSERT_TRUE(go_to_cue);
    // A value sent to this address is the row index itself: 5 fires row 5 in all columns and
    // leaves the pointer at 6. Asking the user for a cue, tested further down, only moves the
    // pointer.
    go_to_cue->handle_osc_message(float_argument(5.0f), "");
    EXPECT_EQ(f.lines("fire"), (std::vector<std::string>{"fire 0 5", "fire 1 5", "fire 2 5"}));
    EXPECT_EQ(f.current().get_pointer(), 6);

    // The buttons named in the address table answer by name, any case.
    for (const char* name : {"GoToStart", "gotoprev", "PLAY", "SkipToNext", "Pause", "GoToNext", "gotocue"})
        EXPECT_TRUE(f.playlist->find_child(name)) << name;
}

// Adding a container leaves the first one selected, and the press changes nothing either. Only the
// release on the second container moves the current index from 0 to 1.
TEST(PlaylistCues, AContainerIsSelectedByItsReleaseOnly)
{
    playlist_fixture f;
    f.playlist->add_container();
    qel_playlistcontainer* second = f.playlist->container(1);
    qel_mouse_event e;
    e.kind = qel_mouse_press;
    second->handle_mouse_event(e);
    EXPECT_EQ(f.playlist->get_current_index(), 0);
    e.kind = qel_mouse_release;
    second->handle_mouse_event(e);
    EXPECT_EQ(f.playlist->get_current_index(), 1);
}

TEST(PlaylistCues, IoEventsDriveTheCuesOnlyWhileRoutedToThePlaylist)
{
    playlist_fixture f;
    int tabs = 0;
    // The hook is static and the lambda holds a reference to a local counter, so it must be reset
    // before the test returns. Otherwise a later event in another test would write to a dead
    // variable.
    qel_playlist::show_tab = [&tabs] { ++tabs; };
    qel_playlistcontainer& c = f.current();
    c.go_to_row(5, false);
    struct step {
        int destination;
        int keyB;
        int pointer_after;
        std::vector<int> fired;
    };
    // The steps share one container and build on each other: 5 goes back to 4, firing row 4 leads
    // to 5, and on leads to 6. Reordering them changes every expected pointer.
    const step steps[] = {
        {0, 1, 4, {}},   // back
        {0, 2, 5, {4}},  // fire
        {0, 3, 6, {}},   // on
        {0, 9, 6, {}},   // any other key only brings the tab to front
        {1, 1, 6, {}},   // routed to the set: nothing
        {1, 2, 6, {}},
        {1, 3, 6, {}},
    };
    int expected_tabs = 0;
    for (const step& s : steps) {
        // The destination is written just before each event, so the event has to look at the
        // current setting and not at one read when the playlist was made.
        f.config->set_int("/io/optimus", "optimus_destination", s.destination);
        f.journal.clear();
        f.playlist->handle_io_event(0, s.keyB, 1.0f, 1, 2);
        if (s.destination == 0)
            ++expected_tabs;
        EXPECT_EQ(c.get_pointer(), s.pointer_after) << "key " << s.keyB << " to " << s.destination;
        EXPECT_EQ(f.fired_rows(), s.fired) << "key " << s.keyB << " to " << s.destination;
        EXPECT_EQ(tabs, expected_tabs);
    }
    qel_playlist::show_tab = nullptr;
}

TEST(PlaylistCues, GoToCueAsksForARowNameOrNumber)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    struct answer_case {
        std::optional<std::string> answer;
        int pointer_after;
    };
    const answer_case cases[] = {
        {std::string("3"), 3},           // the row commented 3 is index 2: the next is 3
        {std::string(""), 1},            // empty matches the first comment
        {std::string("nothing"), 7},     // no comment begins with it: unchanged
        {std::nullopt, 7},               // cancelled
    };
    // The question is a static hook shared by all tests in the program, so the former one is kept
    // and put back at the end.
    const auto saved = qel_playlist::ask_cue;
    for (const answer_case& a : cases) {
        // Every case starts from 7, a value that neither match leads to, so an unchanged pointer
        // can be told from one that moved to 3 or 1.
        c.go_to_row(7, false);
        qel_playlist::ask_cue = [&a] { return a.answer; };
        f.playlist->on_child_changed({qel_playlist::report_gotocue, 0.0f, 0.0f, 1.0f});
        EXPECT_EQ(c.get_pointer(), a.pointer_after) << a.answer.value_or("(cancel)");
    }
    qel_playlist::ask_cue = saved;
    // Answering the question only places the pointer. In none of the four cases may a row fire.
    EXPECT_TRUE(f.fired_rows().empty());
}

// --- Time code ---------------------------------------------------------------------------

TEST(PlaylistTimeCode, OnlyValidCodesNotEarlierThanTheLastAreAccepted)
{
    // All cases run on one playlist, so the last accepted code carries over from row to row.
    // "00:00:09:24" is refused only because the row before it left "00:00:10:00" behind.
    playlist_fixture f;
    struct code_case {
        const char* incoming;
        const char* last_after;
    };
    const code_case cases[] = {
        {"12:61:00:00", "XX:XX:XX:XX"},  // minutes past 59: no time code
        {"00:00:10:00", "00:00:10:00"},  // any valid code after none
        {"00:00:09:24", "00:00:10:00"},  // earlier: ignored
        {"00:00:10:00", "00:00:10:00"},  // the same again: accepted
        {"00:00:10:40", "00:00:10:00"},  // frames past 39
        {"01:00:00:00", "01:00:00:00"},
    };
    for (const code_case& c : cases) {
        f.playlist->set_external_timecode(c.incoming);
        f.playlist->update();
        EXPECT_EQ(f.playlist->last_timecode(), c.last_after) << c.incoming;
    }
}

// A row whose comment is a time code fires when the incoming time reaches or passes it, and then
// not again until a rewind. Exact equality is not needed, as a feed may skip the very frame.
TEST(PlaylistTimeCode, CodedRowsFireOnceWhenReachedAndAgainAfterARewind)
{
    playlist_fixture f;
    f.set_comments({{2, "00:00:05:00"}, {6, "00:00:10:00"}});
    auto feed = [&f](const char* code) {
        f.playlist->set_external_timecode(code);
        f.playlist->update();
    };
    feed("00:00:01:00");
    EXPECT_TRUE(f.fired_rows().empty());
    // 7:12 lies past the 5:00 of row 2 and before the 10:00 of row 6, so only row 2 fires. The
    // repeated code and the later 8:00 must add nothing.
    feed("00:00:07:12");
    feed("00:00:07:12");
    feed("00:00:08:00");
    EXPECT_EQ(f.fired_rows(), std::vector<int>{2});
    feed("00:00:12:00");
    feed("00:00:12:01");
    EXPECT_EQ(f.fired_rows(), (std::vector<int>{2, 6}));

    // Rewind resets both the last accepted code and the incoming one. Without that, 7:12 would
    // count as earlier than 12:01 and be ignored, and the rows could not fire a second time.
    f.playlist->rewind();
    EXPECT_EQ(f.playlist->last_timecode(), qel_playlist::no_timecode);
    EXPECT_EQ(f.playlist->external_timecode(), qel_playlist::no_timecode);
    feed("00:00:07:12");
    feed("00:00:12:00");
    EXPECT_EQ(f.fired_rows(), (std::vector<int>{2, 6, 2, 6}));
}

// When two rows carry the same code, only the one further down, row 8, fires. The second update
// with an unchanged code checks that row 3 does not follow a frame later.
TEST(PlaylistTimeCode, TwoRowsWithOneCodeFireOnlyTheLater)
{
    playlist_fixture f;
    f.set_comments({{3, "00:01:00:00"}, {8, "00:01:00:00"}});
    f.playlist->set_external_timecode("00:01:00:05");
    f.playlist->update();
    f.playlist->update();
    EXPECT_EQ(f.fired_rows(), std::vector<int>{8});
}

TEST(PlaylistTimeCode, RewindRequestedFromAnotherThreadRunsAtTheNextFrame)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    c.go_to_row(19, false);
    // The join guarantees that the request was made before the pointer is looked at. It is still
    // 19, so the other thread only leaves a mark, and the move to 0 happens inside update, which
    // also takes the mark back.
    std::thread([&f] { f.playlist->request_rewind(); }).join();
    EXPECT_EQ(c.get_pointer(), 19);
    f.playlist->update();
    EXPECT_EQ(c.get_pointer(), 0);
    EXPECT_FALSE(f.playlist->rewind_requested());
}

TEST(PlaylistTimeCode, ThePatternIsFoundAnywhereAndComparedByTime)
{
    struct valid_case {
        const char* text;
        bool valid;
    };
    // The cases sit on the limits: 59 for minutes and 39 for frames pass, 60 and 40 fail, while
    // hours go up to 99. Each field needs two digits, and other text around the code does no harm.
    const valid_case cases[] = {
        {"00:00:00:00", true}, {"99:59:59:39", true}, {"cue 01:02:03:04 here", true},
        {"12:61:00:00", false}, {"00:60:00:00", false}, {"00:00:00:40", false},
        {"0:00:00:00", false},  {"", false},            {"XX:XX:XX:XX", false},
    };
    for (const valid_case& c : cases)
        EXPECT_EQ(qel_timecode_is_valid(c.text), c.valid) << c.text;
    // Text without a code sorts before every code, even all zeros. This agrees with the playlist
    // accepting any valid code while the last one is still the XX placeholder.
    EXPECT_EQ(qel_timecode_compare("nothing", "00:00:00:00"), -1);
    EXPECT_EQ(qel_timecode_compare("00:00:00:00", "nothing"), 1);
    EXPECT_EQ(qel_timecode_compare("00:00:09:24", "00:00:10:00"), -1);
    EXPECT_EQ(qel_timecode_compare("00:00:10:00", "00:00:10:00"), 0);
    EXPECT_EQ(qel_timecode_compare("01:00:00:00", "00:59:59:39"), 1);
}

// --- Grid edits ------------------------------------------------------------------------

TEST(PlaylistGrid, InsertRowNumbersItAfterThePreviousAndCommentsStillSelectTheirRow)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    // After column and row come three flags: insert rather than remove, whole row, whole column.
    // With the last two false, the edit touches one cell and shifts the rest of its column.
    c.edit_grid(0, 3, true, true, false);
    ASSERT_EQ(c.row_count(), 21);
    // The new row stands behind the one commented "3", so it becomes "3.1" and the old "4" keeps
    // its text at index 4. From here on, a comment no longer tells the row index.
    EXPECT_EQ(c.row_comment_text(3), "3.1");
    EXPECT_EQ(c.row_comment_text(4), "4");
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 21; ++row) {
            // Each cell stores its own position, so an insert has to renumber every cell below it.
            // All 63 are checked, not just the new row.
            ASSERT_EQ(c.cell(col, row)->PosCol, col);
            ASSERT_EQ(c.cell(col, row)->PosRow, row);
        }
    // A click on the comment "4" (now row 4) makes row 4 the next.
    qel_mouse_event e;
    e.kind = qel_mouse_release;
    c.row_comment(4)->handle_mouse_event(e);
    EXPECT_EQ(c.get_pointer(), 4);
}

TEST(PlaylistGrid, RemoveCelMovesTheColumnUpAndEndsItWithAFreshCell)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    // Every cell in column 1 is tagged with its original row, so the checks below can tell which
    // cell ended up where.
    for (int row = 0; row < 20; ++row)
        c.cell(1, row)->IOCommand = "cell " + std::to_string(row);
    c.edit_grid(1, 5, false, false, false);
    ASSERT_EQ(c.row_count(), 20);
    EXPECT_EQ(c.cell(1, 4)->IOCommand, "cell 4");
    EXPECT_EQ(c.cell(1, 5)->IOCommand, "cell 6");
    EXPECT_EQ(c.cell(1, 18)->IOCommand, "cell 19");
    // Taking out one cell must not shorten the column, or it would no longer match the others. The
    // gap at the bottom gets an empty cell, which needs the right row number of its own.
    EXPECT_EQ(c.cell(1, 19)->IOCommand, "");
    EXPECT_EQ(c.cell(1, 19)->Type, qel_playlistitem::type_empty);
    EXPECT_EQ(c.cell(1, 19)->PosRow, 19);
}

TEST(PlaylistGrid, RemoveColonMovesRunningCellsWithTheirColumnAndStopsTheRemoved)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    recording_item& gone = f.cell(0, 2);
    // The reference is used again after the edit and its address is compared with the lane's
    // entry. Moving a column must therefore keep the same item alive and not replace it with a
    // copy.
    recording_item& kept = f.cell(2, 4);
    gone.playing = kept.playing = true;
    // Setting the playing flag does not enter a cell in the container's lanes, so each cell is
    // registered as well. The column edit has to keep these lanes in step with the cells.
    c.set_running(&gone, true);
    c.set_running(&kept, true);
    f.journal.clear();
    c.edit_grid(0, 0, false, false, true);
    ASSERT_EQ(c.column_count(), 2);
    // The removed column's clip leaves the tracks; the other lane's cell is
    // now column 1's, and column 2 runs nothing.
    EXPECT_EQ(f.journal, std::vector<std::string>{"stop 0 2"});
    EXPECT_EQ(kept.PosCol, 1);
    EXPECT_EQ(c.running_columns(), std::vector<int>{1});
    const auto lane = c.running_items(1);
    ASSERT_EQ(lane.size(), 1u);
    EXPECT_EQ(lane[0].raw(), &kept);
    EXPECT_TRUE(c.running_items(0).empty());
    EXPECT_TRUE(c.running_items(2).empty());

    // Inserting a column in front moves it on again.
    c.edit_grid(0, 0, true, false, true);
    EXPECT_EQ(c.running_columns(), std::vector<int>{2});
}

TEST(PlaylistGrid, InsertCelAndRemoveRowKeepEveryColumnAsLongAsTheComments)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    // Inserting in column 0 makes it 21 cells long, so the other columns and the comments must
    // grow too. Comments do not shift with the cells: row 2 still reads "3".
    c.edit_grid(0, 2, true, false, false);
    EXPECT_EQ(c.row_count(), 21);
    EXPECT_EQ(c.row_comment_count(), 21);
    for (int col = 0; col < 3; ++col)
        EXPECT_TRUE(c.cell(col, 20)) << col;
    EXPECT_EQ(c.row_comment_text(2), "3");  // the new comment at row 2 in column 0
    c.edit_grid(1, 7, true, false, false);
    EXPECT_EQ(c.row_comment_text(21), "22");  // appended with the new last row's number
    c.edit_grid(0, 0, false, true, false);
    EXPECT_EQ(c.row_count(), 21);
    EXPECT_EQ(c.row_comment_count(), 21);
    EXPECT_EQ(c.row_comment_text(0), "2");
}

// --- Cue texts and the wizard ---------------------------------------------------------------

TEST(PlaylistCues, CueTextsFollowThePointer)
{
    playlist_fixture f;
    // 3723000 ms are 3723 s: 3600 for one hour, 120 for two minutes and 3 seconds left, shown as
    // "01:02:03".
    f.cell(0, 0).time_ms = 3723000;
    f.cell(0, 1).time_ms = 5000;
    f.set_comments({{0, "Intro"}});
    f.playlist->play();
    // After play, the current texts belong to row 0, which just fired, and the next texts to row
    // 1, where the pointer now stands.
    EXPECT_EQ(f.playlist->current_name_text.get_text(), "Intro");
    EXPECT_EQ(f.playlist->current_time_text.get_text(), "01:02:03");
    EXPECT_EQ(f.playlist->next_name_text.get_text(), "2");
    EXPECT_EQ(f.playlist->next_time_text.get_text(), "00:00:05");
    f.current().go_to_row(20, false);
    EXPECT_EQ(f.playlist->next_name_text.get_text(), "");
}

TEST(PlaylistWizard, FillsTheFirstColumnWithConsecutivePreloads)
{
    playlist_fixture f;
    const auto saved_wizard = qel_playlist::ask_preload_wizard;
    const auto saved_count = qel_playlist::preload_place_count;
    const auto saved_media = qel_playlist::preload_place_has_media;
    qel_playlist::preload_place_count = [] { return 40; };
    // Places 0 to 6 have media, which gives the preset of 7. The preset is just a suggestion: the
    // answer asks for 30 and gets 30.
    qel_playlist::preload_place_has_media = [](int i) { return i < 7; };
    int preset = -1;
    qel_preload_wizard_answer answer;
    answer.start_preload = 4;
    answer.amount = 30;
    answer.loop_mode = "loop";
    answer.fade_mode = 3;
    answer.fade_in_ms = 250;
    // The lambda refers to the answer instead of copying it, so the second run below only has to
    // change its fields.
    qel_playlist::ask_preload_wizard = [&](int, int amount) {
        preset = amount;
        return std::optional<qel_preload_wizard_answer>(answer);
    };
    f.playlist->create_from_preloads();
    EXPECT_EQ(preset, 7);  // the filled places from the first on
    qel_playlistcontainer& c = f.current();
    // The grid grows from 20 to 30 rows to hold the amount. The last one gets preload 4 + 29 = 33,
    // still within the 40 places.
    ASSERT_EQ(c.row_count(), 30);
    for (int j = 0; j < 30; ++j) {
        const auto cell = c.cell(0, j);
        ASSERT_EQ(cell->Type, qel_playlistitem::type_trigger_clip) << j;
        EXPECT_EQ(cell->PreloadIndex, 4 + j);
        EXPECT_EQ(cell->ClipPlayMode, "loop");
        // Fade mode 3 ends up as this trigger mode, the one that makes go wait for a clip still
        // playing.
        EXPECT_EQ(cell->ClipTriggerMode, "manual, end clip");
        EXPECT_EQ(cell->FadeInTime, 250);
        EXPECT_TRUE(cell->ClearOnEnd);
        EXPECT_EQ(c.cell(1, j)->Type, qel_playlistitem::type_empty);
    }

    // A run longer than the places left stops at the last place.
    qel_playlist::preload_place_count = [] { return 20; };
    // Places count from 1 here: starting at 15 of 20 leaves 15 to 20, so six cells are filled
    // although ten were asked for. Row 6 stays empty and the grid is back to 20 rows.
    answer.start_preload = 15;
    answer.amount = 10;
    answer.loop_mode = "onestop";
    f.playlist->create_from_preloads();
    ASSERT_EQ(c.row_count(), 20);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(c.cell(0, j)->PreloadIndex, 15 + j);
    // The wizard's word "onestop" is not stored as it is: the cell gets the play mode "oneshot".
    EXPECT_EQ(c.cell(0, 0)->ClipPlayMode, "oneshot");
    EXPECT_EQ(c.cell(0, 6)->Type, qel_playlistitem::type_empty);

    // Cancel leaves the grid.
    qel_playlist::ask_preload_wizard = [](int, int) { return std::optional<qel_preload_wizard_answer>(); };
    f.playlist->create_from_preloads();
    EXPECT_EQ(c.cell(0, 0)->PreloadIndex, 15);

    qel_playlist::ask_preload_wizard = saved_wizard;
    qel_playlist::preload_place_count = saved_count;
    qel_playlist::preload_place_has_media = saved_media;
}

TEST(PlaylistCues, EachTransportButtonDoesItsStep)
{
    struct transport_case {
        const char* button;
        int pointer_before;
        int pointer_after;
        std::vector<int> fired;
    };
    // Play and SkipToNext differ by one row. From 7, Play fires 7 and ends at 8, while SkipToNext
    // leaves 7 out, fires 8 and ends at 9. The other buttons fire nothing.
    const transport_case cases[] = {
        {"GoToStart", 7, 0, {}},
        {"GoToPrev", 7, 6, {}},
        {"GoToPrev", 0, 0, {}},  // nothing before the first row
        {"Play", 7, 8, {7}},
        {"GoToNext", 7, 8, {}},
        {"GoToNext", 20, 20, {}},  // nothing after the last row
        {"SkipToNext", 7, 9, {8}},
    };
    for (const transport_case& t : cases) {
        // Each case has its own playlist, so neither pointer nor journal carries over and the
        // cases may stand in any order.
        playlist_fixture f;
        f.current().go_to_row(t.pointer_before, false);
        f.journal.clear();
        // A value set at most 0.01 is the button's release.
        f.playlist->find_child(t.button)->set_value(0.0f);
        EXPECT_EQ(f.current().get_pointer(), t.pointer_after) << t.button << " from " << t.pointer_before;
        EXPECT_EQ(f.fired_rows(), t.fired) << t.button << " from " << t.pointer_before;
    }
}

TEST(PlaylistCues, PauseHoldsAndResumesTheRunningCells)
{
    playlist_fixture f;
    qel_playlistcontainer& c = f.current();
    // Column 2 is registered before column 1, yet both journals list column 1 first: pause and
    // resume go by column, not by the order in which the cells started.
    c.set_running(c.cell(2, 3).raw(), true);
    c.set_running(c.cell(1, 0).raw(), true);
    const qel_ptr<qel_widget> pause = f.playlist->find_child("Pause");
    pause->set_value(0.0f);
    EXPECT_TRUE(f.playlist->is_paused());
    pause->set_value(0.0f);
    EXPECT_FALSE(f.playlist->is_paused());
    EXPECT_EQ(f.lines("pause"), (std::vector<std::string>{"pause 1 0", "pause 2 3"}));
    EXPECT_EQ(f.lines("resume"), (std::vector<std::string>{"resume 1 0", "resume 2 3"}));
    // GoToStart stops and rewinds: nothing runs and pause is off.
    pause->set_value(0.0f);
    f.playlist->find_child("GoToStart")->set_value(0.0f);
    EXPECT_FALSE(f.playlist->is_paused());
    EXPECT_TRUE(c.running_columns().empty());
}
