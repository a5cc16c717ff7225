// The IO settings handler with a real toolkit: the password check first,
// then the dialog, filled from the store, and on OK its position and every
// value stored; Cancel stores nothing.
#include "dialogs/qel_settings_dialogs.h"

#include "control/qel_control_globals.h"
#include "control/qel_iodialog.h"
#include "core/qel_configstore.h"
#include "dialogs/qel_password_protector.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/spinctrl.h>

#include <functional>
#include <optional>
#include <string>

namespace {
class IoSettingsHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // These tests store OSC addresses outside loopback (the defaults
        // and presets) as values only: no OSC controller exists here that
        // could send to them.
        ASSERT_EQ(g_osc, nullptr);
        reports_.emplace();
        config_.emplace();
        (*config_)->set_bool("/audiomanager/out/", "open_audio", false);
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 100), wxSize(400, 300));
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_set_password_prompt(nullptr);
        // Nothing here may have started sending to the stored addresses.
        EXPECT_EQ(g_osc, nullptr);
        frame_->Destroy();
        config_.reset();
        // The audio manager made for the dialog says once that it has no
        // sound (the program's own is made at start-up).
        for (const std::string& line : reports_->lines())
            if (line.rfind("Audio output not available", 0) != 0)
                ADD_FAILURE() << "reported: " << line;
        reports_.reset();
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    qel_configstore& config() { return **config_; }

    // Runs the handler; `act` works the open dialog, which then ends with
    // `code`. False when no dialog opened.
    bool run(const std::function<void(qel_IOdialog&)>& act, int code)
    {
        bool opened = false;
        wxTheApp->CallAfter([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<qel_IOdialog*>(w); d && d->IsModal()) {
                    opened = true;
                    act(*d);
                    d->EndModal(code);
                    return;
                }
        });
        qel_show_settings_dialog(frame_, "IO");
        // A dialog that never opened leaves the call pending: run it now.
        wxTheApp->ProcessPendingEvents();
        return opened;
    }
    template <class T>
    static T* control(qel_IOdialog& d, const std::string& path, const std::string& key)
    {
        const auto& rows = qel_io_settings();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].path == path && rows[i].key == key)
                return dynamic_cast<T*>(d.row_controls[i]);
        return nullptr;
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    // Reports land here instead of in message boxes; a test reports nothing.
    std::optional<qel_report_capture> reports_;
    std::optional<qel_configref> config_;
    wxFrame* frame_ = nullptr;
};
}  // namespace

TEST_F(IoSettingsHandler, OkStoresThePositionAndEveryValue)
{
    wxPoint moved_to;
    ASSERT_TRUE(run(
        [&](qel_IOdialog& d) {
            control<wxSpinCtrl>(d, "/osc/sending/", "port")->SetValue(9001);
            control<wxComboBox>(d, "/osc/sending/", "address")->SetValue("192.168.0.255 (typical subnet)");
            d.Move(wxPoint(140, 160));
            moved_to = d.GetPosition();
        },
        wxID_OK));
    EXPECT_EQ(config().get_int("/dialogIO/", "posx", -1), moved_to.x);
    EXPECT_EQ(config().get_int("/dialogIO/", "posy", -1), moved_to.y);
    EXPECT_EQ(config().get_int("/osc/sending/", "port", -1), 9001);
    EXPECT_EQ(config().get_string("/osc/sending/", "address", ""), "192.168.0.255");
    EXPECT_EQ(config().get_int("/osc/sendingreply/", "port", -1), 7003);
    EXPECT_EQ(config().get_string("/osc/broadcast/", "address", ""), "192.168.0.255");
}

// Cancel keeps every stored value and the stored position; only keys that
// were missing got their defaults while the dialog was filled.
TEST_F(IoSettingsHandler, CancelStoresNothing)
{
    config().set_int("/osc/sending/", "port", 7555);
    config().set_int("/dialogIO/", "posx", 77);
    config().set_int("/dialogIO/", "posy", 88);
    ASSERT_TRUE(run(
        [&](qel_IOdialog& d) {
            control<wxSpinCtrl>(d, "/osc/sending/", "port")->SetValue(9001);
            d.Move(wxPoint(300, 310));
        },
        wxID_CANCEL));
    EXPECT_EQ(config().get_int("/osc/sending/", "port", -1), 7555);
    EXPECT_EQ(config().get_int("/dialogIO/", "posx", -1), 77);
    EXPECT_EQ(config().get_int("/dialogIO/", "posy", -1), 88);
    EXPECT_EQ(config().get_int("/osc/sendingreply/", "port", -1), 7003);
}

TEST_F(IoSettingsHandler, APasswordGuardsTheDialog)
{
    qel_write_text_file(dir_.path() / "password.txt", "open sesame\n");
    for (const auto& [typed, opens] : {std::pair{"open sesame", true}, {"open", false}, {"", false}}) {
        SCOPED_TRACE(typed);
        qel_set_password_prompt([typed = std::string(typed)](qel_password_protector& p) {
            p.set_entry(typed);
            return int(wxID_OK);
        });
        config().set_int("/osc/sending/", "port", 7555);
        const bool opened = run([](qel_IOdialog& d) { control<wxSpinCtrl>(d, "/osc/sending/", "port")->SetValue(9001); },
                                wxID_OK);
        EXPECT_EQ(opened, opens);
        EXPECT_EQ(config().get_int("/osc/sending/", "port", -1), opens ? 9001 : 7555);
    }
}
