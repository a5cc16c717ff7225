// The dialog that asks whether a snapshot makes a new patch or replaces one:
// its title and controls, the number field greyed unless "Replace" is
// chosen, and the answer the set gets from a modal run answered here.
#include "show/qel_dialog_replacepatch.h"

#include "core/qel_globals.h"
#include "show/qel_set.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <functional>

namespace {

class ReplacePatchDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
    }
};

// Chooses an item as the operator does: the selection, then the event the
// toolkit sends for it.
void choose(qel_dialog_replacepatch& d, int item)
{
    d.mode_choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, d.mode_choice->GetId());
    event.SetEventObject(d.mode_choice);
    event.SetInt(item);
    d.mode_choice->GetEventHandler()->ProcessEvent(event);
}

qel_dialog_replacepatch* open_dialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<qel_dialog_replacepatch*>(w); d && d->IsModal())
            return d;
    return nullptr;
}

// Runs the set's question with `answer` acting on the dialog inside its modal
// run. A dialog nobody answers is cancelled after 20 s, failing the test.
qel_replace_answer ask_answered(int count, int current, const std::function<void(qel_dialog_replacepatch&)>& answer)
{
    bool answered = false;
    wxTimer fallback;
    fallback.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        if (auto* d = open_dialog())
            d->EndModal(wxID_CANCEL);
    });
    fallback.StartOnce(20000);
    wxTheApp->CallAfter([&] {
        if (auto* d = open_dialog()) {
            answered = true;
            answer(*d);
        }
    });
    const qel_replace_answer result = qel_ask_replace_patch(count, current);
    fallback.Stop();
    EXPECT_TRUE(answered) << "the dialog was not open for answering";
    EXPECT_FALSE(qel_modal_open);
    return result;
}

}  // namespace

TEST_F(ReplacePatchDialog, ItsTitleAndControlsWhateverTitleTheCallerGives)
{
    qel_dialog_replacepatch d(nullptr, wxID_ANY, "Some other title");
    EXPECT_EQ(d.GetTitle(), "Replace Or Create New Patch?");
    EXPECT_EQ(d.message->GetLabel(), "Replace specific patch or create\na new one?");
    ASSERT_EQ(d.mode_choice->GetCount(), 2u);
    EXPECT_EQ(d.mode_choice->GetString(0), "New");
    EXPECT_EQ(d.mode_choice->GetString(1), "Replace");
    EXPECT_EQ(d.mode_choice->GetSelection(), 0);
    EXPECT_EQ(d.patch_number->GetMin(), 0);
    EXPECT_EQ(d.patch_number->GetMax(), 100);
    EXPECT_EQ(d.patch_number->GetValue(), 0);
    EXPECT_EQ(d.ok_button->GetId(), wxID_OK);
    EXPECT_EQ(d.cancel_button->GetId(), wxID_CANCEL);
    // The controls lie top to bottom: message, choice, number, buttons.
    d.Show();
    EXPECT_LT(d.message->GetPosition().y, d.mode_choice->GetPosition().y);
    EXPECT_LT(d.mode_choice->GetPosition().y, d.patch_number->GetPosition().y);
    EXPECT_LT(d.patch_number->GetPosition().y, d.ok_button->GetPosition().y);
    EXPECT_LT(d.ok_button->GetPosition().x, d.cancel_button->GetPosition().x);
    d.Hide();
}

TEST_F(ReplacePatchDialog, ReplaceEnablesTheGreyedNumberAndNewGreysItAgain)
{
    qel_dialog_replacepatch d(nullptr, wxID_ANY, "");
    EXPECT_FALSE(d.patch_number->IsEnabled()) << "greyed at first";
    choose(d, 1);
    EXPECT_TRUE(d.patch_number->IsEnabled()) << "after Replace";
    choose(d, 0);
    EXPECT_FALSE(d.patch_number->IsEnabled()) << "after New again";
    choose(d, 1);
    choose(d, 1);
    EXPECT_TRUE(d.patch_number->IsEnabled()) << "Replace twice";
}

TEST_F(ReplacePatchDialog, TheSetsQuestionRangesOverThePatchesAndReturnsTheAnswer)
{
    struct answer_case {
        const char* what;
        int choice;
        int typed;  // into the number field
        int button;
        bool ok, replace;
        int number;
    };
    const answer_case cases[] = {
        {"Replace patch 2", 1, 2, wxID_OK, true, true, 2},
        {"New ignores the number", 0, 4, wxID_OK, true, false, 0},
        {"Cancel stores nothing", 1, 2, wxID_CANCEL, false, false, 0},
        // Five patches are 0 to 4: a number past them is no patch to replace.
        {"the count itself stays on the last patch", 1, 5, wxID_OK, true, true, 4},
    };
    for (const answer_case& k : cases) {
        int min = -1, max = -1, value = -1;
        bool greyed = false;
        const qel_replace_answer a = ask_answered(5, 3, [&](qel_dialog_replacepatch& d) {
            min = d.patch_number->GetMin();
            max = d.patch_number->GetMax();
            value = d.patch_number->GetValue();
            greyed = !d.patch_number->IsEnabled();
            choose(d, k.choice);
            d.patch_number->SetValue(k.typed);
            d.EndModal(k.button);
        });
        EXPECT_EQ(min, 0) << k.what;
        EXPECT_EQ(max, 4) << k.what;
        EXPECT_EQ(value, 3) << k.what << ": starts at the current patch";
        EXPECT_TRUE(greyed) << k.what;
        EXPECT_EQ(a.ok, k.ok) << k.what;
        EXPECT_EQ(a.replace, k.replace) << k.what;
        EXPECT_EQ(a.number, k.number) << k.what;
    }
}
