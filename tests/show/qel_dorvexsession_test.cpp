// The recording session: its file (declaration, attribute and element
// order, what a load makes of it, round trips), stepping through the
// speakers, and where the current speaker is shown.
#include "show/qel_dorvexsession.h"

#include "media/qel_cachedtext.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

#include <string>
#include <vector>

namespace {

// The second speaker has no Title attribute, so the tests also cover a missing title, which loads
// as an empty string.
const char* two_speakers =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
    "<DorvexSession Date=\"1.2.2026\" Title=\"Keynote\" Filepath=\"/rec\" CurrentOcrLanguage=\"eng\">\n"
    "    <color r=\"1\" g=\"0.5\" b=\"0.25\" a=\"1\" />\n"
    "    <Speaker Name=\"Ada\" Title=\"Chair\" />\n"
    "    <Speaker Name=\"Bo\" />\n"
    "</DorvexSession>\n";

// A text media that counts the texts it is handed.
class recording_text : public qel_cachedtext {
public:
    // The base call comes first so the stored texts still change, which the last test checks
    // through get_text1().
    void update_texts(const std::string& a, const std::string& b) override
    {
        qel_cachedtext::update_texts(a, b);
        calls.emplace_back(a, b);
    }
    std::vector<std::pair<std::string, std::string>> calls;
};

class DorvexSession : public ::testing::Test {
protected:
    qel_temp_dir dir;
    std::string path(const char* name) { return (dir / name).string(); }
};

}  // namespace

TEST_F(DorvexSession, TheFileDeclaresUtf8AndKeepsItsOrder)
{
    qel_dorvexsession s;
    s.set_title("Über");
    s.add_speaker("Ada", "Chair");
    s.add_speaker("Bo", "");
    ASSERT_TRUE(s.save_file(path("a.rec")));
    const std::string text = qel_read_text_file(dir / "a.rec");
    // With position 0, rfind can match only at the very start, so this is a prefix test: text
    // before the declaration would fail it.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>", 0), 0u) << text;
    // Only the title was set, so date, path and language here are those of a new session. The
    // literal is split after \x9C because b and e are hex digits and would otherwise join the
    // escape.
    const size_t root = text.find("<DorvexSession Date=\"9.7.2003\" Title=\"\xC3\x9C" "ber\" Filepath=\".\" "
                                  "CurrentOcrLanguage=\"deu\">");
    const size_t color = text.find("<color ");
    const size_t ada = text.find("<Speaker Name=\"Ada\" Title=\"Chair\" />");
    // An empty title is written as no attribute at all, not as Title="".
    const size_t bo = text.find("<Speaker Name=\"Bo\" />");
    // These checks must stop the test before the order is compared: npos is the largest size_t, so
    // a missing last speaker would pass EXPECT_LT(ada, bo).
    ASSERT_NE(root, std::string::npos) << text;
    ASSERT_NE(color, std::string::npos) << text;
    ASSERT_NE(ada, std::string::npos) << text;
    ASSERT_NE(bo, std::string::npos) << text;
    EXPECT_LT(root, color);
    EXPECT_LT(color, ada);
    EXPECT_LT(ada, bo);
}

TEST_F(DorvexSession, TheSessionIsTheFirstOfItsEntriesAndSteppingStopsAtTheEnds)
{
    qel_write_text_file(dir / "two.rec", two_speakers);
    qel_dorvexsession s;
    ASSERT_TRUE(s.load_file(path("two.rec")));
    EXPECT_TRUE(s.is_loaded());
    // Entry 0 is the session itself, with its title as the name and its date as the title; the
    // speakers follow from index 1.
    EXPECT_EQ(s.speaker_names(), (std::vector<std::string>{"Keynote", "Ada", "Bo"}));
    EXPECT_EQ(s.speaker_titles(), (std::vector<std::string>{"1.2.2026", "Chair", ""}));
    EXPECT_EQ(s.get_language(), "eng");
    EXPECT_FLOAT_EQ(s.get_color().g, 0.5f);
    EXPECT_EQ(s.current_speaker(), 0);
    s.step_speaker(false);
    EXPECT_EQ(s.current_speaker(), 0);
    // Three steps over indices 0 to 2 go 1, 2, 2: the last one neither wraps nor runs past the
    // end.
    for (int i = 0; i < 3; ++i)
        s.step_speaker(true);
    EXPECT_EQ(s.current_speaker(), 2);
    s.first_speaker();
    EXPECT_EQ(s.current_speaker(), 0);
}

TEST_F(DorvexSession, SaveLoadSaveGivesTheSameBytes)
{
    qel_write_text_file(dir / "two.rec", two_speakers);
    qel_dorvexsession first;
    ASSERT_TRUE(first.load_file(path("two.rec")));
    ASSERT_TRUE(first.save_file(path("once.rec")));
    qel_dorvexsession second;
    ASSERT_TRUE(second.load_file(path("once.rec")));
    EXPECT_EQ(second.speaker_names().size(), 3u);
    ASSERT_TRUE(second.save_file(path("twice.rec")));
    // The two saved files are compared with each other, not with the handwritten input, whose
    // formatting need not match what a save writes.
    EXPECT_EQ(qel_read_text_file(dir / "once.rec"), qel_read_text_file(dir / "twice.rec"));
}

TEST_F(DorvexSession, AFileThatIsNoSessionAnswersFalseAndChangesNothing)
{
    qel_write_text_file(dir / "two.rec", two_speakers);
    // This one breaks off inside a tag, while the next is well-formed XML with a different root
    // element.
    qel_write_text_file(dir / "broken.rec", "<DorvexSession Title=\"x\"><Speaker");
    qel_write_text_file(dir / "other.rec", "<Set Title=\"x\"/>");
    for (const char* name : {"missing.rec", "broken.rec", "other.rec"}) {
        SCOPED_TRACE(name);
        qel_dorvexsession s;
        ASSERT_TRUE(s.load_file(path("two.rec")));
        // Moving off entry 0 first lets the test notice a failed load that resets the current
        // speaker.
        s.step_speaker(true);
        EXPECT_FALSE(s.load_file(path(name)));
        EXPECT_EQ(s.get_title(), "Keynote");
        EXPECT_EQ(s.speaker_names().size(), 3u);
        EXPECT_EQ(s.current_speaker(), 1);
    }
}

TEST(DorvexSessionShown, OnlyAMainWindowWithAStatusBarShowsTheSpeakerAndTheTextsFollow)
{
    if (!qel_test_toolkit_ready())
        GTEST_SKIP() << "no display";
    qel_temp_dir dir;
    qel_write_text_file(dir / "two.rec", two_speakers);
    // The session is never handed this object, yet its steps must reach it.
    recording_text text;
    wxWindow* previous = wxTheApp->GetTopWindow();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
    wxTheApp->SetTopWindow(frame);

    qel_dorvexsession s;
    ASSERT_TRUE(s.load_file((dir / "two.rec").string()));
    // This moves to Ada at index 1 without showing her, so the next step lands on Bo.
    s.step_speaker(true);
    EXPECT_TRUE(text.calls.empty()) << "no status bar, nothing shown";

    wxStatusBar* bar = frame->CreateStatusBar(4);
    s.step_speaker(true);
    EXPECT_EQ(bar->GetStatusText(0), "Bo");
    EXPECT_EQ(bar->GetStatusText(1), "");
    EXPECT_EQ(bar->GetStatusText(2), "Keynote");
    EXPECT_EQ(bar->GetStatusText(3), "eng");
    s.step_speaker(false);
    EXPECT_EQ(bar->GetStatusText(1), "Chair");
    // Two calls for three forward or backward steps: the one made before the status bar existed
    // left none.
    ASSERT_EQ(text.calls.size(), 2u);
    EXPECT_EQ(text.calls.back(), (std::pair<std::string, std::string>{"Ada", "Chair"}));
    EXPECT_EQ(text.get_text1(), "Ada");

    // The earlier top window goes back before the frame is destroyed, so the application does not
    // keep pointing at a window that is going away.
    wxTheApp->SetTopWindow(previous);
    frame->Destroy();
}
