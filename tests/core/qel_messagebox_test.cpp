#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "core/qel_text_wrap.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include <functional>

namespace {
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
    }
    void TearDown() override
    {
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }

    static bool shown(wxDialog& box, int id)
    {
        wxWindow* w = box.FindWindow(id);
        return w && w->IsShown();
    }
    static wxString label(wxDialog& box, int id)
    {
        wxWindow* w = box.FindWindow(id);
        return w ? w->GetLabel() : wxString();
    }
    // Shows the box modally and lets `act` answer it from inside the loop.
    static int answer(qel_messagebox& box, std::function<void()> act)
    {
        box.CallAfter(act);
        return box.ShowModal();
    }
    static void click(wxDialog& box, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(box.FindWindow(id));
        box.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
};
}

TEST_F(MessageBoxTest, ButtonsFollowTheStyle)
{
    struct row { long style; bool no, cancel; const char* yes_label; };
    const row table[] = {
        {wxYES_NO, true, false, "Yes"},
        {wxYES_NO | wxCANCEL, true, true, "Yes"},
        {wxOK, false, false, "OK"},
        // Only exactly wxOK makes an OK box.
        {wxOK | wxCENTRE, true, false, "Yes"},
        {wxICON_INFORMATION | wxSTAY_ON_TOP, true, false, "Yes"},
    };
    for (const auto& r : table) {
        qel_messagebox box(nullptr, "Message", "Caption", r.style);
        EXPECT_TRUE(shown(box, qel_messagebox::id_yes)) << r.style;
        EXPECT_EQ(shown(box, qel_messagebox::id_no), r.no) << r.style;
        EXPECT_EQ(shown(box, wxID_CANCEL), r.cancel) << r.style;
        EXPECT_EQ(label(box, qel_messagebox::id_yes), r.yes_label) << r.style;
        EXPECT_EQ(box.GetTitle(), "Qelvaroth: Caption");
    }
}

TEST_F(MessageBoxTest, NoDefaultMakesNoTheDefaultButton)
{
    qel_messagebox box(nullptr, "Delete?", "", wxYES_NO | wxNO_DEFAULT);
    EXPECT_EQ(box.GetDefaultItem(), box.FindWindow(qel_messagebox::id_no));
    EXPECT_EQ(box.GetTitle(), "Qelvaroth: ");
}

TEST_F(MessageBoxTest, AnswersAndClosingThroughTheFrame)
{
    {
        qel_messagebox box(nullptr, "Sure?", "Q", wxYES_NO);
        EXPECT_EQ(answer(box, [&] { click(box, qel_messagebox::id_yes); }), wxID_YES);
    }
    {
        qel_messagebox box(nullptr, "Sure?", "Q", wxYES_NO);
        EXPECT_EQ(answer(box, [&] { click(box, qel_messagebox::id_no); }), wxID_NO);
    }
    {
        qel_messagebox box(nullptr, "Notice", "", wxOK);
        EXPECT_EQ(answer(box, [&] { click(box, qel_messagebox::id_yes); }), wxID_YES);
    }
    {
        // No Cancel button is shown, yet the window frame's close cancels.
        qel_messagebox box(nullptr, "Sure?", "Q", wxYES_NO);
        EXPECT_EQ(answer(box, [&] { box.Close(); }), wxID_CANCEL);
    }
}

TEST_F(MessageBoxTest, ReopensWhereTheLastBoxWasLeft)
{
    {
        qel_messagebox box(nullptr, "First", "", wxYES_NO);
        EXPECT_EQ(box.GetPosition(), wxPoint(50, 50));
        box.Move(300, 200);
    }
    {
        qel_configref config;
        EXPECT_EQ(config->get_int("/dialog_message/", "posx", -1), 300);
        EXPECT_EQ(config->get_int("/dialog_message/", "posy", -1), 200);
    }
    qel_messagebox next(nullptr, "Second", "", wxOK);
    EXPECT_EQ(next.GetPosition(), wxPoint(300, 200));
}

TEST_F(MessageBoxTest, PositionFromAMonitorThatIsGoneComesBackOnScreen)
{
    {
        qel_configref config;
        config->set_int("/dialog_message/", "posx", 5000);
        config->set_int("/dialog_message/", "posy", -3000);
    }
    qel_messagebox box(nullptr, "Do you want to shut down Qelvaroth?", "Confirm Shutdown", wxYES_NO);
    wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(area.Contains(wxRect(box.GetPosition(), box.GetSize()))) << box.GetPosition().x << ","
                                                                        << box.GetPosition().y;
}

// Ten pixels a character: the lines must fit in `max` characters.
TEST(MessageBoxWrap, LongLinesBreakAfterAFolderOrASpaceAndLoseNothing)
{
    const auto width = [](const wxString& line) { return static_cast<int>(line.length()) * 10; };
    struct row { const char* text; int max_chars; const char* wrapped; };
    const row table[] = {
        {"fits as it is", 13, "fits as it is"},
        // After the last separator that fits, so the folder stays whole.
        {"/media/show/intro.avi", 12, "/media/show/\nintro.avi"},
        {"not opening /a/b/c.avi", 15, "not opening /a/\nb/c.avi"},
        // A space keeps its place at the end of the line.
        {"one two three", 9, "one two \nthree"},
        // No separator: between characters, as many as fit.
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        // A folder wider than the line starts a line of its own.
        {"/abcdefghij", 4, "/\nabcd\nefgh\nij"},
        // The lines it had stay, an empty one too; each is broken alone.
        {"Error\n\n/x/yy/zzz\nok", 5, "Error\n\n/x/\nyy/\nzzz\nok"},
        // Narrower than one character: one a line, none dropped.
        {"ab/", 0, "a\nb\n/"},
    };
    for (const auto& r : table)
        EXPECT_EQ(qel_wrap_lines(r.text, r.max_chars * 10, width), r.wrapped) << r.text;
}

// A whole path in an error would make the box wider than the screen, its
// end and its button out of reach: the box fits the work area of its
// display, and its message still holds the path whole, broken between
// folders.
TEST_F(MessageBoxTest, APathWiderThanTheScreenIsBrokenBetweenFoldersAndTheBoxFits)
{
    const wxRect area = wxDisplay(0u).GetClientArea();
    wxString path;
    {
        qel_messagebox probe(nullptr, "", "", wxOK);
        while (probe.GetTextExtent(path).x < 2 * area.width)
            path += "/folder_" + wxString::Format("%02d", static_cast<int>(path.length() % 97));
        // A '&' in a name is shown as it is.
        path += "/Rock & Roll/movie.avi";
    }
    const wxString text = "not opening " + path + " / file does not exist";
    qel_messagebox box(nullptr, text, "Error", wxOK);
    EXPECT_LE(box.GetSize().x, area.width);
    EXPECT_TRUE(area.Contains(wxRect(box.GetPosition(), box.GetSize())))
        << box.GetPosition().x << "," << box.GetPosition().y << " " << box.GetSize().x << "x" << box.GetSize().y;

    wxStaticText* message = nullptr;
    for (wxWindow* child : box.GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(child))
            message = t;
    ASSERT_NE(message, nullptr);
    // The box holds the message as wide as it needs: no line is cut off.
    EXPECT_GE(message->GetSize().x, message->GetBestSize().x);
    const wxString shown = message->GetLabelText();
    wxString joined = shown;
    joined.Replace("\n", "");
    EXPECT_EQ(joined.utf8_string(), text.utf8_string());
    const wxArrayString lines = wxSplit(shown, '\n', '\0');
    ASSERT_GE(lines.size(), 3u) << shown;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].EndsWith("/") || lines[i].EndsWith(" ")) << lines[i];
}
