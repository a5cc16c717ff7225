// The playlist's two small dialogs on the real toolkit: "Create Playlist
// from Preload" with its controls and what it yields confirmed unchanged,
// and the date or time question a cue cell asks, answered here.
#include "show/qel_dialog_preload2playlist.h"
#include "show/qel_getdateortimefromuser.h"
#include "show/qel_playlist.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

namespace {
// Both dialogs need a real display. Skipping in SetUp keeps the test body from running, so no
// window is created without one.
class PlaylistDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
    }
    // The handlers set by the tests refer to local variables, and the hook is static. Clearing it
    // here also covers a test that an ASSERT ends early.
    void TearDown() override { qel_getdateortimefromuser::run_modal = nullptr; }
};
}  // namespace

TEST_F(PlaylistDialogs, ThePreloadWizardShowsItsOwnTitleAndYieldsItsDefaults)
{
    // The title passed in differs on purpose from the one expected, as the dialog sets its own. It
    // is created with new and released through Destroy, as wxWidgets asks for top-level windows.
    auto* d = new qel_dialog_preload2playlist(nullptr, wxID_ANY, "Preload to Playlist");
    EXPECT_EQ(d->GetTitle(), "Create Playlist from Preload");
    EXPECT_EQ(d->start_preload->GetMin(), 1);
    EXPECT_EQ(d->start_preload->GetMax(), 20);
    EXPECT_EQ(d->amount->GetMin(), 0);
    EXPECT_EQ(d->fade_in_ms->GetMax(), 1000000);
    ASSERT_EQ(d->loop_mode->GetCount(), 2u);
    EXPECT_EQ(d->loop_mode->GetString(0), "onestop");
    EXPECT_EQ(d->loop_mode->GetString(1), "loop");
    ASSERT_EQ(d->fade_mode->GetCount(), 4u);
    EXPECT_EQ(d->fade_mode->GetString(3), "Manual Crossfade, End loop");
    EXPECT_EQ(d->create_button->GetId(), wxID_OK);
    EXPECT_EQ(d->create_button->GetLabel(), "Create");
    EXPECT_EQ(d->cancel_button->GetId(), wxID_CANCEL);

    // As the playlist sets it up: ranges from the bank, the preset amount.
    d->start_preload->SetRange(1, 15);
    d->amount->SetRange(1, 15);
    d->amount->SetValue(6);
    const qel_preload_wizard_answer a = d->answer();
    EXPECT_EQ(a.start_preload, 1);
    EXPECT_EQ(a.amount, 6);
    EXPECT_EQ(a.fade_in_ms, 1000);
    EXPECT_EQ(a.fade_out_ms, 1000);
    EXPECT_EQ(a.loop_mode, "onestop");
    // The fade mode is a zero-based index into the four choices, so 2 means the third one.
    EXPECT_EQ(a.fade_mode, 2);
    d->Destroy();
}

TEST_F(PlaylistDialogs, TheDateQuestionGreysTheTimeAndCancelChangesNothing)
{
    const wxDateTime day(14, wxDateTime::Mar, 2024, 0, 0, 0);
    // The date travels as milliseconds since the epoch in a plain 64-bit number, the form that the
    // question takes and returns.
    const int64_t stored = day.GetValue().GetValue();
    std::string title;
    bool time_enabled = true;
    wxDateTime shown;
    // The hook takes the place of the modal loop. It gets the dialog already filled, notes what a
    // user would see, makes the change and returns the id of the button pressed.
    qel_getdateortimefromuser::run_modal = [&](qel_getdateortimefromuser& d) {
        title = d.GetTitle().utf8_string();
        time_enabled = d.time_field->IsEnabled();
        shown = d.date_picker->GetValue();
        d.date_picker->SetValue(wxDateTime(2, wxDateTime::Jan, 2025));
        return wxID_OK;
    };
    const std::optional<int64_t> picked = qel_ask_date(stored);
    EXPECT_EQ(title, "Enter date");
    EXPECT_FALSE(time_enabled);
    EXPECT_TRUE(shown.IsSameDate(day));
    ASSERT_TRUE(picked);
    // Only the day is compared, so the test does not settle which time of day comes with the
    // picked date.
    EXPECT_TRUE(wxDateTime(static_cast<wxLongLong>(*picked)).IsSameDate(wxDateTime(2, wxDateTime::Jan, 2025)));

    qel_getdateortimefromuser::run_modal = [](qel_getdateortimefromuser& d) {
        // The date is changed before cancelling, so an answer taken from the picker regardless of
        // the button would be noticed.
        d.date_picker->SetValue(wxDateTime(3, wxDateTime::Feb, 2026));
        return wxID_CANCEL;
    };
    EXPECT_FALSE(qel_ask_date(stored));
}

TEST_F(PlaylistDialogs, TheTimeQuestionGreysTheDateAndReadsASpan)
{
    struct time_case {
        const char* typed;
        int result;  // wxID_OK or wxID_CANCEL
        std::optional<int64_t> answer;
    };
    // 25 hours give 25 * 3600 * 1000 = 90000000 ms, so hours may pass 23, but 61 minutes are
    // refused. The last case repeats a valid text to show that cancel alone suppresses the answer.
    const time_case cases[] = {
        {"01:02:03", wxID_OK, 3723000},
        {"25:00:00", wxID_OK, 90000000},  // a span, not a clock time
        {"12:61:00", wxID_OK, std::nullopt},
        {"noon", wxID_OK, std::nullopt},
        {"01:02:03", wxID_CANCEL, std::nullopt},
    };
    for (const time_case& c : cases) {
        std::string title, shown;
        bool date_enabled = true;
        qel_getdateortimefromuser::run_modal = [&](qel_getdateortimefromuser& d) {
            title = d.GetTitle().utf8_string();
            date_enabled = d.date_picker->IsEnabled();
            shown = d.time_field->GetValue().utf8_string();
            d.time_field->SetValue(c.typed);
            return c.result;
        };
        // 86399000 ms is one second short of a full day, so the field must open with "23:59:59".
        // That is checked in every case, whatever is typed afterwards.
        EXPECT_EQ(qel_ask_time_of_day(86399000), c.answer) << c.typed;
        EXPECT_EQ(title, "Enter time as hh:mm:ss");
        EXPECT_FALSE(date_enabled);
        EXPECT_EQ(shown, "23:59:59");
    }
}
