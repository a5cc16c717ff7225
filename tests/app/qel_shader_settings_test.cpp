// The shader settings handler with a real main window and a folder of pack
// files: what the list shows, and which files the operator's toggles rename
// after OK, Cancel or a toggle taken back.
#include "app/qelFrame.h"
#include "core/qel_configstore.h"
#include "dialogs/qel_dialog_shaders.h"
#include "dialogs/qel_password_file.h"
#include "dialogs/qel_password_protector.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Each test gets its own folder, main window and log. The member order matters: packs_ is built
// from dir_, and cwd_ is destroyed before dir_, so the change of directory ends while the folder
// still exists.
class ShaderSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves SetUp at once, but TearDown still runs, so frame_ must still be null
        // and log_set_ false.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display for the toolkit";
        fs::create_directories(packs_);
        // Reports land here instead of in message boxes.
        old_log_ = wxLog::SetActiveTarget(&log_);
        log_set_ = true;
        frame_ = new qelFrame(nullptr, "test", wxPoint(100, 100), wxSize(800, 600), wxDEFAULT_FRAME_STYLE);
    }
    void TearDown() override
    {
        // The window goes first, while log_ is still the target, so what its destruction reports
        // is captured too. The target is then put back, because log_ dies with the fixture.
        // log_set_ is asked instead of old_log_, since the previous target may have been null.
        delete frame_;
        if (log_set_)
            wxLog::SetActiveTarget(old_log_);
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }

    void make_packs(const std::vector<std::string>& names)
    {
        for (const std::string& n : names)
            qel_write_text_file(packs_ / n, "pack " + n);
    }
    // A sorted set, so comparisons do not depend on the order in which the folder is read.
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(packs_))
            out.insert(e.path().filename().string());
        return out;
    }
    // The rows the dialog showed.
    using rows = std::vector<std::pair<std::string, std::string>>;

    // Runs the handler; `act` works the open dialog and ends it with `code`.
    rows run(const std::function<void(qel_dialog_shaders&)>& act, int code)
    {
        // Filled by reference from the queued call, which therefore has to run before this
        // function returns, whether or not a dialog opens.
        rows shown;
        opened_ = false;
        // Queued before the handler is called, because the handler blocks in the dialog's modal
        // loop; that loop then runs this call.
        wxTheApp->CallAfter([this, act, code, &shown] {
            qel_dialog_shaders* d = nullptr;
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* s = dynamic_cast<qel_dialog_shaders*>(w); s && s->IsModal())
                    d = s;
            // With no modal dialog, opened_ stays false, the rows stay empty and act is not run.
            if (!d)
                return;
            opened_ = true;
            // Read before act, so the rows returned are those the dialog opened with, not the
            // toggled ones.
            for (long r = 0; r < d->list->GetItemCount(); ++r)
                shown.emplace_back(d->list->GetItemText(r, 0).utf8_string(), d->list->GetItemText(r, 1).utf8_string());
            act(*d);
            d->EndModal(code);
        });
        frame_->settings_shaders(packs_.string() + "/");
        // A dialog that never opened leaves the call pending: run it now.
        wxTheApp->ProcessPendingEvents();
        return shown;
    }
    // Double-clicks the row of that name.
    static void toggle(qel_dialog_shaders& d, const std::string& name)
    {
        // The name must be the one the row shows now, which an earlier toggle may have changed.
        // FindItem gives -1 for no match; the assertion then leaves only this helper, and the test
        // goes on.
        const long row = d.list->FindItem(-1, wxString::FromUTF8(name));
        ASSERT_GE(row, 0) << name;
        wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, qel_dialog_shaders::id_list);
        e.m_itemIndex = row;
        e.SetEventObject(d.list);
        // Handled before the call returns, so the next toggle already sees this one's result.
        d.list->GetEventHandler()->ProcessEvent(e);
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    fs::path packs_ = dir_.path() / "effects";
    qelFrame* frame_ = nullptr;
    bool opened_ = false;
    qel_capture_log log_;
    wxLog* old_log_ = nullptr;
    bool log_set_ = false;
};
}  // namespace

TEST_F(ShaderSettings, ListsThePackFilesWithTheirStatesInFolderOrder)
{
    make_packs({"_glow.fxpack", "sys_blur.fxpack", "0-No-Effect.fxpack", "wave.fxpack", "notes.txt",
                ".hidden.fxpack", "wave.fxpack.bak"});
    fs::create_directories(packs_ / "folder.fxpack");
    const std::map<std::string, std::string> states = {{"_glow.fxpack", "inactive"},
                                                       {"sys_blur.fxpack", "system"},
                                                       {"0-No-Effect.fxpack", "system"},
                                                       {"wave.fxpack", "active"}};
    // The expected rows follow the directory iterator's own order, not the map's. Entries without
    // a state, such as the text file, the hidden pack, the .bak file and the folder, must not be
    // listed.
    rows want;
    for (const auto& e : fs::directory_iterator(packs_)) {
        const auto it = states.find(e.path().filename().string());
        if (it != states.end())
            want.emplace_back(it->first, it->second);
    }
    const rows shown = run([](qel_dialog_shaders&) {}, wxID_CANCEL);
    ASSERT_TRUE(opened_);
    EXPECT_EQ(shown, want);
}

TEST_F(ShaderSettings, OkRenamesTheToggledPacksAndStoresThePosition)
{
    make_packs({"wave.fxpack", "_ripple.fxpack", "glow.fxpack", "0-No-Effect.fxpack"});
    wxPoint moved_to;
    run(
        [&moved_to](qel_dialog_shaders& d) {
            toggle(d, "wave.fxpack");
            toggle(d, "_ripple.fxpack");
            toggle(d, "0-No-Effect.fxpack");  // refused
            d.Move(wxPoint(123, 145));
            // Read back instead of assuming 123, 145, since the window system may place the dialog
            // elsewhere.
            moved_to = d.GetPosition();
        },
        wxID_OK);
    ASSERT_TRUE(opened_);
    EXPECT_EQ(files(), (std::set<std::string>{"_wave.fxpack", "ripple.fxpack", "glow.fxpack", "0-No-Effect.fxpack"}));
    EXPECT_NE(std::find(log_.lines.begin(), log_.lines.end(), "Please do not delete or alter this system shader"),
              log_.lines.end());
    qel_configref config;
    EXPECT_EQ(config->get_int("/dialogShader/", "posx", -1), moved_to.x);
    EXPECT_EQ(config->get_int("/dialogShader/", "posy", -1), moved_to.y);
}

TEST_F(ShaderSettings, TogglesTakenBackCancelledOrClashingChangeNoFile)
{
    make_packs({"wave.fxpack", "glow.fxpack", "_glow.fxpack"});
    const std::set<std::string> before = files();
    run(
        [](qel_dialog_shaders& d) {
            toggle(d, "wave.fxpack");
            // The row goes from wave to _wave and back to wave, so at OK its name equals the
            // file's and there is nothing to rename.
            toggle(d, "_wave.fxpack");
            // Both names exist: either row finds its file and nothing moves.
            toggle(d, "glow.fxpack");
            // If two rows now read _glow.fxpack, the search takes the first, which depends on
            // folder order; the expected files are the same either way.
            toggle(d, "_glow.fxpack");
        },
        wxID_OK);
    EXPECT_EQ(files(), before);
    run(
        [](qel_dialog_shaders& d) {
            toggle(d, "wave.fxpack");
            d.Move(wxPoint(321, 222));
        },
        wxID_CANCEL);
    EXPECT_EQ(files(), before);
    qel_configref config;
    // Compared with 321, not with the default -7, because the OK run above may have stored a
    // position of its own.
    EXPECT_NE(config->get_int("/dialogShader/", "posx", -7), 321) << "a cancelled dialog stores no position";
}

// A wrong password keeps the dialog closed and renames nothing; the right
// one opens it.
TEST_F(ShaderSettings, ASetPasswordKeepsTheDialogClosed)
{
    make_packs({"wave.fxpack"});
    qel_write_text_file(dir_.path() / "password.txt", "secret");
    std::string typed = "wrong";
    // The second attempt comes a good while after the refused one.
    qel_settings_password().set_clock([t = 0.0]() mutable { return t += 10; });
    qel_set_password_prompt([&typed](qel_password_protector& p) {
        p.set_entry(typed);
        // The prompt is confirmed both times, so only the typed text can make the difference
        // between the two runs.
        return int(wxID_OK);
    });
    run([](qel_dialog_shaders& d) { toggle(d, "wave.fxpack"); }, wxID_OK);
    EXPECT_FALSE(opened_);
    EXPECT_EQ(files(), (std::set<std::string>{"wave.fxpack"}));
    typed = "secret";
    run([](qel_dialog_shaders& d) { toggle(d, "wave.fxpack"); }, wxID_OK);
    // The prompt refers to the local variable typed, so it must be removed before the test ends.
    qel_set_password_prompt(nullptr);
    qel_settings_password().set_clock(nullptr);
    EXPECT_TRUE(opened_);
    EXPECT_EQ(files(), (std::set<std::string>{"_wave.fxpack"}));
}
