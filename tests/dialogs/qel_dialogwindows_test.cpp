// The windows settings handler with a real toolkit, a modal runner that
// works the dialog, and a store that records every access.
#include "dialogs/qel_dialogwindows.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_settings_dialogs.h"
#include "dialogs/qel_settings_protocol.h"
#include "qel_recording_store.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Each entry is the path, one space and the key, so "/windows/misc/preload" with "cols" becomes
// "/windows/misc/preload cols". The recorded accesses are compared with these texts as whole
// strings, and FillAndStoreOrders splits them again at the first space, so a path here must not
// contain a space.
std::vector<std::string> with_path(const char* path, std::initializer_list<const char*> keys)
{
    std::vector<std::string> out;
    for (const char* k : keys)
        out.push_back(std::string(path) + " " + k);
    return out;
}

// Keeps the order of the parts and any repeats. A path may therefore appear in several parts, as
// "/windows/out/" does below: its cursor key is handled long after its other keys.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The trailing slash is part of the text that is compared. The preload and playlistgrid paths have
// none, so they are spelled out in the lists instead of being built from this one.
const char* const M = "/windows/misc/";

// The order the dialog reads its keys in.
const std::vector<std::string> fill_order = joined({
    with_path("/windows/main/", {"rememberorspecify", "lock_window", "posX", "posY", "sizeX", "sizeY"}),
    with_path("/windows/out/", {"showoutwin", "removedecoration", "posX", "posY", "sizeX", "sizeY",
                                "use_different_rendersize", "rendersizeX", "rendersizeY"}),
    with_path("/windows/defaultset/", {"type", "defaultsetpath"}),
    with_path(M, {"default_start_io_command", "fadersensivity", "defaulttarget", "defaultclip", "defaultshowfile",
                  "showsplash", "kiosk_mode", "clip_affect_preload", "layer_affect_preload",
                  "layer_affect_preload_no_opacity", "crossfadeonstart", "scalemode", "repeatmode", "layer_blitmode",
                  "latitude", "longitude", "suntimes_trigger_offset", "timer_daily_triggertime",
                  "layer_default_layerpos"}),
    with_path("/windows/out/", {"showoutwincursor"}),
    with_path(M, {"layer_default_fadein", "layer_default_fadein_value", "track_default_fadein", "track_count"}),
    with_path("/windows/misc/preload", {"cols", "rows"}),
    with_path("/windows/misc/playlistgrid", {"cols", "rows", "max_fade_time"}),
    with_path("/windows/sdi/", {"open_on_start", "safe_area", "dataformat", "signal_format", "sync_source",
                                "sync_type"}),
    with_path("/windows/lumitrex/", {"open_on_start"}),
});

// The order OK writes in (after the position), with the blit mode and the
// opacity default that are left out unless valid or moved.
const std::vector<std::string> store_order = joined({
    with_path("/dialogWindows/", {"posx", "posy"}),
    with_path("/windows/main/", {"rememberorspecify", "lock_window", "posX", "posY", "sizeX", "sizeY"}),
    with_path("/windows/out/", {"showoutwin", "removedecoration", "posX", "posY", "sizeX", "sizeY",
                                "use_different_rendersize", "rendersizeX", "rendersizeY"}),
    with_path("/windows/defaultset/", {"type", "defaultsetpath"}),
    with_path(M, {"default_start_io_command", "fadersensivity", "defaulttarget", "defaultclip", "defaultshowfile",
                  "showsplash", "kiosk_mode", "crossfadeonstart", "clip_affect_preload", "layer_affect_preload",
                  "layer_affect_preload_no_opacity", "scalemode", "repeatmode", "layer_blitmode",
                  "layer_default_layerpos", "latitude", "longitude", "suntimes_trigger_offset",
                  "timer_daily_triggertime"}),
    with_path("/windows/out/", {"showoutwincursor"}),
    with_path(M, {"layer_default_fadein", "layer_default_fadein_value", "track_default_fadein", "track_count"}),
    with_path("/windows/misc/preload", {"cols", "rows"}),
    with_path("/windows/misc/playlistgrid", {"cols", "rows", "max_fade_time"}),
    with_path("/windows/lumitrex/", {"open_on_start"}),
});

// Works on its own copy, so the shared constant list stays whole for other uses. Every entry equal
// to one of the given texts goes, the rest keep their order, and a text that is not in the list
// changes nothing.
std::vector<std::string> without(std::vector<std::string> list, std::initializer_list<std::string> gone)
{
    for (const std::string& g : gone)
        list.erase(std::remove(list.begin(), list.end(), g), list.end());
    return list;
}

// Gives each test a temporary folder, a configuration, a recording store and a shown main window.
// The tests open the dialog through run(), work its controls inside the modal runner, and then
// look at the configuration or at the recorded accesses.
class WindowsSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp here, with frame_ still null and config_ still empty. The test body
        // is then not run, but TearDown is, which is why it repeats this check.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        // The store that was installed before is kept so that TearDown can put it back; store_
        // dies with the fixture and must not stay installed.
        old_store_ = qel_set_settings_store(&store_);
        // A fixed list makes the blit mode tests independent of the real layer modes: "Add" and
        // "Multiply" are valid names here, "add" and "Nope" are not.
        qel_dialogwindows::set_layer_modes_hook([] { return std::vector<std::string>{"Alpha", "Add", "Multiply"}; });
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(120, 90), wxSize(500, 400));
        frame_->Show();
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        // The runner, hooks and picker outlive a single test, and those set by the tests refer to
        // local variables of functions that have returned by now. They are cleared before anything
        // else could call them.
        qel_set_modal_runner(nullptr);
        qel_set_settings_store(old_store_);
        qel_dialogwindows::set_layer_modes_hook(nullptr);
        qel_dialogwindows::set_output_window_hook(nullptr);
        qel_dialogwindows::set_wizard_hook(nullptr);
        qel_dialogwindows::set_file_picker(nullptr);
        // A top-level window is ended with Destroy() rather than delete, because the toolkit may
        // still hold pending events for it.
        frame_->Destroy();
        config_.reset();
        // Dropping config_ gives back the fixture's own reference. The loop then releases whatever
        // references are still counted, so that the next test starts from a count of zero.
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    // The first star opens the optional, the second the reference held in it. Valid only between
    // SetUp, when it was not skipped, and TearDown.
    qel_configstore& config() { return **config_; }
    // Whether the key is in the store, without writing it.
    bool present(const std::string& path, const std::string& key)
    {
        const TiXmlElement e = config().get_element(path);
        // Attribute() gives null only for an absent key, so a key stored with an empty text counts
        // as present.
        return e.Attribute(key.c_str()) != nullptr;
    }

    // The stored text as it is, without a default.
    std::string raw(const std::string& path, const std::string& key)
    {
        // The text returned by Attribute() belongs to this local element, so it is copied into the
        // returned string before the element goes. "(missing)" keeps an absent key apart from one
        // stored empty.
        const TiXmlElement e = config().get_element(path);
        const char* v = e.Attribute(key.c_str());
        return v ? v : "(missing)";
    }

    // Opens the dialog through the Settings handler; `act` works it, and it
    // ends with `code`.
    void run(const std::function<void(qel_dialogwindows&)>& act, int code)
    {
        // Shows that the runner was really reached. Without it, a handler that opened no dialog
        // would skip `act` and all its checks, and the test would still pass.
        bool ran = false;
        // Takes the place of the real modal loop: `act` runs while the dialog exists, and the
        // returned code is what the handler sees as the user's answer. The runner refers to locals
        // of this call, so it is good only until run() returns; the next run() replaces it.
        qel_set_modal_runner([&](wxDialog& d) {
            ran = true;
            auto* w = dynamic_cast<qel_dialogwindows*>(&d);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // lambda has to return a code. An empty `act` is allowed and means that the dialog is
            // ended untouched.
            EXPECT_NE(w, nullptr);
            if (w && act)
                act(*w);
            return code;
        });
        qel_show_settings_dialog(frame_, "Windows");
        EXPECT_TRUE(ran);
    }
    template <class T>
    static T* at(qel_dialogwindows& d, const std::string& path, const std::string& key)
    {
        // The cast also checks the kind of control: a key whose control is of another class gives
        // null and a failure naming path and key. Callers use the result directly, so T must be
        // the control's own class or a base of it.
        T* c = dynamic_cast<T*>(d.control(path, key));
        EXPECT_NE(c, nullptr) << path << key;
        return c;
    }
    static void set_spin(qel_dialogwindows& d, const std::string& path, const std::string& key, int value)
    {
        auto* s = at<wxSpinCtrl>(d, path, key);
        // Setting the value from code sends no spin event, so the event a user's change would
        // cause is built by hand. Control and event carry the same number, whichever of them the
        // handler reads.
        s->SetValue(value);
        wxSpinEvent e(wxEVT_SPINCTRL, s->GetId());
        e.SetEventObject(s);
        e.SetPosition(value);
        s->GetEventHandler()->ProcessEvent(e);
    }

    // dir_ has to stand before cwd_, which is built from its path. Members are destroyed in
    // reverse order, so cwd_ ends before the folder does.
    qel_temp_dir dir_;
    qel_chdir_scope cwd_{dir_.path()};
    std::optional<qel_configref> config_;
    // Its reads and writes grow over all runs of one test; a test that wants the accesses of a
    // single run clears them first.
    recording_store store_;
    qel_settings_store* old_store_ = nullptr;
    wxFrame* frame_ = nullptr;
};
}  // namespace

// The first opening writes every key, the SDI ones too, even on Cancel; OK
// writes the position and then the values in order, never an SDI key.
TEST_F(WindowsSettings, FillAndStoreOrders)
{
    run(nullptr, wxID_CANCEL);
    EXPECT_EQ(store_.reads, fill_order);
    EXPECT_TRUE(store_.writes.empty());
    // The dialog has only read so far, so a key found here was put there by reading it.
    // "/windows/main/ posX" is looked up as path "/windows/main/" and key "posX".
    for (const std::string& k : fill_order) {
        const size_t space = k.find(' ');
        EXPECT_TRUE(present(k.substr(0, space), k.substr(space + 1))) << k;
    }
    // The fallbacks "?" and -1 differ from the expected defaults, so a missing key could not pass
    // for a right one.
    EXPECT_EQ(config().get_string(M, "layer_blitmode", "?"), "Alpha");
    EXPECT_EQ(config().get_int("/windows/main/", "posX", -1), 100);
    EXPECT_EQ(config().get_int("/windows/main/", "sizeY", -1), 650);
    EXPECT_EQ(config().get_int("/windows/out/", "posX", -1), 50);
    EXPECT_EQ(config().get_int(M, "fadersensivity", -1), 50);

    // Only the reads need clearing, since the writes were just shown to be empty.
    store_.reads.clear();
    run(nullptr, wxID_OK);
    EXPECT_EQ(store_.reads, fill_order);
    // The opacity slider was not moved, so its key is missing from the writes. The blit mode stays
    // in the list because the "Alpha" filled in by the first opening is a valid layer mode.
    EXPECT_EQ(store_.writes, without(store_order, {std::string(M) + " layer_default_fadein_value"}));
}

TEST_F(WindowsSettings, PagesAndMouseWheelTargets)
{
    run(
        [&](qel_dialogwindows& d) {
            wxNotebook* book = d.notebook();
            // A fatal failure leaves only this lambda, before the pages are used by index; run()
            // still ends the dialog with its code.
            ASSERT_EQ(book->GetPageCount(), 10u);
            EXPECT_EQ(book->GetSelection(), 0);
            EXPECT_EQ(book->GetPageText(0), "Window UI");
            for (size_t i = 0; i < book->GetPageCount(); ++i)
                EXPECT_NE(book->GetPageText(i), "Dravonix Setup");
            EXPECT_EQ(book->GetPageText(windows_page_sdi), "SDI Output");
            // IsEnabled() also takes the parents into account, so disabling the page is enough to
            // make the choice on it report itself as disabled.
            EXPECT_FALSE(book->GetPage(windows_page_sdi)->IsEnabled());
            EXPECT_FALSE(at<wxChoice>(d, "/windows/sdi/", "signal_format")->IsEnabled());
            EXPECT_EQ(at<wxChoice>(d, "/windows/sdi/", "signal_format")->GetCount(), 29u);
            EXPECT_EQ(at<wxChoice>(d, "/windows/sdi/", "dataformat")->GetCount(), 15u);
            EXPECT_EQ(d.GetTitle(), "Windows Startup Misc");
            // The opacity default shows its number; the wheel's sensitivity
            // does not.
            for (const auto& [key, labelled] :
                 {std::pair{"layer_default_fadein_value", true}, {"fadersensivity", false}})
                EXPECT_EQ(at<wxSlider>(d, M, key)->HasFlag(wxSL_VALUE_LABEL), labelled) << key;

            auto* wheel = at<wxComboBox>(d, M, "defaulttarget");
            // Guards the fixed positions below: with 87 entries the last index is 86. Entry 6 is a
            // dividing line that sits in the list like any other entry.
            ASSERT_EQ(wheel->GetCount(), 87u);
            EXPECT_EQ(wheel->GetString(0), "/qel/keystone_io_animator");
            EXPECT_EQ(wheel->GetString(6), "--------");
            EXPECT_EQ(wheel->GetString(86), "/qel/keystone/element/1/pivot/col/1/row/1/yposition");
        },
        wxID_CANCEL);
}

// Each enable rule, through the control's own event.
TEST_F(WindowsSettings, EnableRules)
{
    run(
        [&](qel_dialogwindows& d) {
            // The set path and its button only for "Specific Set".
            auto* set = at<wxRadioBox>(d, "/windows/defaultset/", "type");
            auto* path = at<wxTextCtrl>(d, "/windows/defaultset/", "defaultsetpath");
            wxButton* pick = d.button("...", 2);
            ASSERT_NE(pick, nullptr);
            // The last 1 comes after the 2 on purpose: it shows that the path and its button are
            // disabled again, not merely disabled at the start.
            for (int choice : {0, 1, 2, 1}) {
                set->SetSelection(choice);
                wxCommandEvent e(wxEVT_RADIOBOX, set->GetId());
                e.SetInt(choice);
                // ProcessEvent() runs the handler before it returns, so the enabled state can be
                // checked on the next line.
                set->GetEventHandler()->ProcessEvent(e);
                EXPECT_EQ(path->IsEnabled(), choice == 2) << choice;
                EXPECT_EQ(pick->IsEnabled(), choice == 2) << choice;
            }
            // The main window's spins only with "Specify Size and Position".
            auto* specify = at<wxRadioButton>(d, "/windows/main/", "rememberorspecify");
            // Only the "Specify" button is looked up by the key. Its partner is found as the
            // window created just before it under the same parent, so this depends on the creation
            // order of the two.
            auto* remember = dynamic_cast<wxRadioButton*>(specify->GetPrevSibling());
            ASSERT_NE(remember, nullptr);
            // A radio button is switched off by switching on another of its group, so each turn
            // selects one of the pair instead of setting "Specify" to false.
            for (bool on : {false, true, false}) {
                (on ? specify : remember)->SetValue(true);
                // The event is the same in every turn, with the id of "Specify" and no value, so
                // the outcome can only come from the state of the buttons themselves.
                wxCommandEvent e(wxEVT_RADIOBUTTON, specify->GetId());
                d.GetEventHandler()->ProcessEvent(e);
                EXPECT_EQ(at<wxSpinCtrl>(d, "/windows/main/", "posX")->IsEnabled(), on);
                EXPECT_EQ(at<wxSpinCtrl>(d, "/windows/main/", "sizeY")->IsEnabled(), on);
            }
            // The render size only with "Different Rendering Size".
            auto* different = at<wxCheckBox>(d, "/windows/out/", "use_different_rendersize");
            for (bool on : {true, false}) {
                different->SetValue(on);
                wxCommandEvent e(wxEVT_CHECKBOX, different->GetId());
                e.SetInt(on);
                different->GetEventHandler()->ProcessEvent(e);
                EXPECT_EQ(at<wxSpinCtrl>(d, "/windows/out/", "rendersizeX")->IsEnabled(), on);
            }
        },
        wxID_CANCEL);
}

// "X" moves the main window at once and Cancel keeps the stored value;
// "Width" and "Height" give its inner size, menu bar left out, as start-up
// does; "do!" places the output window (none: nothing happens).
TEST_F(WindowsSettings, ImmediateActions)
{
    // These go straight into the configuration before the dialog opens. 100 differs from the 333
    // set later, so the check after Cancel can tell the two apart.
    config().set_bool("/windows/main/", "rememberorspecify", true);
    config().set_int("/windows/main/", "posX", 100);
    // Without a menu bar the height check would not show whether the bar is left out. The bar owns
    // the menu and the frame owns the bar, so neither is deleted here.
    auto* bar = new wxMenuBar();
    bar->Append(new wxMenu(), "&File");
    frame_->SetMenuBar(bar);
    // It has no parent that would end it, so the test destroys it itself at the end.
    wxFrame* output = new wxFrame(nullptr, wxID_ANY, "output", wxPoint(0, 0), wxSize(100, 100));
    output->Show();
    run(
        [&](qel_dialogwindows& d) {
            set_spin(d, "/windows/main/", "posX", 333);
            set_spin(d, "/windows/main/", "sizeX", 640);
            set_spin(d, "/windows/main/", "sizeY", 300);
            // The client size is compared because the outer size also holds borders, title and
            // menu bar: 640 by 300 is the room inside them.
            EXPECT_EQ(frame_->GetClientSize(), wxSize(640, 300));
            EXPECT_EQ(frame_->GetPosition().x, 333);
            wxCommandEvent press(wxEVT_BUTTON, qel_dialogwindows::id_place_output);
            d.GetEventHandler()->ProcessEvent(press);  // no output window yet
            qel_dialogwindows::set_output_window_hook([&] { return output; });
            // No spin event is sent for these two, so the numbers reach the window only when the
            // button is pressed and its handler reads the controls.
            at<wxSpinCtrl>(d, "/windows/out/", "sizeX")->SetValue(300);
            at<wxSpinCtrl>(d, "/windows/out/", "sizeY")->SetValue(200);
            d.GetEventHandler()->ProcessEvent(press);
            EXPECT_EQ(output->GetClientSize(), wxSize(300, 200));
        },
        wxID_CANCEL);
    EXPECT_EQ(config().get_int("/windows/main/", "posX", -1), 100);
    // Cancel keeps the stored values but does not undo what was already done to the window, which
    // stays at 640 by 300.
    EXPECT_EQ(frame_->GetClientSize(), wxSize(640, 300));
    output->Destroy();
}

// Blit mode: only a layer-mode name (exactly) is stored. Opacity: stored
// only when the slider moved, so 0.995 survives an untouched OK.
TEST_F(WindowsSettings, BlitModeAndOpacityStoredOnlyWhenValidOrMoved)
{
    struct {
        const char* typed;
        const char* stored;
    } const blits[] = {{"Add", "Add"}, {"add", "Multiply"}, {"Nope", "Multiply"}, {"", "Multiply"}};
    for (const auto& b : blits) {
        SCOPED_TRACE(b.typed);
        // "Multiply" is put back before each turn, so finding it afterwards means that the typed
        // text was refused. "add" differs from a valid name only in letter case, and an empty text
        // is refused as well.
        config().set_string(M, "layer_blitmode", "Multiply");
        run([&](qel_dialogwindows& d) { at<wxTextCtrl>(d, M, "layer_blitmode")->SetValue(b.typed); }, wxID_OK);
        EXPECT_EQ(config().get_string(M, "layer_blitmode", "?"), b.stored);
    }

    // The slider holds whole hundredths, so 0.995 is shown as 99. Writing that back would store
    // 0.99 and lose the finer value.
    config().set_double(M, "layer_default_fadein_value", 0.995);
    run([&](qel_dialogwindows& d) { EXPECT_EQ(at<wxSlider>(d, M, "layer_default_fadein_value")->GetValue(), 99); },
        wxID_OK);
    EXPECT_DOUBLE_EQ(config().get_double(M, "layer_default_fadein_value", -1), 0.995);
    // 40 differs from the 99 the slider was filled with, so this time it is stored, as 40 / 100 =
    // 0.4.
    run([&](qel_dialogwindows& d) { at<wxSlider>(d, M, "layer_default_fadein_value")->SetValue(40); }, wxID_OK);
    EXPECT_DOUBLE_EQ(config().get_double(M, "layer_default_fadein_value", -1), 0.4);
}

// An emptied text comes back as its default at the next opening; one
// without a default stays empty. A picked file reaches the store only on OK.
TEST_F(WindowsSettings, EmptiedTextsAndPickers)
{
    std::vector<std::string> asked;
    qel_dialogwindows::set_file_picker([&](wxWindow*, const std::string& message, const std::string& file,
                                           const std::string& wildcard) {
        // The parts are joined with "|" in the order message, file, wildcard, so that one
        // comparison checks the whole call.
        asked.push_back(message + "|" + file + "|" + wildcard);
        return std::string("/shows/picked.qel");
    });
    // Sends the press straight to the dialog by id, so the button itself need not be found.
    auto press = [](qel_dialogwindows& d, int id) {
        wxCommandEvent e(wxEVT_BUTTON, id);
        d.GetEventHandler()->ProcessEvent(e);
    };
    run(
        [&](qel_dialogwindows& d) {
            press(d, qel_dialogwindows::id_showfile_picker);
            EXPECT_EQ(at<wxTextCtrl>(d, M, "defaultshowfile")->GetValue(), "/shows/picked.qel");
        },
        wxID_CANCEL);
    // raw() is used because it gives no default. The empty text, rather than "(missing)", shows
    // that the key was filled in at the opening and that the picked file did not follow it.
    EXPECT_EQ(raw(M, "defaultshowfile"), "");
    run(
        [&](qel_dialogwindows& d) {
            at<wxTextCtrl>(d, M, "defaultclip")->SetValue("");
            at<wxTextCtrl>(d, M, "latitude")->SetValue("");
            press(d, qel_dialogwindows::id_set_picker);
        },
        wxID_OK);
    EXPECT_EQ(config().get_string("/windows/defaultset/", "defaultsetpath", "?"), "/shows/picked.qel");
    // Both presses are listed in order, the first from the cancelled run and the second from the
    // one ended with OK.
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "Startup Showfile||QEL and QELShowfile files (*.qel;*.qelshowfile)|*.qel;*.qelshowfile",
                         "Default Set|*.qes|"}));
    run(
        [&](qel_dialogwindows& d) {
            EXPECT_EQ(at<wxTextCtrl>(d, M, "defaultclip")->GetValue(), "footage/WalkingMan_Outline_Loop_.avi");
            EXPECT_EQ(at<wxTextCtrl>(d, M, "latitude")->GetValue(), "52.5");
            EXPECT_EQ(at<wxTextCtrl>(d, M, "defaultshowfile")->GetValue(), "");
        },
        wxID_CANCEL);
}

// The wizard runs from its button; whatever it throws, the dialog goes on.
TEST_F(WindowsSettings, WizardFailureKeepsTheDialogOpen)
{
    int runs = 0;
    qel_dialogwindows::set_wizard_hook([&] {
        // Counted before the throw, so that a failed run counts too.
        ++runs;
        throw std::runtime_error("no export folder");
    });
    run(
        [&](qel_dialogwindows& d) {
            wxButton* b = d.button("Lumitrex Correction Wizard ...");
            ASSERT_NE(b, nullptr);
            wxCommandEvent e(wxEVT_BUTTON, b->GetId());
            e.SetEventObject(b);
            b->GetEventHandler()->ProcessEvent(e);
            // The second press shows that the button still works after the first exception.
            b->GetEventHandler()->ProcessEvent(e);
            at<wxCheckBox>(d, "/windows/lumitrex/", "open_on_start")->SetValue(true);
        },
        wxID_OK);
    EXPECT_EQ(runs, 2);
    // The fallback is false, so true can only come from the value stored by OK: the dialog still
    // saved normally after two failures.
    EXPECT_TRUE(config().get_bool("/windows/lumitrex/", "open_on_start", false));
}
