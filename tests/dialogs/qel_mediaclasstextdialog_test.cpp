#include "dialogs/qel_mediaclasstextdialog.h"

#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

// Built over a window: its own title and size; "Update" leaves the text and
// the dialog as they were.
TEST(TextMediaDialog, TitleSizeAndAnUpdateThatChangesNothing)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    {
        qel_mediaclasstextdialog d(frame, wxID_ANY, "passed title");
        EXPECT_EQ(d.GetTitle(), "dialog_1");
        EXPECT_EQ(d.GetSize(), wxSize(679, 570));
        EXPECT_TRUE(d.text->IsMultiLine());
        d.text->SetValue("some words");
        wxCommandEvent e(wxEVT_BUTTON, qel_mediaclasstextdialog::id_update);
        e.SetEventObject(d.update);
        d.update->GetEventHandler()->ProcessEvent(e);
        EXPECT_EQ(d.text->GetValue(), "some words");
        EXPECT_EQ(d.GetTitle(), "dialog_1");
        EXPECT_FALSE(d.IsModal());
    }
    frame->Destroy();
}
