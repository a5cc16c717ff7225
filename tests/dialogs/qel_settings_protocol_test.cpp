// The sequence every Settings entry runs, with a real toolkit and the modal
// run answered by the test: a store that records every write shows what the
// fill writes and in which order OK stores; Cancel stores nothing; Ctrl
// opens the dialog at the main window; the password, the no-render flag and
// the restart question around it.
#include "dialogs/qel_settings_protocol.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_dialogperfstab.h"
#include "dialogs/qel_password_file.h"
#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_settings_dialogs.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"
#include "widgets/qel_selectablepivot.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/slider.h>

#include <optional>
#include <string>
#include <vector>

namespace {
// The configuration store, with every write noted as "path key".
class recording_store : public qel_settings_store {
public:
    std::vector<std::string> writes;

    int get_int(const std::string& p, const std::string& k, int d) override { return config()->get_int(p, k, d); }
    bool get_bool(const std::string& p, const std::string& k, bool d) override
    {
        return config()->get_bool(p, k, d);
    }
    std::string get_string(const std::string& p, const std::string& k, const std::string& d) override
    {
        return config()->get_string(p, k, d);
    }
    void set_int(const std::string& p, const std::string& k, int v) override
    {
        writes.push_back(p + " " + k);
        config()->set_int(p, k, v);
    }
    void set_bool(const std::string& p, const std::string& k, bool v) override
    {
        writes.push_back(p + " " + k);
        config()->set_bool(p, k, v);
    }
    void set_string(const std::string& p, const std::string& k, const std::string& v) override
    {
        writes.push_back(p + " " + k);
        config()->set_string(p, k, v);
    }

private:
    static qel_configref config() { return qel_configref(); }
};

// Every key the stability dialog shows, with its default as the store
// keeps it.
struct shown_key {
    const char* path;
    const char* key;
    const char* fresh;
};
const shown_key stability_keys[] = {
    {"/stability/", "crashmail", "1"},
    {"/stability/", "loglevel", "1"},
    {"/stability/", "watchdog", "0"},
    {"/performance/", "framerate", "25"},
    {"/performance/", "vsync", "0"},
    {"/performance/", "keystone_multisampling_size", "0"},
    {"/performance/", "perf_vj_or_mediaserver_mode", "0"},
    {"/performance/", "perf_render_nearest_or_linear", "0"},
    {"/performance/", "video_disk_seconds_loadahead", "8"},
    {"/memory/", "scheme", "fixed"},
    {"/memory/fixed/", "amount", "512"},
};

class SettingsProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        old_store_ = qel_set_settings_store(&store_);
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(230, 140), wxSize(400, 300));
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_set_modal_runner(nullptr);
        qel_set_settings_store(old_store_);
        qel_set_password_prompt(nullptr);
        qel_set_question_function(nullptr);
        qel_ctrl_query = nullptr;
        frame_->Destroy();
        config_.reset();
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    qel_configstore& config() { return **config_; }
    // What the store holds, without writing a default.
    std::string stored(const std::string& path, const std::string& key)
    {
        const std::string missing = "(missing)";
        const std::string value = config().get_string(path, key, missing);
        return value;
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    std::optional<qel_configref> config_;
    recording_store store_;
    qel_settings_store* old_store_ = nullptr;
    wxFrame* frame_ = nullptr;
};
}  // namespace

// Filling writes nothing but the defaults of the keys that were missing; OK
// stores posx, posy, then every value in the dialog's order, last the memory
// scheme and its amount.
TEST_F(SettingsProtocol, OkStoresThePositionThenTheValuesInOrder)
{
    bool ran = false;
    wxPoint moved_to;
    std::vector<std::string> filled;
    qel_set_modal_runner([&](wxDialog& d) {
        ran = true;
        EXPECT_TRUE(store_.writes.empty()) << store_.writes.front();
        for (const shown_key& k : stability_keys)
            filled.push_back(std::string(k.path) + k.key + "=" + stored(k.path, k.key));
        d.Move(wxPoint(140, 160));
        moved_to = d.GetPosition();
        return int(wxID_OK);
    });
    qel_show_settings_dialog(frame_, "Stability");
    ASSERT_TRUE(ran);
    for (size_t i = 0; i < std::size(stability_keys); ++i)
        EXPECT_EQ(filled[i], std::string(stability_keys[i].path) + stability_keys[i].key + "=" + stability_keys[i].fresh);
    const std::vector<std::string> order = {
        "/dialogStability/ posx",
        "/dialogStability/ posy",
        "/stability/ executable",
        "/stability/ directory",
        "/stability/ crashmail",
        "/stability/ watchdog",
        "/stability/ loglevel",
        "/performance/ framerate",
        "/performance/ keystone_multisampling_size",
        "/performance/ vsync",
        "/performance/ perf_vj_or_mediaserver_mode",
        "/performance/ perf_render_nearest_or_linear",
        "/performance/ video_disk_seconds_loadahead",
        "/memory/ scheme",
        "/memory/fixed/ amount",
    };
    EXPECT_EQ(store_.writes, order);
    EXPECT_EQ(stored("/dialogStability/", "posx"), std::to_string(moved_to.x));
    EXPECT_EQ(stored("/dialogStability/", "posy"), std::to_string(moved_to.y));
}

// Cancel (or the close box) stores nothing, changed controls and a moved
// dialog included.
TEST_F(SettingsProtocol, CancelStoresNothing)
{
    config().set_int("/performance/", "framerate", 30);
    config().set_int("/dialogStability/", "posx", 77);
    config().set_int("/dialogStability/", "posy", 88);
    for (int code : {int(wxID_CANCEL), int(wxID_NONE)}) {
        qel_set_modal_runner([&](wxDialog& d) {
            EXPECT_EQ(d.GetPosition(), wxPoint(77, 88));
            static_cast<qel_dialogperfstab&>(d).framerate->SetValue(60);
            d.Move(wxPoint(300, 310));
            return code;
        });
        qel_show_settings_dialog(frame_, "Stability");
        EXPECT_TRUE(store_.writes.empty());
        EXPECT_EQ(stored("/performance/", "framerate"), "30");
        EXPECT_EQ(stored("/dialogStability/", "posx"), "77");
        EXPECT_EQ(stored("/dialogStability/", "posy"), "88");
    }
}

// Ctrl held: the dialog opens where the main window stands; the remembered
// position stays until OK stores where the dialog then is.
TEST_F(SettingsProtocol, WithCtrlHeldItOpensAtTheMainWindow)
{
    config().set_int("/dialogStability/", "posx", 77);
    config().set_int("/dialogStability/", "posy", 88);
    qel_ctrl_query = [] { return true; };
    wxPoint opened_at;
    qel_set_modal_runner([&](wxDialog& d) {
        opened_at = d.GetPosition();
        return int(wxID_CANCEL);
    });
    qel_show_settings_dialog(frame_, "Stability");
    EXPECT_EQ(opened_at, frame_->GetPosition());
    EXPECT_EQ(stored("/dialogStability/", "posx"), "77");
    qel_ctrl_query = [] { return false; };
    qel_show_settings_dialog(frame_, "Stability");
    EXPECT_EQ(opened_at, wxPoint(77, 88));
}

// Around the dialog: a refused password builds nothing; the no-render flag
// holds exactly while the dialog is up; the restart question comes whether
// the dialog ended with OK or not, and only Yes quits.
TEST_F(SettingsProtocol, ThePasswordTheNoRenderFlagAndTheRestartQuestion)
{
    int built = 0;
    int quits = 0;
    bool flag_while_up = false;
    std::vector<std::string> questions;
    int answer = wxID_NO;
    qel_set_question_function([&](const std::string& message, const std::string& caption, long) {
        questions.push_back(message + "|" + caption);
        return answer;
    });
    qel_set_modal_runner([&](wxDialog&) {
        flag_while_up = qel_modal_open;
        return int(wxID_CANCEL);
    });
    qel_settings_steps steps;
    steps.name = "Windows";
    steps.no_render = true;
    steps.build = [&](wxWindow* main) {
        ++built;
        return new wxDialog(main, wxID_ANY, "Windows");
    };
    steps.restart_wanted = [] { return true; };
    steps.quit = [&] { ++quits; };

    qel_write_text_file(dir_.path() / "password.txt", "pw");
    qel_settings_password().set_clock([t = 0.0]() mutable { return t += 10; });
    qel_set_password_prompt([](qel_password_protector& p) {
        p.set_entry("wrong");
        return int(wxID_OK);
    });
    EXPECT_EQ(qel_run_settings(frame_, steps), wxID_NONE);
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(questions.empty());
    std::filesystem::remove(dir_.path() / "password.txt");
    qel_settings_password().set_clock(nullptr);

    EXPECT_EQ(qel_run_settings(frame_, steps), wxID_CANCEL);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(flag_while_up);
    EXPECT_FALSE(qel_modal_open);
    EXPECT_EQ(questions, std::vector<std::string>{"Please restart|Please restart"});
    EXPECT_EQ(quits, 0);
    answer = wxID_YES;
    qel_run_settings(frame_, steps);
    EXPECT_EQ(quits, 1);
    steps.restart_wanted = [] { return false; };
    qel_run_settings(frame_, steps);
    EXPECT_EQ(questions.size(), 2u);
}
