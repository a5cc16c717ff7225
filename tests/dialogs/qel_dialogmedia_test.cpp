// The media settings handler with a real toolkit, a modal runner that works
// the dialog (and the live device dialog it opens), and a recording store.
#include "dialogs/qel_dialogmedia.h"

#include "core/qel_configstore.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_settings_dialogs.h"
#include "dialogs/qel_settings_protocol.h"
#include "media/qel_mediamanager.h"
#include "qel_recording_store.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
// Each pair becomes one string with a single space between path and key, so {"/media/avi/",
// "open"} gives "/media/avi/ open". These strings are compared exactly with the recording store's
// reads and writes, so a slash at the end of a path counts. A path must hold no space, because
// FillAndStoreOrders splits at the first one.
std::vector<std::string> keys(std::initializer_list<std::pair<const char*, const char*>> list)
{
    std::vector<std::string> out;
    for (const auto& [p, k] : list)
        out.push_back(std::string(p) + " " + k);
    return out;
}

// What the constructor reads before the device list, what it reads after
// it, and what the handler reads.
const std::vector<std::string> constructor_reads = keys({
    {"/media/avi/", "open"},
    {"/media/avi/", "loadbehaviour"},
    {"/media/quicktime/", "open"},
    {"/media/swf/", "open"},
    {"/media/swf/", "handler"},
    {"/media/imagesequences/", "open"},
    {"/media/imagesequences/", "shrink"},
    {"/media/imagesequences/", "maxedge"},
    {"/media/images/", "open"},
    {"/media/images/", "shrink"},
    {"/media/images/", "maxedge"},
    {"/media/live/", "open"},
});
// Kept apart from constructor_reads because the reads for each live device fall between the two.
const std::vector<std::string> after_list_reads = keys({{"/media/live/", "ignoreunknown"}, {"/media/virtual/", "open"}});
// The order is part of the expectation. "/media/live" has no slash at its end here, unlike the
// other keys of that group, and a changed spelling would fail the comparison.
const std::vector<std::string> handler_reads = keys({
    {"/media/avi/", "prefer_external"},
    {"/media/ffmpeg/", "preloaded_decoders"},
    {"/media/quicktime/", "prefer_external"},
    {"/media/images/", "glcompress"},
    {"/media/swf/", "ASlimit"},
    {"/media/live/", "max_frame_queue"},
    {"/media/live", "show_settings_dialog"},
    {"/media/virtual/", "pure_internal"},
    {"/media/jitter_bridges/", "open"},
});
// Written back unchanged by the handler's call of the size and virtual
// device handlers.
const std::vector<std::string> rewritten = keys(
    {{"/media/imagesequences/", "shrink"}, {"/media/images/", "shrink"}, {"/media/virtual/", "open"}});
// What OK writes after the `rewritten` keys and before the opening state of each live device;
// after_states follows those.
const std::vector<std::string> before_states = keys({
    {"/dialogMedia/", "posx"},
    {"/dialogMedia/", "posy"},
    {"/media/avi/", "prefer_external"},
    {"/media/ffmpeg/", "preloaded_decoders"},
    {"/media/quicktime/", "prefer_external"},
    {"/media/swf/", "ASlimit"},
    {"/media/imagesequences/", "maxedge"},
    {"/media/images/", "maxedge"},
    {"/media/images/", "glcompress"},
    {"/media/live/", "max_frame_queue"},
    {"/media/live", "show_settings_dialog"},
});
const std::vector<std::string> after_states =
    keys({{"/media/virtual/", "pure_internal"}, {"/media/jitter_bridges/", "open"}});

// Order and duplicates are kept, so comparing a log with the result checks the sequence and the
// number of accesses, not just which keys occur.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fixture that swaps the settings store, the question box, the restart and the modal run for
// recording or scripted ones. A test sets up stored values and device names, lets run() open the
// dialog and work it, then checks the recorded calls and the stored values. The replacements are
// global and point into the fixture, so TearDown has to take them out before the fixture dies.
class MediaSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp here, but TearDown still runs; it repeats this test because
        // frame_ and config_ are then unset.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        config_.emplace();
        old_store_ = qel_set_settings_store(&store_);
        // The list is shared by the whole process, so it is emptied before and after each test; a
        // name left over would add rows and reads to the next one.
        qel_mediamanager::live_device_names().clear();
        qel_dialogmedia::set_restart_hook([this](wxWindow* main) { restarts.push_back(main); });
        // `answer` is read when the question comes up, not when the function is installed, so a
        // test can change it in the middle of a run.
        qel_set_question_function([this](const std::string& message, const std::string&, long) {
            questions.push_back(message);
            return answer;
        });
        frame_ = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 100), wxSize(400, 300));
    }
    void TearDown() override
    {
        if (!qel_test_toolkit_ready())
            return;
        qel_mediamanager::live_device_names().clear();
        qel_set_modal_runner(nullptr);
        // store_ is a member of the fixture, so the former store must be back in place before it
        // is destroyed.
        qel_set_settings_store(old_store_);
        qel_set_question_function(nullptr);
        qel_dialogmedia::set_restart_hook(nullptr);
        frame_->Destroy();
        config_.reset();
        // The reset above gives up only the fixture's own reference. Any others still counted are
        // released here, so that the next test does not start with this one's settings.
        while (qel_configstore::use_count() > 0)
            qel_configstore::release();
    }
    qel_configstore& config() { return **config_; }
    // Looks at the attribute itself instead of asking for a value with a default, so a key that
    // was never stored shows up as "(missing)". The text belongs to the element `e` and is copied
    // into the returned string before `e` goes away.
    std::string raw(const std::string& path, const std::string& key)
    {
        const TiXmlElement e = config().get_element(path);
        const char* v = e.Attribute(key.c_str());
        return v ? v : "(missing)";
    }

    // Opens the media dialog; `act` works it; it ends with `code` unless the
    // device list ended it. `device` answers the live device dialog.
    void run(const std::function<void(qel_dialogmedia&)>& act, int code,
             const std::function<int(qel_dialog_livedevice_settings&)>& device = nullptr)
    {
        // Without this flag a dialog that never opened would pass, since the expectations inside
        // `act` would simply not run.
        bool ran = false;
        qel_set_modal_runner([&](wxDialog& d) {
            // Activating a row inside `act` opens the device dialog while the media dialog is
            // still running, and that nested run comes back to this same runner. It must be told
            // apart first, or it would be taken for the media dialog.
            if (auto* live = dynamic_cast<qel_dialog_livedevice_settings*>(&d))
                return device ? device(*live) : int(wxID_CANCEL);
            ran = true;
            auto* m = dynamic_cast<qel_dialogmedia*>(&d);
            EXPECT_NE(m, nullptr);
            if (m && act)
                act(*m);
            // When the device list has ended the dialog, its own return code has to win. In
            // LiveDevices the run is given wxID_CANCEL, yet the restart ends it with OK.
            return m && m->ended_for_restart() ? m->GetReturnCode() : code;
        });
        qel_show_settings_dialog(frame_, "Media");
        EXPECT_TRUE(ran);
    }
    // The cast yields null both for an unknown key and for a control of another type; either way
    // the failure names the path and key.
    template <class T>
    static T* at(qel_dialogmedia& d, const std::string& path, const std::string& key)
    {
        T* c = dynamic_cast<T*>(d.control(path, key));
        EXPECT_NE(c, nullptr) << path << key;
        return c;
    }
    // Setting a wx control's value from code sends no command event, so tests set the value first
    // and then call this to do what a user's click would. The handlers have run by the time it
    // returns.
    static void click(wxWindow* w, wxEventType type, int value)
    {
        wxCommandEvent e(type, w->GetId());
        e.SetEventObject(w);
        e.SetInt(value);
        w->GetEventHandler()->ProcessEvent(e);
    }
    static wxWindow* page_titled(qel_dialogmedia& d, const wxString& title)
    {
        for (size_t i = 0; i < d.notebook()->GetPageCount(); ++i)
            if (d.notebook()->GetPageText(i) == title)
                return d.notebook()->GetPage(i);
        // The null returned after this is accepted by texts_labelled, which then finds nothing.
        ADD_FAILURE() << "no page " << title;
        return nullptr;
    }
    // The texts shown as `label` in `top`, at any depth.
    static std::vector<wxStaticText*> texts_labelled(wxWindow* top, const wxString& label)
    {
        std::vector<wxStaticText*> found;
        if (!top)
            return found;
        for (wxWindow* child : top->GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child); text && text->GetLabel() == label)
                found.push_back(text);
            // Captions may sit in nested panels, so each child is searched as well as compared.
            const std::vector<wxStaticText*> deeper = texts_labelled(child, label);
            found.insert(found.end(), deeper.begin(), deeper.end());
        }
        return found;
    }
    // Returns only after the device dialog opened by the row has been answered, so the row's new
    // texts can be checked straight away.
    static void activate(qel_dialogmedia& d, long row)
    {
        wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, qel_dialogmedia::id_live_list);
        e.m_itemIndex = row;
        d.live_list()->GetEventHandler()->ProcessEvent(e);
    }
    // The columns are name, state, width, height and frame rate, for example "Cam A", "unknown",
    // "320", "240", "-".
    static std::vector<std::string> row(qel_dialogmedia& d, long r)
    {
        std::vector<std::string> out;
        for (int c = 0; c < 5; ++c)
            out.push_back(d.live_list()->GetItemText(r, c).utf8_string());
        return out;
    }

    std::vector<std::string> questions;
    std::vector<wxWindow*> restarts;
    int answer = wxID_NO;
    qel_temp_dir dir_;
    // Must be declared after dir_: it is built from that path, and being destroyed first it leaves
    // the directory before the directory itself goes.
    qel_chdir_scope cwd_{dir_.path()};
    // Optional so that the reference is taken only once a display is known to exist, and can be
    // given up in TearDown before the use count is run down.
    std::optional<qel_configref> config_;
    recording_store store_;
    qel_settings_store* old_store_ = nullptr;
    wxFrame* frame_ = nullptr;
};
}  // namespace

// Cancel on a fresh store leaves every loaded key with its default and
// writes three back once more; OK writes in order with the device states
// among the values.
TEST_F(MediaSettings, FillAndStoreOrders)
{
    qel_mediamanager::live_device_names() = {"Cam A"};
    run(nullptr, wxID_CANCEL);
    // The name "Cam A" becomes the element "cam_a": lower case, with the blank turned into an
    // underscore.
    const std::vector<std::string> device_reads =
        keys({{"/media/live/cam_a/", "opening_state"}, {"/media/live/cam_a/", "size_w"},
              {"/media/live/cam_a/", "size_h"}, {"/media/live/cam_a/", "fps"}});
    EXPECT_EQ(store_.reads, joined({constructor_reads, device_reads, after_list_reads, handler_reads}));
    EXPECT_EQ(store_.writes, rewritten);
    for (const std::string& k : joined({constructor_reads, after_list_reads, handler_reads})) {
        const size_t space = k.find(' ');
        EXPECT_NE(raw(k.substr(0, space), k.substr(space + 1)), "(missing)") << k;
    }
    EXPECT_EQ(raw("/media/avi/", "loadbehaviour"), "2");
    EXPECT_EQ(raw("/media/swf/", "ASlimit"), "10");

    // Only the writes of the second run are to be compared. Of the device's four keys OK writes
    // the opening state alone.
    store_.writes.clear();
    run(nullptr, wxID_OK);
    EXPECT_EQ(store_.writes, joined({rewritten, before_states, keys({{"/media/live/cam_a/", "opening_state"}}),
                                     after_states}));
}

TEST_F(MediaSettings, PagesAndFixedControls)
{
    // Stored beforehand to show that the disabled box still takes its selection from the store,
    // and that OK leaves the value alone.
    config().set_int("/media/swf/", "handler", 1);
    run(
        [&](qel_dialogmedia& d) {
            ASSERT_EQ(d.notebook()->GetPageCount(), 8u);
            for (size_t i = 0; i < d.notebook()->GetPageCount(); ++i)
                EXPECT_NE(d.notebook()->GetPageText(i), "FFMpeg Info");
            EXPECT_EQ(d.GetTitle(), "Media Settings");
            auto* handler = at<wxRadioBox>(d, "/media/swf/", "handler");
            EXPECT_EQ(handler->GetSelection(), 1);
            EXPECT_FALSE(handler->IsEnabled());
            auto* size = at<wxRadioBox>(d, "/media/imagesequences/", "shrink");
            EXPECT_FALSE(size->IsEnabled());
            EXPECT_FALSE(at<wxSpinCtrl>(d, "/media/imagesequences/", "maxedge")->IsEnabled());
            // The edge length's caption is greyed with its spin on the
            // image sequence page only.
            for (const auto& [page, enabled] : {std::pair{"Imagesequence", false}, {"Pictures", true}}) {
                SCOPED_TRACE(page);
                const std::vector<wxStaticText*> captions = texts_labelled(page_titled(d, page), "Maximum Edge Length");
                // Fatal, because the next line indexes the first entry; it leaves only the lambda,
                // and the dialog run still finishes.
                ASSERT_EQ(captions.size(), 1u);
                EXPECT_EQ(captions[0]->IsEnabled(), enabled);
            }
            // The Flash limit is a number of frames the operator reads off.
            EXPECT_TRUE(at<wxSlider>(d, "/media/swf/", "ASlimit")->HasFlag(wxSL_VALUE_LABEL));
            // The device list: five titled columns and no row.
            EXPECT_EQ(d.live_list()->GetColumnCount(), 5);
            EXPECT_EQ(d.live_list()->GetItemCount(), 0);
            wxListItem title;
            // GetColumn fills in only the fields named in the mask, so without this the title
            // would stay empty.
            title.SetMask(wxLIST_MASK_TEXT);
            d.live_list()->GetColumn(4, title);
            EXPECT_EQ(title.GetText(), "Frames per second");
        },
        wxID_OK);
    EXPECT_EQ(raw("/media/swf/", "handler"), "1");
}

// Which controls reach the store while the dialog is open (kept after
// Cancel) and which only on OK.
TEST_F(MediaSettings, ImmediateAgainstOnOkWrites)
{
    struct {
        const char* path;
        const char* key;
        bool at_once;
    } const rows[] = {
        {"/media/avi/", "open", true},        {"/media/quicktime/", "open", true},
        {"/media/swf/", "open", true},        {"/media/imagesequences/", "open", true},
        {"/media/images/", "open", true},     {"/media/live/", "open", true},
        {"/media/live/", "ignoreunknown", true}, {"/media/avi/", "prefer_external", false},
        {"/media/images/", "glcompress", false}, {"/media/virtual/", "pure_internal", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.path) + r.key);
        // Starting from true makes the two cases differ after Cancel: "/media/avi/ open" ends as
        // "0" because the click was stored at once, while "/media/images/ glcompress" is still
        // "1".
        config().set_bool(r.path, r.key, true);
        run(
            [&](qel_dialogmedia& d) {
                auto* box = at<wxCheckBox>(d, r.path, r.key);
                box->SetValue(false);
                click(box, wxEVT_CHECKBOX, 0);
            },
            wxID_CANCEL);
        EXPECT_EQ(raw(r.path, r.key), r.at_once ? "0" : "1");
        // No click event is sent this time, so for the rows that wait for OK the change from "1"
        // to "0" can only come from OK reading the control.
        run([&](qel_dialogmedia& d) { at<wxCheckBox>(d, r.path, r.key)->SetValue(false); }, wxID_OK);
        EXPECT_EQ(raw(r.path, r.key), "0");
    }
    // Spins: the decoders wait for OK, the picture edge is written at once.
    config().set_int("/media/ffmpeg/", "preloaded_decoders", 1);
    // With shrink at 1 the edge field is enabled, as the check inside the run expects.
    config().set_int("/media/images/", "shrink", 1);
    run(
        [&](qel_dialogmedia& d) {
            at<wxSpinCtrl>(d, "/media/ffmpeg/", "preloaded_decoders")->SetValue(2);
            auto* edge = at<wxSpinCtrl>(d, "/media/images/", "maxedge");
            EXPECT_TRUE(edge->IsEnabled());
            edge->SetValue(512);
            wxSpinEvent e(wxEVT_SPINCTRL, edge->GetId());
            edge->GetEventHandler()->ProcessEvent(e);
        },
        wxID_CANCEL);
    EXPECT_EQ(raw("/media/ffmpeg/", "preloaded_decoders"), "1");
    EXPECT_EQ(raw("/media/images/", "maxedge"), "512");
}

TEST_F(MediaSettings, SizeChoiceAndVirtualDeviceFollowAtOnce)
{
    run(
        [&](qel_dialogmedia& d) {
            auto* size = at<wxRadioBox>(d, "/media/images/", "shrink");
            auto* edge = at<wxSpinCtrl>(d, "/media/images/", "maxedge");
            EXPECT_FALSE(edge->IsEnabled());
            size->SetSelection(1);
            click(size, wxEVT_RADIOBOX, 1);
            EXPECT_TRUE(edge->IsEnabled());
            EXPECT_EQ(raw("/media/images/", "shrink"), "1");
            size->SetSelection(0);
            click(size, wxEVT_RADIOBOX, 0);
            EXPECT_FALSE(edge->IsEnabled());

            auto* virt = at<wxCheckBox>(d, "/media/virtual/", "open");
            EXPECT_TRUE(d.capture_width()->IsEnabled());
            virt->SetValue(false);
            click(virt, wxEVT_CHECKBOX, 0);
            EXPECT_FALSE(d.capture_width()->IsEnabled());
            EXPECT_FALSE(d.capture_height()->IsEnabled());
            EXPECT_EQ(raw("/media/virtual/", "open"), "0");
            // Set while the field is greyed and followed by OK; the next opening still shows 320,
            // so the capture width is not kept.
            d.capture_width()->SetValue(640);
        },
        wxID_OK);
    run([&](qel_dialogmedia& d) { EXPECT_EQ(d.capture_width()->GetValue(), 320); }, wxID_CANCEL);
}

TEST_F(MediaSettings, LiveDevices)
{
    // The last two names lead to the same element, "cam_a", so a number set through one row is
    // shown by the other when the dialog is next opened.
    qel_mediamanager::live_device_names() = {"Qelvaroth_01", "Cam A", "cam_a"};
    config().set_string("/media/live/qelvaroth_01/", "opening_state", "unknown");
    config().set_int("/media/live/cam_a/", "fps", 0);
    // The device dialog chooses "known" for the own device: the probe
    // fails. Nothing else changed, so no question.
    auto choose_known = [](qel_dialog_livedevice_settings& dev) {
        dev.state->SetStringSelection("known");
        return int(wxID_OK);
    };
    run(
        [&](qel_dialogmedia& d) {
            // The own device is listed as "known" although "unknown" is stored for it, and a
            // stored rate of 0 is shown as "-".
            EXPECT_EQ(row(d, 0), (std::vector<std::string>{"Qelvaroth_01", "known", "320", "240", "25"}));
            EXPECT_EQ(row(d, 1), (std::vector<std::string>{"Cam A", "unknown", "320", "240", "-"}));
            activate(d, 0);
            EXPECT_EQ(row(d, 0)[1], "fail");
            EXPECT_TRUE(questions.empty());
        },
        wxID_CANCEL, choose_known);

    // OK on a "fail" row without a change: "unknown", no question. Only the
    // rate changed: the question; Yes ends the dialog with OK and restarts.
    int answered = 0;
    run(
        [&](qel_dialogmedia& d) {
            activate(d, 0);
            EXPECT_EQ(row(d, 0)[1], "fail");
            activate(d, 0);
            EXPECT_EQ(row(d, 0)[1], "unknown");
            EXPECT_TRUE(questions.empty());
            answer = wxID_YES;
            activate(d, 1);
            EXPECT_EQ(questions, (std::vector<std::string>{"Restart now?"}));
            EXPECT_TRUE(d.ended_for_restart());
            // "Cam A" and "cam_a" share one element.
            EXPECT_EQ(row(d, 1)[4], "30");
        },
        wxID_CANCEL,
        [&](qel_dialog_livedevice_settings& dev) {
            ++answered;
            if (answered == 1)
                return choose_known(dev);
            if (answered == 3) {
                EXPECT_EQ(dev.name->GetLabel(), "Cam A");
                dev.rate->SetValue(30);
            }
            return int(wxID_OK);
        });
    // Exactly one restart, given the main window the dialog was opened from.
    EXPECT_EQ(restarts, (std::vector<wxWindow*>{frame_}));
    EXPECT_EQ(raw("/media/live/cam_a/", "fps"), "30");
    EXPECT_EQ(raw("/media/live/qelvaroth_01/", "opening_state"), "unknown");
    // The position is written only on OK, so its presence shows that the restart ended the dialog
    // with OK and not with the wxID_CANCEL passed to run().
    EXPECT_NE(raw("/dialogMedia/", "posx"), "(missing)");

    // Cancelling the media dialog keeps the device dialog's numbers, not its
    // state.
    config().set_string("/media/live/cam_a/", "opening_state", "unknown");
    // With No the media dialog is not ended for a restart, so the wxID_CANCEL given to run() takes
    // effect.
    answer = wxID_NO;
    run([&](qel_dialogmedia& d) { activate(d, 2); }, wxID_CANCEL,
        [](qel_dialog_livedevice_settings& dev) {
            dev.state->SetStringSelection("unknown");
            dev.width->SetValue(800);
            return int(wxID_OK);
        });
    EXPECT_EQ(raw("/media/live/cam_a/", "size_w"), "800");
    EXPECT_EQ(raw("/media/live/cam_a/", "opening_state"), "unknown");
    // The width of 800 was entered through row 2 and the rate of 30 in the run before; row 1 shows
    // both because it reads the same element.
    run([&](qel_dialogmedia& d) { EXPECT_EQ(row(d, 1), (std::vector<std::string>{"Cam A", "unknown", "800", "240", "30"})); },
        wxID_CANCEL);
}

// The device dialog: "fail" cannot be chosen.
TEST_F(MediaSettings, DeviceDialogRefusesFail)
{
    qel_dialog_livedevice_settings dev(frame_, wxID_ANY, "ignored");
    EXPECT_EQ(dev.GetTitle(), "Live Devices");
    EXPECT_EQ(dev.state->GetSelection(), 0);
    dev.state->SetStringSelection("fail");
    // Selecting by text sends no event, so the choice event is sent by hand to make the dialog put
    // the selection back to "unknown".
    wxCommandEvent e(wxEVT_CHOICE, dev.state->GetId());
    dev.state->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ(dev.state->GetStringSelection(), "unknown");
}

// Without a hook, Yes to "Restart now?" hands the main window a close
// request it may refuse, once the dialog's run is over.
TEST_F(MediaSettings, RestartAsksTheMainWindowToClose)
{
    // SetUp's recording hook would otherwise take the restart and no close request would be made.
    qel_dialogmedia::set_restart_hook(nullptr);
    qel_mediamanager::live_device_names() = {"Cam A"};
    int closes = 0;
    bool could_veto = false;
    frame_->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        ++closes;
        could_veto = e.CanVeto();
        // Refusing the close keeps the frame alive for the checks below and for TearDown, which
        // destroys it.
        e.Veto();
    });
    answer = wxID_YES;
    run([&](qel_dialogmedia& d) { activate(d, 0); }, wxID_CANCEL, [](qel_dialog_livedevice_settings& dev) {
        dev.rate->SetValue(50);
        return int(wxID_OK);
    });
    // The request is queued rather than sent during the dialog's run, so nothing has arrived yet.
    EXPECT_EQ(closes, 0);
    // The OK the device list ended with stored the states.
    EXPECT_EQ(raw("/media/live/cam_a/", "opening_state"), "unknown");
    // No main loop runs in the test, so the queued request is delivered here.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(could_veto);
}
