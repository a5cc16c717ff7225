// The about box: its two pages and their texts, and the Settings menu's
// "About" entry, which keeps only the box's position (no password asked).
#include "dialogs/qel_dialog_about.h"

#include "core/qel_configstore.h"
#include "core/qel_modifier_keys.h"
#include "core/qel_version.h"
#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_settings_dialogs.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Splits at newlines and keeps blank lines in the middle as empty strings. A newline at the very
// end adds no further entry, and an empty text gives an empty vector, so comparisons built on this
// cannot see a missing final newline.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp here, which leaves config_ empty and main_ null. gtest
        // still runs TearDown after a skip, so the same check is repeated there.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        // This position differs from the default (50, 50) and from the (70, 80) stored in the Ctrl
        // test, so a box that opens here can have taken its place from nowhere else.
        main_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(230, 140), wxSize(400, 300));
        previous_top_ = wxTheApp->GetTopWindow();
        wxTheApp->SetTopWindow(main_);
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        // The hooks are global and a test's prompt may capture its locals by reference, so both
        // are cleared before another test could call them.
        qel_ctrl_query = nullptr;
        qel_set_password_prompt(nullptr);
        // The former top window goes back before main_ is destroyed, so the application is not
        // left pointing at a dying frame.
        wxTheApp->SetTopWindow(previous_top_);
        main_->Destroy();
        config_.reset();
        // Runs after config_ has given up its own reference and releases whatever count remains,
        // so that the next test starts from zero.
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    // The first star opens the optional, the second the reference it holds; valid between SetUp
    // and TearDown of a test that was not skipped.
    qel_configstore& config() { return **config_; }

    // Runs the menu's "About" entry; `act` works the open box (from inside
    // its modal run), which then ends with `code`. Where the box stood when
    // it opened; nullopt when none opened.
    std::optional<wxPoint> run(const std::function<void(qel_dialog_about&)>& act, int code)
    {
        std::optional<wxPoint> opened_at;
        // Queued before the menu entry is called, because that call blocks while the box is modal;
        // the box's own event loop then runs this callback.
        wxTheApp->CallAfter([&] {
            // The box is created inside the entry, so the test has no pointer to it and looks it
            // up among the top-level windows. IsModal passes over a box that exists but is not
            // being run.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<qel_dialog_about*>(w); d && d->IsModal()) {
                    // Read before act, which may move the box.
                    opened_at = d->GetPosition();
                    act(*d);
                    // Without this the modal loop would go on and the test would hang.
                    d->EndModal(code);
                    return;
                }
        });
        qel_show_settings_dialog(main_, "About");
        // If no box opened, the callback is still pending and holds references to this function's
        // locals. Running it now uses it up while they are alive, and the result stays nullopt.
        wxTheApp->ProcessPendingEvents();
        return opened_at;
    }

    // Declared before cwd_, which is built from its path. Members are destroyed in reverse order,
    // so cwd_ ends while the directory object still exists.
    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    std::optional<qel_configref> config_;
    wxFrame* main_ = nullptr;
    wxWindow* previous_top_ = nullptr;
};
}  // namespace

TEST_F(AboutBox, ShowsTheHintsFirstAndTheVersionWithItsLibraries)
{
    // The title given here must not show up: the box sets its own. It is never shown, so its
    // controls are read without a modal loop.
    qel_dialog_about d(main_, wxID_ANY, "ignored");
    EXPECT_EQ(d.GetTitle(), "About Qelvaroth");
    EXPECT_EQ(d.GetSize(), wxSize(900, 600));
    ASSERT_EQ(d.notebook->GetPageCount(), 2u);
    EXPECT_EQ(d.notebook->GetPageText(0), "Hints");
    EXPECT_EQ(d.notebook->GetPageText(1), "About");
    EXPECT_EQ(d.notebook->GetSelection(), 0);
    EXPECT_EQ(d.notebook->GetPage(1), d.about_page);
    EXPECT_EQ(d.ok_button->GetId(), wxID_OK);
    EXPECT_EQ(d.cancel_button->GetId(), wxID_CANCEL);

    const std::vector<std::string> about = lines_of(d.about_text->GetLabel().utf8_string());
    const std::vector<std::string> expected = {
        "",
        "",
        "You are using Qelvaroth / Codename 'Nightwalk' ",
        "",
        "Qelvaroth Beta Version 4.2.18 BUILD 1918",
        "",
        "(please refer to this version on any reports)",
        "",
        "This Software uses",
        "   - the ingenious wxWindows library",
        "   - the amazing ffmpeg library",
        "   - the JPEG Library",
        "   - the FreeImage open source image library (FIPL)",
        "   - the Crashreport library",
        "   - the fast Compression library",
        "   - the fast function evaluator",
        "   - the TinyXML library",
        "   - the OSC library",
        "   - the FBO library",
        "   - the Smartpointer library",
        "   - the gameswf library",
        "   - the tap library",
        "   - the Midi library",
        "",
        "Thank you very much for your great libraries and the great support you gave!",
    };
    // Comparing the whole vectors also catches added, lost or reordered lines, including the two
    // blank ones at the start.
    EXPECT_EQ(about, expected);

    const std::vector<std::string> hints = lines_of(d.hints_text->GetLabel().utf8_string());
    // An assertion that stops the test, since the checks below index up to 11.
    ASSERT_EQ(hints.size(), 12u);
    EXPECT_EQ(hints[0], "Welcome to the settings area of Qelvaroth");
    EXPECT_EQ(hints[3], "- Please check the forum at https://forum.qelvaroth.invalid/ if you have questions.");
    EXPECT_EQ(hints[5], "- Some settings need an application restart, marked (r)");
    EXPECT_EQ(hints[9], "- Some settings may imply a security risk, marked (s) (opening network ports etc.)");
    EXPECT_EQ(hints[11], "- Have fun!");
}

// The code name and the forum are the ones the README gives.
TEST(AboutTexts, NameTheReleaseAndForumOfTheReadme)
{
    const std::string readme = qel_read_text_file(std::filesystem::path(QEL_SOURCE_DIR) / "README.md");
    // The README puts the code name in double quotes, the about text in single ones, hence the two
    // different search strings.
    EXPECT_NE(readme.find(std::string("code name \"") + qel_release_codename + "\""), std::string::npos);
    EXPECT_NE(readme.find(qel_forum_address), std::string::npos);
    EXPECT_NE(qel_about_hints_text().find(qel_forum_address), std::string::npos);
    EXPECT_NE(qel_about_text().find(std::string("Codename '") + qel_release_codename + "'"), std::string::npos);
}

// First opening: the default place (50, 50) is written and used; OK stores
// where the box was moved, Cancel keeps what was stored. No password is
// asked, whatever password.txt holds.
TEST_F(AboutBox, TheMenuEntryKeepsOnlyItsPositionAndAsksNoPassword)
{
    qel_write_text_file(dir_.path() / "password.txt", "secret");
    int prompts = 0;
    // Answers at once, so an unwanted prompt would show in the count instead of waiting for input.
    qel_set_password_prompt([&prompts](qel_password_protector&) {
        ++prompts;
        return int(wxID_CANCEL);
    });

    // The move is followed by Cancel, so the stored values must still be the 50 and 50 written on
    // opening, not 260 and 170.
    std::optional<wxPoint> at = run([](qel_dialog_about& d) { d.Move(wxPoint(260, 170)); }, wxID_CANCEL);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, wxPoint(50, 50));
    EXPECT_EQ(config().get_int("/dialogAbout/", "posx", -1), 50);
    EXPECT_EQ(config().get_int("/dialogAbout/", "posy", -1), 50);

    wxPoint moved_to;
    at = run(
        [&moved_to](qel_dialog_about& d) {
            d.Move(wxPoint(260, 170));
            // Asks the window where it really ended up, as a window manager may not place it
            // exactly at the requested point.
            moved_to = d.GetPosition();
        },
        wxID_OK);
    ASSERT_TRUE(at);
    // Opening at (50, 50) again shows that the first run's cancelled move left no trace.
    EXPECT_EQ(*at, wxPoint(50, 50));
    EXPECT_EQ(config().get_int("/dialogAbout/", "posx", -1), moved_to.x);
    EXPECT_EQ(config().get_int("/dialogAbout/", "posy", -1), moved_to.y);

    // A third place, different from the stored one, so that keeping moved_to after Cancel can be
    // told from storing the new position.
    at = run([](qel_dialog_about& d) { d.Move(wxPoint(300, 320)); }, wxID_CANCEL);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, moved_to);
    EXPECT_EQ(config().get_int("/dialogAbout/", "posx", -1), moved_to.x);
    EXPECT_EQ(prompts, 0);
}

// Ctrl held: the box opens where the main window stands; OK then stores
// that place.
TEST_F(AboutBox, WithCtrlHeldItOpensAtTheMainWindow)
{
    // Stored values that differ from the main window's place, so the test shows that Ctrl wins
    // over them.
    config().set_int("/dialogAbout/", "posx", 70);
    config().set_int("/dialogAbout/", "posy", 80);
    qel_ctrl_query = [] { return true; };
    // The box is not moved, so what OK stores is the opening position itself, replacing 70 and 80.
    std::optional<wxPoint> at = run([](qel_dialog_about&) {}, wxID_OK);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, main_->GetPosition());
    EXPECT_EQ(config().get_int("/dialogAbout/", "posx", -1), main_->GetPosition().x);
    EXPECT_EQ(config().get_int("/dialogAbout/", "posy", -1), main_->GetPosition().y);
}
