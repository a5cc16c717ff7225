// The kiosk mode dialog as the operator of an unattended show meets it: the
// show list read from "kioskmode.xml", "Select" starting the chosen show
// through the IO executor (heard here by a real keyboard device), and "End
// Kiosk Mode" against the settings password. Buttons are pressed by their
// command events inside the dialog's own modal run.
#include "dialogs/qel_dialog_kioskmode.h"

#include "app/qel_program.h"
#include "control/qel_control_globals.h"
#include "control/qel_iobase.h"
#include "control/qel_iokeyboard.h"
#include "core/qel_configstore.h"
#include "dialogs/qel_password_file.h"
#include "dialogs/qel_password_protector.h"
#include "show/qel_show_hooks.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_log.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
// Three shows under a root of any name; the second has no description, the
// third holds an element that is no show.
const char* const three_shows = R"(<?xml version="1.0"?>
<Anything>
  <!-- the lobby -->
  <Show EntryTitle="Morning" EntryCommand="Keyboard a 1" EntryDescription="Quiet pictures"/>
  <Other EntryTitle="Lunch" EntryCommand="Keyboard b 1"/>
  text between
  <Show EntryTitle="Evening" EntryCommand="Keyboard c 1" EntryDescription="Loud">
    <Show EntryTitle="Nested" EntryCommand="Keyboard d 1" EntryDescription="not a show"/>
  </Show>
</Anything>
)";

struct key_heard : qel_iolistener {
    void handle_io_event(int a, int b, float value, int, int) override { keys.push_back({a, b, value}); }
    struct key {
        int a, b;
        float value;
    };
    std::vector<key> keys;
};

class KioskDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        reports_.emplace();
        qel_settings_password().set_clock([this] { return now_; });
        keyboard_ = std::make_unique<qel_iokeyboard>();
        g_iokeyboard = keyboard_.get();
        keyboard_->add_listener(&heard_);
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_set_password_prompt(nullptr);
        qel_settings_password().set_clock(nullptr);
        g_iokeyboard = nullptr;
        keyboard_.reset();
        reports_.reset();
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }

    void write_list(const std::string& text) { qel_write_text_file(dir_.path() / "kioskmode.xml", text); }
    void write_password(const std::string& text) { qel_write_text_file(dir_.path() / "password.txt", text); }

    static void click(wxButton* button)
    {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    static void choose(qel_dialog_kioskmode& d, int index)
    {
        d.show_list->SetSelection(index);
        wxCommandEvent chosen(wxEVT_CHOICE, d.show_list->GetId());
        chosen.SetInt(index);
        chosen.SetEventObject(d.show_list);
        d.show_list->GetEventHandler()->ProcessEvent(chosen);
    }
    // Runs the dialog modally; `act` works it from inside the run. A dialog
    // still open afterwards ends with -1, so a button that should have
    // closed it fails the test instead of hanging it.
    static int run(qel_dialog_kioskmode& d, std::function<void(qel_dialog_kioskmode&)> act)
    {
        wxTheApp->CallAfter([&d, act] {
            if (d.IsModal())
                act(d);
            wxTheApp->CallAfter([&d] {
                if (d.IsModal())
                    d.EndModal(-1);
            });
        });
        return d.ShowModal();
    }
    // The key texts the keyboard device heard, in order.
    std::vector<std::string> started()
    {
        heard_.keys.clear();
        keyboard_->process();
        std::vector<std::string> texts;
        for (const auto& k : heard_.keys)
            texts.push_back(keyboard_->key_to_text(k.a, k.b));
        return texts;
    }
    bool logged(const std::string& text) const
    {
        const auto& lines = reports_->lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Answers every password prompt with `typed` and OK, and counts the
    // prompts.
    void answer_prompts(const std::string& typed)
    {
        qel_set_password_prompt([this, typed](qel_password_protector& p) {
            ++prompts_;
            p.set_entry(typed);
            return int(wxID_OK);
        });
    }

    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    std::optional<qel_report_capture> reports_;
    std::unique_ptr<qel_iokeyboard> keyboard_;
    key_heard heard_;
    int prompts_ = 0;
    // The password's clock, seconds: a refused attempt holds off the next
    // one for a second.
    double now_ = 1000.0;
};
}  // namespace

TEST_F(KioskDialog, ListsEveryChildOfTheRootWithItsDescription)
{
    write_list(three_shows);
    qel_dialog_kioskmode d(nullptr, wxID_ANY, "ignored");
    EXPECT_EQ(d.GetTitle(), "Kiosk Mode");
    EXPECT_FALSE(d.leave);
    ASSERT_EQ(d.show_list->GetCount(), 3u);
    EXPECT_EQ(d.show_list->GetString(0), "Morning");
    EXPECT_EQ(d.show_list->GetString(1), "Lunch");
    EXPECT_EQ(d.show_list->GetString(2), "Evening");
    EXPECT_TRUE(d.password->HasFlag(wxTE_PASSWORD));
    // The first show is chosen and described from the start.
    EXPECT_EQ(d.show_list->GetSelection(), 0);
    EXPECT_EQ(d.description->GetValue(), "Quiet pictures");
    choose(d, 1);
    EXPECT_EQ(d.description->GetValue(), "");
    choose(d, 2);
    EXPECT_EQ(d.description->GetValue(), "Loud");
    EXPECT_EQ(d.entries()[1].command, "Keyboard b 1");
}

// Nothing usable in the file: an empty list, "Select" does nothing and
// leaves the dialog open, "End Kiosk Mode" still ends kiosk mode.
TEST_F(KioskDialog, AFileWithoutShowsGivesAnEmptyListThatSelectsNothing)
{
    struct item {
        const char* what;
        std::optional<std::string> file;
    };
    const item cases[] = {
        {"missing", std::nullopt},
        {"empty", std::string()},
        {"malformed", std::string("<Shows><Show EntryTitle=\"a\" EntryCommand=\"Keyboard a 1\">")},
        {"no root", std::string("<?xml version=\"1.0\"?><!-- nothing -->")},
        {"too large", "<Shows>" + std::string(qel_kiosk_file_limit, ' ') +
                          "<Show EntryTitle=\"a\" EntryCommand=\"Keyboard a 1\"/></Shows>"},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir_.path() / "kioskmode.xml");
        if (c.file)
            write_list(*c.file);
        qel_dialog_kioskmode d(nullptr, wxID_ANY, "");
        EXPECT_EQ(d.show_list->GetCount(), 0u);
        EXPECT_EQ(d.description->GetValue(), "");
        EXPECT_EQ(run(d, [](qel_dialog_kioskmode& k) { click(k.select_button); }), -1) << "Select closed it";
        EXPECT_EQ(started(), std::vector<std::string>{});
        EXPECT_EQ(run(d, [](qel_dialog_kioskmode& k) { click(k.end_button); }), wxID_OK);
        EXPECT_TRUE(d.leave);
    }
}

// Without a password file both buttons act at once: "Select" starts the
// chosen show and closes with kiosk mode going on, "End Kiosk Mode" with an
// empty field ends it.
TEST_F(KioskDialog, WithoutAPasswordSelectStartsTheShowAndEndLeaves)
{
    write_list(three_shows);
    answer_prompts("never asked");
    {
        qel_dialog_kioskmode d(nullptr, wxID_ANY, "");
        EXPECT_EQ(run(d,
                      [](qel_dialog_kioskmode& k) {
                          choose(k, 1);
                          click(k.select_button);
                      }),
                  wxID_OK);
        EXPECT_FALSE(d.leave);
        EXPECT_EQ(started(), std::vector<std::string>{"b"});
    }
    {
        qel_dialog_kioskmode d(nullptr, wxID_ANY, "");
        EXPECT_EQ(run(d, [](qel_dialog_kioskmode& k) { click(k.end_button); }), wxID_OK);
        EXPECT_TRUE(d.leave);
        EXPECT_EQ(started(), std::vector<std::string>{});
    }
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(logged("kiosk mode ended from the kiosk dialog"));
}

// With a password "Select" asks every time and a refused answer keeps the
// dialog open with nothing started; "End Kiosk Mode" asks nothing, checks
// the dialog's own field and closes either way.
TEST_F(KioskDialog, WithAPasswordSelectAsksEachTimeAndEndChecksTheField)
{
    write_list(three_shows);
    write_password("se cret\n");
    {
        qel_dialog_kioskmode d(nullptr, wxID_ANY, "");
        answer_prompts("se");
        EXPECT_EQ(run(d, [](qel_dialog_kioskmode& k) { click(k.select_button); }), -1);
        EXPECT_EQ(prompts_, 1);
        EXPECT_EQ(started(), std::vector<std::string>{});
        now_ += 10;
        answer_prompts("se cret");
        EXPECT_EQ(run(d,
                      [](qel_dialog_kioskmode& k) {
                          choose(k, 2);
                          click(k.select_button);
                      }),
                  wxID_OK);
        EXPECT_EQ(prompts_, 2);
        EXPECT_FALSE(d.leave);
        EXPECT_EQ(started(), std::vector<std::string>{"c"});
    }
    prompts_ = 0;
    for (const auto& [typed, leaves] : {std::pair{"", false}, {"se cre", false}, {"Se cret", false}, {"se cret", true}}) {
        SCOPED_TRACE(typed);
        now_ += 10;
        qel_dialog_kioskmode d(nullptr, wxID_ANY, "");
        d.password->SetValue(typed);
        EXPECT_EQ(run(d, [](qel_dialog_kioskmode& k) { click(k.end_button); }), wxID_OK);
        EXPECT_EQ(d.leave, leaves);
    }
    EXPECT_EQ(prompts_, 0);
    EXPECT_EQ(started(), std::vector<std::string>{});
    EXPECT_TRUE(logged("kiosk mode goes on: the password typed to end it was refused"));
    EXPECT_TRUE(logged("kiosk mode ended from the kiosk dialog"));
}

// Guessing at an unattended kiosk is slowed down by time, not by a sleep:
// within a second of a refused text even the right one is refused.
TEST_F(KioskDialog, EndAfterARefusalWaitsASecond)
{
    write_password("se cret");
    auto end_with = [this](const std::string& typed) {
        qel_dialog_kioskmode d(nullptr, wxID_ANY, "");
        d.password->SetValue(typed);
        EXPECT_EQ(run(d, [](qel_dialog_kioskmode& k) { click(k.end_button); }), wxID_OK);
        return d.leave;
    };
    EXPECT_FALSE(end_with("guess"));
    now_ += 0.5;
    EXPECT_FALSE(end_with("se cret"));
    now_ += 1.0;
    EXPECT_TRUE(end_with("se cret"));
}

// The editor's way in: the show hook the program installs opens the dialog
// over the main window and answers its leave flag.
TEST_F(KioskDialog, TheShowHookOpensItOverTheMainWindow)
{
    write_list(three_shows);
    qel_show_room_hooks().run_kiosk_dialog = nullptr;
    qel_install_room_hooks();
    ASSERT_TRUE(qel_show_room_hooks().run_kiosk_dialog);
    auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 100), wxSize(400, 300));
    wxWindow* before = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(main);
    for (const bool end : {true, false}) {
        SCOPED_TRACE(end ? "End Kiosk Mode" : "Select");
        wxWindow* parent = nullptr;
        wxTheApp->CallAfter([&parent, end] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<qel_dialog_kioskmode*>(w); d && d->IsModal()) {
                    parent = d->GetParent();
                    click(end ? d->end_button : d->select_button);
                    wxTheApp->CallAfter([d] {
                        if (d->IsModal())
                            d->EndModal(-1);
                    });
                    break;
                }
        });
        EXPECT_EQ(qel_show_room_hooks().run_kiosk_dialog(), end);
        EXPECT_EQ(parent, main);
    }
    EXPECT_EQ(started(), std::vector<std::string>{"a"});
    wxTheApp->SetTopWindow(before);
    main->Destroy();
}
