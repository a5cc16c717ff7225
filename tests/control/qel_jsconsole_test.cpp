// The console dialog on the real toolkit: "Close" ends it as OK, "Clear"
// leaves it open.
#include "control/qel_jsconsole.h"

#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

namespace {
void click(wxButton* b)
{
    wxCommandEvent e(wxEVT_BUTTON, b->GetId());
    e.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(e);
}
}

TEST(JavascriptConsole, CloseEndsAsOkAndClearKeepsItOpen)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    qel_jsconsole console(nullptr);
    console.output->ChangeValue("line");
    bool still_open_after_clear = false;
    console.CallAfter([&] {
        click(console.clear_button);
        still_open_after_clear = console.IsModal();
        click(console.close_button);
    });
    EXPECT_EQ(console.ShowModal(), wxID_OK);
    EXPECT_TRUE(still_open_after_clear);
}
