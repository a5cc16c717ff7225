// The stability and performance dialog run through its Settings entry, with
// the modal run worked by the test through the dialog's own events: the
// memory schemes keep their amounts, the watchdog greys its fields, "Set
// password" counts at once, and opening writes nothing but missing defaults.
#include "dialogs/qel_dialogperfstab.h"

#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_password_file.h"
#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_settings_dialogs.h"
#include "dialogs/qel_settings_protocol.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {
class StabilityDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 100), wxSize(400, 300));
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_set_modal_runner(nullptr);
        qel_set_password_asker(nullptr);
        frame_->Destroy();
        config_.reset();
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    qel_configstore& config() { return **config_; }
    std::string stored(const std::string& path, const std::string& key)
    {
        return config().get_string(path, key, "(missing)");
    }
    // Opens the dialog; `act` works it, and it ends with `code`.
    void run(const std::function<void(qel_dialogperfstab&)>& act, int code)
    {
        bool ran = false;
        qel_set_modal_runner([&](wxDialog& d) {
            ran = true;
            act(static_cast<qel_dialogperfstab&>(d));
            return code;
        });
        qel_show_settings_dialog(frame_, "Stability");
        EXPECT_TRUE(ran);
    }
    // What a user's choice or click sends.
    static void choose(wxRadioBox* box, int index)
    {
        box->SetSelection(index);
        wxCommandEvent e(wxEVT_RADIOBOX, box->GetId());
        e.SetInt(index);
        e.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(e);
    }
    static void slide(wxSlider* slider, int value)
    {
        slider->SetValue(value);
        wxScrollEvent e(wxEVT_SCROLL_CHANGED, slider->GetId(), value);
        e.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(e);
    }
    static void toggle(wxCheckBox* box, bool on)
    {
        box->SetValue(on);
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetInt(on);
        e.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(e);
    }
    static void click(wxWindow* button)
    {
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    std::optional<qel_configref> config_;
    wxFrame* frame_ = nullptr;
};
}  // namespace

// Each scheme shows its own amount in its own range and unit; a change is
// written at once and survives Cancel.
TEST_F(StabilityDialog, SchemesKeepTheirOwnAmounts)
{
    run(
        [&](qel_dialogperfstab& d) {
            EXPECT_EQ(d.GetTitle(), "Stability and Performance");
            EXPECT_EQ(d.scheme->GetSelection(), 0);
            EXPECT_EQ(d.amount->GetValue(), 512);
            EXPECT_EQ(d.amount->GetMax(), 2048);
            EXPECT_EQ(d.unit_label->GetLabel(), "MegaByte");
            choose(d.scheme, 1);
            EXPECT_EQ(d.amount->GetValue(), 75);
            EXPECT_EQ(d.amount->GetMax(), 100);
            EXPECT_EQ(d.unit_label->GetLabel(), "% of Memory");
            EXPECT_EQ(stored("/memory/", "scheme"), "relative");
            slide(d.amount, 40);
            EXPECT_EQ(stored("/memory/relative/", "amount"), "40");
            choose(d.scheme, 0);
            EXPECT_EQ(d.amount->GetValue(), 512);
            EXPECT_EQ(stored("/memory/", "scheme"), "fixed");
            choose(d.scheme, 1);
            EXPECT_EQ(d.amount->GetValue(), 40);
        },
        wxID_CANCEL);
    EXPECT_EQ(stored("/memory/", "scheme"), "relative");
    EXPECT_EQ(stored("/memory/relative/", "amount"), "40");
    EXPECT_EQ(stored("/memory/fixed/", "amount"), "512");
}

// Opening and cancelling writes nothing a user did not change: a scheme
// that is not exactly "fixed" shows the relative amount but stays as it is
// stored, and so does the fixed amount beyond the slider's range.
TEST_F(StabilityDialog, OpeningWritesOnlyMissingDefaults)
{
    config().set_string("/memory/", "scheme", "Fixed");
    config().set_int("/memory/fixed/", "amount", 4096);
    config().set_int("/memory/relative/", "amount", 60);
    run(
        [&](qel_dialogperfstab& d) {
            EXPECT_EQ(d.scheme->GetSelection(), 1);
            EXPECT_EQ(d.amount->GetValue(), 60);
            EXPECT_EQ(stored("/memory/", "scheme"), "Fixed");
        },
        wxID_CANCEL);
    EXPECT_EQ(stored("/memory/", "scheme"), "Fixed");
    EXPECT_EQ(stored("/memory/fixed/", "amount"), "4096");
    EXPECT_EQ(stored("/memory/relative/", "amount"), "60");
    // OK writes what the dialog shows.
    run([](qel_dialogperfstab&) {}, wxID_OK);
    EXPECT_EQ(stored("/memory/", "scheme"), "relative");
    EXPECT_EQ(stored("/memory/relative/", "amount"), "60");
    EXPECT_EQ(stored("/memory/fixed/", "amount"), "4096");
}

// The watchdog's fields follow its box when the dialog opens and on every
// click; greyed, their texts are still stored on OK.
TEST_F(StabilityDialog, TheWatchdogGreysItsFieldsAndOkStillStoresThem)
{
    config().set_bool("/stability/", "watchdog", true);
    run(
        [&](qel_dialogperfstab& d) {
            EXPECT_TRUE(d.program_field->IsEnabled());
            const std::string started = wxTheApp->argv[0].utf8_string();
            EXPECT_EQ(d.program_field->GetValue().utf8_string(), started);
            EXPECT_EQ(d.directory_field->GetValue().utf8_string(),
                      started.substr(0, started.rfind('/') + 1));
            d.program_field->SetValue("/opt/show/restart.sh");
            d.directory_field->SetValue("/opt/show/");
            toggle(d.watchdog, false);
            EXPECT_FALSE(d.program_field->IsEnabled());
            EXPECT_FALSE(d.directory_field->IsEnabled());
        },
        wxID_OK);
    EXPECT_EQ(stored("/stability/", "watchdog"), "0");
    EXPECT_EQ(stored("/stability/", "executable"), "/opt/show/restart.sh");
    EXPECT_EQ(stored("/stability/", "directory"), "/opt/show/");
    run([&](qel_dialogperfstab& d) { EXPECT_FALSE(d.program_field->IsEnabled()); }, wxID_CANCEL);
}

// "Set password" writes the new password at once: cancelling the dialog
// afterwards keeps it, and it guards the next settings dialog.
TEST_F(StabilityDialog, SetPasswordThenCancelKeepsTheNewPassword)
{
    int asked = 0;
    qel_set_password_asker([&](const std::string&, const std::string&, const std::string&) {
        ++asked;
        return std::optional<std::string>("new one");
    });
    run([&](qel_dialogperfstab& d) { click(d.set_password_button); }, wxID_CANCEL);
    EXPECT_EQ(asked, 2);
    const std::string record = qel_read_text_file(dir_.path() / "password.txt");
    EXPECT_EQ(record.rfind(qel_password_file::record_prefix, 0), 0u) << record;
    qel_password_protector check(nullptr, wxID_ANY, wxEmptyString);
    check.set_entry("new one");
    EXPECT_TRUE(check.check());
}
