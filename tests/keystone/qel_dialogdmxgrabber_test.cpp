// The fixture layout dialog as the grabber runs it, answered in place of a
// person: the fixture shown in the controls and the grid, OK rebuilding it
// and Cancel keeping it, Art-Net mode leaving only the start universe, the
// warning for more than one universe, and fixture files loaded into it.
#include "keystone/qel_dialogdmxgrabber.h"
#include "keystone/qel_dmx_fixture.h"

#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

namespace {
// Runs the layout dialog without a person by putting test code at its two waiting points. A
// callback given to set_modal_run receives the open dialog, reads or changes its controls and
// returns the button id that closes it, while a question hook records message boxes and answers
// OK. Tests go through qel_open_fixture_dialog where the result matters, or build the dialog
// directly and send it spin events. Both hooks outlive a test, so TearDown must put them back
// before the objects their lambdas capture are gone.
class FixtureDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at this point, so the hook below is not installed and
        // previous_ stays unset; the test body is then not run.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // The recorded form is "caption: message", which the tests compare whole. The third
        // argument is ignored, and the answer is wxID_OK whatever is asked.
        previous_ = qel_set_question_function([this](const std::string& message, const std::string& caption, long) {
            questions.push_back(caption + ": " + message);
            return wxID_OK;
        });
    }
    void TearDown() override
    {
        // gtest calls TearDown even after a skipped SetUp. Without this check an unset previous_
        // would be installed as the question function.
        if (!qel_test_toolkit_ready())
            return;
        qel_set_question_function(previous_);
        qel_dialogdmxgrabber::set_modal_run(nullptr);
    }

    // The arguments come in the same order as the list values() returns, so fixture(4, 1, 20, 2,
    // 0) can be checked against {4, 1, 20, 2, 0}.
    static qel_dmx_fixture fixture(int sx, int sy, int start, int before, int after)
    {
        qel_dmx_fixture f;
        qel_fixture_layout l;
        l.size_x = sx;
        l.size_y = sy;
        l.start = start;
        l.before = before;
        l.after = after;
        qel_fixture_build(f, l);
        return f;
    }

    static std::vector<int> values(const qel_dialogdmxgrabber& d)
    {
        return {d.size_x->GetValue(), d.size_y->GetValue(), d.start->GetValue(), d.before->GetValue(),
                d.after->GetValue()};
    }

    // SetValue on a wxSpinCtrl sends no event, so the dialog does not react to values a test sets.
    // This sends the event a user's change would cause, and the handler has finished when it
    // returns.
    static void spin(qel_dialogdmxgrabber& d, int id)
    {
        wxSpinEvent event(wxEVT_SPINCTRL, id);
        d.ProcessWindowEvent(event);
    }

    registry_fixture registry;
    std::vector<std::string> questions;

private:
    qel_question_function previous_;
};
}

TEST_F(FixtureDialog, ShowsTheFixtureAndOKRebuildsItFromTheControls)
{
    qel_dmx_fixture f = fixture(2, 2, 30, 1, 2);
    std::vector<int> shown;
    std::string first_cells;
    // Starts as true so that the check after the dialog fails if the callback never runs.
    bool frames_held = true;
    qel_dialogdmxgrabber::set_modal_run([&](qel_dialogdmxgrabber& d) {
        frames_held = qel_modal_open;
        EXPECT_EQ(d.GetTitle(), "DMX Grabber");
        shown = values(d);
        // Nine cells, from the last unused one to the second pixel's red. One pixel takes 1 + 3 +
        // 2 = 6 channels, so the first fills indices 30 to 35 and the second starts at 36. The
        // grid has 32 columns, so index 31 ends row 0 and index 32 begins row 1.
        for (int i = 29; i < 38; ++i)
            first_cells += d.grid->GetCellValue(i / 32, i % 32).utf8_string() + " ";
        EXPECT_EQ(d.grid->GetCellBackgroundColour(0, 31), wxColour(200, 0, 0));
        // Only three controls change; height 2 and after 2 stay, so OK must build 3 * 2 = 6
        // sub-fixtures of 0 + 3 + 2 = 5 channels.
        d.size_x->SetValue(3);
        d.before->SetValue(0);
        d.start->SetValue(7);
        return wxID_OK;
    });
    // The start passed in is overwritten by the fixture's own.
    const qel_fixture_dialog_result r = qel_open_fixture_dialog(nullptr, &f, 12, false);
    // The frames go on behind the dialog, as behind the grabber's other
    // dialogs: the output keeps moving while the fixture is described.
    EXPECT_FALSE(frames_held);
    EXPECT_EQ(shown, (std::vector<int>{2, 2, 30, 1, 2}));
    EXPECT_EQ(first_cells, "30 < r g b - > < r ");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.start, 7);
    EXPECT_EQ(f.Matrix_XSiyze, 3);
    EXPECT_EQ(f.Matrix_DMX_Start, 7);
    ASSERT_EQ(f.subfixtures.size(), 6u);
    EXPECT_EQ(f.subfixtures[0].channels.size(), 5u);
    EXPECT_TRUE(questions.empty());

    // A copy taken after the OK run, so the Cancel run is measured against the rebuilt fixture and
    // not the first one.
    const qel_dmx_fixture before = f;
    qel_dialogdmxgrabber::set_modal_run([](qel_dialogdmxgrabber& d) {
        d.size_x->SetValue(1);
        d.start->SetValue(99);
        return wxID_CANCEL;
    });
    const qel_fixture_dialog_result cancelled = qel_open_fixture_dialog(nullptr, &f, 7, false);
    EXPECT_FALSE(cancelled.ok);
    // The 99 typed into the control must not come back after Cancel.
    EXPECT_EQ(cancelled.start, 7);
    EXPECT_EQ(f.subfixtures, before.subfixtures);
    EXPECT_EQ(f.Matrix_XSiyze, 3);

    // A new grabber's fixture has no sub-fixtures: the given start stands.
    qel_dmx_fixture fresh;
    qel_dialogdmxgrabber::set_modal_run([&](qel_dialogdmxgrabber& d) {
        shown = values(d);
        return wxID_CANCEL;
    });
    qel_open_fixture_dialog(nullptr, &fresh, 12, false);
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 12, 0, 0}));
}

TEST_F(FixtureDialog, ArtNetModeLeavesOnlyTheStartUniverse)
{
    qel_dmx_fixture f = fixture(2, 1, 0, 0, 0);
    const qel_dmx_fixture before = f;
    qel_dialogdmxgrabber::set_modal_run([this](qel_dialogdmxgrabber& d) {
        EXPECT_TRUE(d.is_artnet_mode());
        // Only the controls that describe the layout or load and save it are locked; the start and
        // OK must stay usable, as the universe is still chosen here.
        for (wxWindow* w : std::initializer_list<wxWindow*>{d.size_x, d.size_y, d.before, d.after, d.load_button,
                                                           d.save_button, d.grid})
            EXPECT_FALSE(w->IsEnabled()) << w->GetName();
        EXPECT_TRUE(d.start->IsEnabled());
        EXPECT_TRUE(d.FindWindow(wxID_OK)->IsEnabled());
        EXPECT_EQ(d.start->GetMax(), 254);
        EXPECT_EQ(d.start_caption->GetLabel(), "DMX Start Universe");
        // A new start does not redraw the grid, other controls still do.
        d.grid->SetCellValue(0, 0, "x");
        d.start->SetValue(3);
        spin(d, qel_dialogdmxgrabber::id_start);
        EXPECT_EQ(d.grid->GetCellValue(0, 0), "x");
        // The redraw uses the start of 3 set above, so red moves to index 3 and cell 0 goes back
        // to its plain number.
        spin(d, qel_dialogdmxgrabber::id_size_x);
        EXPECT_EQ(d.grid->GetCellValue(0, 0), "1");
        EXPECT_EQ(d.grid->GetCellValue(0, 3), "r");
        // A width changed in spite of the disabled control must not reach the fixture: OK hands
        // back the start, and the width stays 2.
        d.size_x->SetValue(5);
        return wxID_OK;
    });
    const qel_fixture_dialog_result r = qel_open_fixture_dialog(nullptr, &f, 1, true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.start, 3);
    EXPECT_EQ(f.subfixtures, before.subfixtures);
    EXPECT_EQ(f.Matrix_XSiyze, 2);
}

TEST_F(FixtureDialog, WarnsWhenTheLayoutNeedsMoreThanOneUniverse)
{
    qel_dialogdmxgrabber d(nullptr, wxID_ANY, "ignored");
    d.size_x->SetValue(8);
    d.size_y->SetValue(8);
    d.before->SetValue(3);
    d.after->SetValue(2);
    // One event is enough after four changes, because the handler reads all the controls. 8 * 8
    // pixels of 3 + 3 + 2 channels make exactly 512, which still fits, so the last cell holds an
    // end mark.
    spin(d, qel_dialogdmxgrabber::id_after);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(d.grid->GetCellValue(15, 31), ">");
    // One more channel per pixel makes 64 * 9 = 576. The grid then drops the layout and shows
    // plain grey numbers.
    d.after->SetValue(3);
    spin(d, qel_dialogdmxgrabber::id_after);
    EXPECT_EQ(questions, std::vector<std::string>{"Grabber exceeded: Warning: sum greater than one Universe!"});
    EXPECT_EQ(d.grid->GetCellValue(0, 0), "1");
    EXPECT_EQ(d.grid->GetCellBackgroundColour(0, 0), wxColour(250, 250, 250));
    EXPECT_EQ(d.grid->GetCellTextColour(0, 0), wxColour(200, 200, 200));
}

TEST_F(FixtureDialog, AFixtureFileIsShownOnlyWhenItHasSubFixtures)
{
    qel_temp_dir dir;
    const auto with = dir / "with.qel_dmx_fixture";
    ASSERT_TRUE(fixture(4, 1, 20, 2, 0).save_file(with.string()));
    const auto without = dir / "without.qel_dmx_fixture";
    qel_write_text_file(without, "<QEL_DMX_Fixture Matrix_XSiyze=\"9\" Matrix_DMX_Start=\"300\"/>");

    qel_dmx_fixture f = fixture(1, 1, 5, 0, 0);
    qel_dialogdmxgrabber d(nullptr, wxID_ANY, "");
    d.set_fixture(&f);
    d.show_fixture();
    // The saver works on the same fixture the dialog shows, so a load changes f first and the
    // controls follow from it.
    qel_fixturesaver saver(f, &d);
    EXPECT_TRUE(saver.load_file(with.string()));
    EXPECT_EQ(values(d), (std::vector<int>{4, 1, 20, 2, 0}));
    EXPECT_EQ(d.grid->GetCellValue(0, 20), "<");
    EXPECT_TRUE(saver.load_file(without.string()));
    // The load succeeds and f takes the file's width of 9, but with no sub-fixtures the controls
    // keep the numbers of the file before.
    EXPECT_EQ(values(d), (std::vector<int>{4, 1, 20, 2, 0}));
    EXPECT_FALSE(saver.load_file((dir / "absent.qel_dmx_fixture").string()));
    EXPECT_EQ(f.Matrix_XSiyze, 9);
    EXPECT_EQ(saver.get_tag(), "fixture");
    EXPECT_EQ(saver.extension(), ".qel_dmx_fixture");
}

// Every channel number, 1 to 512, fits its 20-pixel cell whole, as the
// grid's own renderer measures it (it keeps a pixel free on each side).
TEST_F(FixtureDialog, TheGridShowsEveryChannelNumberWhole)
{
    qel_dialogdmxgrabber d(nullptr, wxID_ANY, "");
    wxGrid& g = *d.grid;
    wxClientDC dc(g.GetGridWindow());
    // These indices show 1, 9, 99, 100, 111, 288, 289 and 512, so one, two and three digits are
    // all measured.
    for (int i : {0, 8, 98, 99, 110, 287, 288, 511}) {
        const int row = i / 32, column = i % 32;
        SCOPED_TRACE(g.GetCellValue(row, column).utf8_string());
        EXPECT_EQ(g.GetCellValue(row, column), wxString::Format("%d", i + 1));
        wxGridCellAttr* attr = g.GetOrCreateCellAttr(row, column);
        wxGridCellRenderer* renderer = g.GetCellRenderer(row, column);
        const wxSize best = renderer->GetBestSize(g, *attr, dc, row, column);
        EXPECT_LE(best.x, g.GetColSize(column) - 2);
        EXPECT_LE(best.y, g.GetRowSize(row) - 2);
        EXPECT_EQ(g.GetColSize(column), 20);
        // Both getters return a counted reference, which the caller must release.
        renderer->DecRef();
        attr->DecRef();
    }
}
