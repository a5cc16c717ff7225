// The External IO settings dialog on the real toolkit: its pages, filling
// from the store and storing back what the controls show, the MIDI list,
// the latency slider, "Reopen" and the keys that reach the dialog.
#include "control/qel_iodialog.h"

#include "control/qel_control_globals.h"
#include "control/qel_ioeventeditor.h"

#include "core/qel_configstore.h"
#include "media/qel_audiomanager.h"
#include "support/qel_test_log.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
class IoDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // These tests store OSC addresses outside loopback (the defaults
        // and presets) as values only: no OSC controller exists here that
        // could send to them.
        ASSERT_EQ(g_osc, nullptr);
        // Reports land here instead of in message boxes.
        reports_.emplace();
        // No sound system in tests: the audio page works without a stream.
        config->set_bool("/audiomanager/out/", "open_audio", false);
        for (const char* path : {"/io/", "/osc/", "/generators/", "/audiomanager/clips/"})
            config->remove_element(path);
        old_message_ = qel_IOdialog::set_message_hook([this](const std::string& m) { messages.push_back(m); });
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_IOdialog::set_message_hook(old_message_);
        // Nothing here may have started sending to the stored addresses.
        EXPECT_EQ(g_osc, nullptr);
        // The audio manager made for a dialog says that it has no sound (the
        // program's own is made at start-up); nothing else is reported.
        for (const std::string& line : reports_->lines())
            if (line.rfind("Audio output not available", 0) != 0)
                ADD_FAILURE() << "reported: " << line;
        reports_.reset();
    }
    std::unique_ptr<qel_IOdialog> open()
    {
        return std::make_unique<qel_IOdialog>(nullptr, wxID_ANY, "External IO Settings");
    }
    static size_t row(const std::string& path, const std::string& key)
    {
        const auto& rows = qel_io_settings();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].path == path && rows[i].key == key)
                return i;
        ADD_FAILURE() << "no row " << path << key;
        return 0;
    }
    template <class T>
    static T* control(qel_IOdialog& d, const std::string& path, const std::string& key)
    {
        auto* c = dynamic_cast<T*>(d.row_controls.at(row(path, key)));
        EXPECT_NE(c, nullptr) << path << key;
        return c;
    }

    std::optional<qel_report_capture> reports_;
    qel_configref config;
    std::vector<std::string> messages;
    qel_IOdialog::message_hook old_message_;
};
}  // namespace

TEST_F(IoDialog, SixPagesWithTheEventEditorFirst)
{
    auto d = open();
    EXPECT_EQ(d->GetTitle(), "Midi,Keyboard,DMX");
    EXPECT_TRUE(d->HasFlag(wxRESIZE_BORDER));
    const char* const titles[] = {"DMX/MIDI/Keyboard Events", "DMX/Artnet", "OSC", "MIDI/Generators",
                                  "Audio Devices", "Optimus/Wii"};
    ASSERT_EQ(d->notebook->GetPageCount(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(d->notebook->GetPageText(i), titles[i]);
    EXPECT_EQ(d->notebook->GetPage(0), d->events_page);
    ASSERT_NE(d->events_editor, nullptr);
    wxWindow* editor_page = d->events_editor->device_choice;
    while (editor_page && editor_page->GetParent() != d->notebook)
        editor_page = editor_page->GetParent();
    EXPECT_EQ(editor_page, d->events_page);
    // Every row has its control, on its own page.
    const auto& rows = qel_io_settings();
    ASSERT_EQ(d->row_controls.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_NE(d->row_controls[i], nullptr) << rows[i].key;
        wxWindow* page = d->row_controls[i];
        while (page && page->GetParent() != d->notebook)
            page = page->GetParent();
        EXPECT_EQ(page, d->notebook->GetPage(static_cast<size_t>(rows[i].page - 1))) << rows[i].key;
        EXPECT_EQ(d->row_controls[i]->IsEnabled(), !(rows[i].flags & io_disabled)) << rows[i].key;
    }
}

// What the store holds shows in the controls, and OK's store writes what
// the controls show, each kind with its own setter; disabled controls write
// their stored value back unchanged.
TEST_F(IoDialog, FillShowsTheStoreAndStoreWritesTheControls)
{
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", 9123);
    config->set_string("/osc/sending/", "address", "192.168.0.10");
    config->set_int("/generators/", "beatdetectiontype", 2);
    config->set_int("/io/dmx/", "dmx_merge_mode", 3);
    config->set_string("/io/dmx/artnet/", "allowed_sources", "10.0.0.0/8");
    auto d = open();
    d->fill(*config, "-,*speed*,quiet", {});
    EXPECT_TRUE(control<wxCheckBox>(*d, "/osc/", "receive")->GetValue());
    EXPECT_EQ(control<wxSpinCtrl>(*d, "/osc/receiving/", "port")->GetValue(), 9123);
    EXPECT_EQ(control<wxComboBox>(*d, "/osc/sending/", "address")->GetValue(), "192.168.0.10");
    EXPECT_EQ(control<wxRadioBox>(*d, "/generators/", "beatdetectiontype")->GetSelection(), 2);
    EXPECT_EQ(control<wxRadioBox>(*d, "/io/dmx/", "dmx_merge_mode")->GetSelection(), 3);
    EXPECT_EQ(control<wxTextCtrl>(*d, "/io/dmx/artnet/", "allowed_sources")->GetValue(), "10.0.0.0/8");
    EXPECT_EQ(control<wxTextCtrl>(*d, "/osc/sending/", "filter_out")->GetValue(), "-,*speed*,quiet");
    // Keys that were missing now hold the dialog's defaults.
    EXPECT_EQ(config->get_int("/osc/sendingreply/", "port", -1), 7003);
    EXPECT_EQ(config->get_string("/osc/broadcast/", "address", ""), "192.168.0.255");

    control<wxCheckBox>(*d, "/osc/", "receive")->SetValue(false);
    control<wxCheckBox>(*d, "/osc/", "allow_remote_file_load")->SetValue(true);
    control<wxSpinCtrl>(*d, "/osc/sendingreply/", "port")->SetValue(8000);
    control<wxComboBox>(*d, "/osc/broadcast/", "address")->SetValue("192.168.0.255/24");
    control<wxComboBox>(*d, "/osc/sendingreply/", "address")->SetSelection(1);
    control<wxRadioBox>(*d, "/io/optimus", "optimus_destination")->SetSelection(1);
    control<wxTextCtrl>(*d, "/osc/receiving/", "allowed_senders")->SetValue("10.1.2.3, 10.9.0.0/16");
    control<wxTextCtrl>(*d, "/osc/sending/", "filter_out")->SetValue("+,*opacity*,only");
    d->store(*config);
    EXPECT_FALSE(config->get_bool("/osc/", "receive", true));
    EXPECT_TRUE(config->get_bool("/osc/", "allow_remote_file_load", false));
    EXPECT_EQ(config->get_int("/osc/sendingreply/", "port", -1), 8000);
    EXPECT_EQ(config->get_string("/osc/broadcast/", "address", ""), "192.168.0.255");
    EXPECT_EQ(config->get_string("/osc/sendingreply/", "address", ""), "192.168.0.10");
    EXPECT_EQ(config->get_int("/io/optimus", "optimus_destination", -1), 1);
    EXPECT_EQ(config->get_string("/osc/receiving/", "allowed_senders", ""), "10.1.2.3, 10.9.0.0/16");
    EXPECT_EQ(config->get_string("/osc/sending/", "filter_out", ""), "+,*opacity*,only");
    EXPECT_EQ(config->get_int("/io/dmx/", "dmx_merge_mode", -1), 3);
    EXPECT_EQ(config->get_int("/generators/", "beatdetectiontype", -1), 2);
}

// Each address combo offers its presets and starts on the first; filling
// puts the stored address in its place.
TEST_F(IoDialog, AddressCombosOfferTheirPresets)
{
    auto d = open();
    auto* sending = control<wxComboBox>(*d, "/osc/sending/", "address");
    auto* broadcast = control<wxComboBox>(*d, "/osc/broadcast/", "address");
    ASSERT_EQ(sending->GetCount(), 3u);
    EXPECT_EQ(sending->GetString(2), "192.168.0.255 (typical subnet)");
    EXPECT_EQ(sending->GetValue(), "10.0.0.2 (one machine on typical subnet )");
    ASSERT_EQ(broadcast->GetCount(), 1u);
    d->fill(*config, "", {});
    EXPECT_EQ(broadcast->GetValue(), "192.168.0.255");
}

TEST_F(IoDialog, MidiListSelectsStoredNamesAndKeepsAbsentOnes)
{
    config->set_string_array("/io/midi/devices/", "active_midi_devices", {"Keys", "Unplugged Pads", "drums"});
    auto d = open();
    d->fill(*config, "", {"Drums", "Keys", "Keys (output)"});
    ASSERT_EQ(d->midi_list->GetCount(), 3u);
    EXPECT_FALSE(d->midi_list->IsSelected(0)) << "names compare with letter case";
    EXPECT_TRUE(d->midi_list->IsSelected(1));
    EXPECT_FALSE(d->midi_list->IsSelected(2));
    d->midi_list->SetSelection(2);
    d->midi_list->Deselect(1);
    d->store(*config);
    EXPECT_EQ(config->get_string_array("/io/midi/devices/", "active_midi_devices"),
              (std::vector<std::string>{"Keys (output)", "Unplugged Pads", "drums"}));
}

TEST_F(IoDialog, LatencySliderRestsOnMultiplesOfFive)
{
    auto d = open();
    for (const auto& [moved_to, rests_at] : {std::pair{47, 45}, {3, 0}, {1000, 1000}, {512, 510}}) {
        d->latency->SetValue(moved_to);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, qel_IOdialog::id_latency, moved_to);
        event.SetEventObject(d->latency);
        d->latency->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(d->latency->GetValue(), rests_at) << moved_to;
    }
}

// Without an output channel there is nothing to reopen; with one, a rate
// that does not read as a number stops "Reopen" before it opens anything.
TEST_F(IoDialog, ReopenNeedsAnOutputChannelAndARate)
{
    {
        auto d = open();
        EXPECT_FALSE(d->reopen->IsEnabled());
        EXPECT_EQ(d->output_device->GetCount(), 0u);
        EXPECT_EQ(d->input_device->GetCount(), 0u);
        EXPECT_EQ(d->latency->GetValue(), 0);
    }
    qel_ref<qel_audiomanager> audio;
    audio->build_mixers(2, 48000, 0.05);
    auto d = open();
    EXPECT_TRUE(d->reopen->IsEnabled());
    d->samplerate->Append("fast");
    d->samplerate->SetSelection(static_cast<int>(d->samplerate->GetCount()) - 1);
    wxCommandEvent click(wxEVT_BUTTON, qel_IOdialog::id_reopen);
    d->OnReopenAudio(click);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(audio->has_stream());
    EXPECT_EQ(audio->get_channel_count(), 2);
}

TEST_F(IoDialog, KeysReachingTheDialogGoToTheKeyHook)
{
    std::vector<std::pair<int, bool>> keys;
    const auto old = qel_IOdialog::set_key_hook([&](wxKeyEvent& e, bool down) { keys.emplace_back(e.GetKeyCode(), down); });
    {
        auto d = open();
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = 'Q';
        down.SetEventObject(d.get());
        d->GetEventHandler()->ProcessEvent(down);
        wxKeyEvent up(wxEVT_KEY_UP);
        up.m_keyCode = 'Q';
        up.SetEventObject(d.get());
        d->GetEventHandler()->ProcessEvent(up);
    }
    qel_IOdialog::set_key_hook(old);
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{'Q', true}, {'Q', false}}));
}

// Forwarding sends key presses over the network in the clear; the switch
// says so where it is turned on.
TEST_F(IoDialog, ForwardingWarnsThatKeyPressesGoOutUnencrypted)
{
    auto d = open();
    auto* forward = control<wxCheckBox>(*d, "/osc/broadcast/", "distribute_io_events");
    ASSERT_NE(forward->GetToolTip(), nullptr);
    const std::string tip = forward->GetToolTip()->GetTip().utf8_string();
    EXPECT_NE(tip.find("every IO event"), std::string::npos) << tip;
    EXPECT_NE(tip.find("key pressed"), std::string::npos) << tip;
    EXPECT_NE(tip.find("unencrypted"), std::string::npos) << tip;
}
