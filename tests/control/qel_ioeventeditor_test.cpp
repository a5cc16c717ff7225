// The IO event map editor page on the real toolkit (under Xvfb), inside a
// frame of the test's own: device choice, lines, learn, apply, the commit
// question (scripted), moves, files and the HTML export.
#include "control/qel_ioeventeditor.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "core/qel_error.h"
#include "qel_io_fixture.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {
using rows_t = std::vector<std::pair<std::string, std::string>>;

// A MIDI device on one scripted input "X" whose file dialog answers with a
// path the test gives (empty: cancelled).
class scripted_midi : public qel_iomidi {
public:
    // The ports move into the base class, so a test that scripts them later needs a raw pointer
    // taken beforehand.
    explicit scripted_midi(std::unique_ptr<qel_midi_ports> ports) : qel_iomidi(std::move(ports)) {}
    // Stands in for the file dialog without opening a window. Both flags are ignored, and an empty
    // next_file returns false and leaves the device's current file as it was.
    bool choose_file(bool, bool) override
    {
        ++file_dialogs;
        if (next_file.empty())
            return false;
        // The return value says only that a file was chosen. The path itself reaches the device
        // through its current file, so it has to be set before returning true.
        set_current_file(next_file);
        return true;
    }
    std::string next_file;
    int file_dialogs = 0;
};

// Builds a line with just the fields the tests compare; time_ms and delta keep the defaults of
// iomapline.
iomapline line_of(int a, int b, const std::string& receiver, int type = 1)
{
    iomapline l;
    l.keyA = a;
    l.keyB = b;
    l.receiver = receiver;
    l.type = type;
    return l;
}

// Packs lines, in order, into the element that set_mapping takes. InsertEndChild stores a copy, so
// the temporary from iomapline_element may die at once.
TiXmlElement map_of(const std::vector<iomapline>& lines)
{
    TiXmlElement e("config0");
    for (const iomapline& l : lines)
        e.InsertEndChild(iomapline_element(l));
    return e;
}

// Reads the map back from the device and not from the editor, which lets a test tell committed
// edits from those that are only shown.
std::vector<iomapline> stored_lines(qel_iobase& device)
{
    std::vector<iomapline> out;
    // Kept as a local copy so that the child pointers walked below stay valid for the whole loop.
    const TiXmlElement e = device.get_mapping_xml();
    for (const TiXmlElement* l = e.FirstChildElement("iomapline"); l; l = l->NextSiblingElement())
        out.push_back(read_iomapline(*l));
    return out;
}

// Flattens lines into one text so that a failed comparison prints readably. For example, the
// opacity line gives "0/7 /qel/render/opacity t1; ". Time and delta are left out, so differences
// there go unnoticed.
std::string keys_and_receivers(const std::vector<iomapline>& lines)
{
    std::ostringstream os;
    for (const iomapline& l : lines)
        os << l.keyA << "/" << l.keyB << " " << l.receiver << " t" << l.type << "; ";
    return os.str();
}

// Binary mode keeps line ends as written, for exact comparison. A file that cannot be opened gives
// an empty string, so a check that some text is absent proves nothing unless another check finds
// text that must be there.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

struct asked {
    std::string caption, message;
};

class EventEditor : public io_fixture {
protected:
    // Replaces the global devices with one MIDI device and builds an empty page; the editor itself
    // is created by open(), after the test has prepared its maps and settings.
    void SetUp() override
    {
        // Skipping returns before saved_ is filled and the frame is built. TearDown still runs
        // then, which is why it tests both.
        if (!qel_test_toolkit_ready())
            GTEST_SKIP() << "no display";
        // The values follow the field order of saved_; a field added or moved there must be
        // matched here, as must the restoring in TearDown.
        saved_ = {true, g_iodmx, g_iomidi, g_iokeyboard, g_iotimer, g_iotuio};
        // With the other globals null, MIDI is the only device the page can find. A test that
        // needs another one sets the global itself and clears it again.
        g_iodmx = nullptr;
        g_iokeyboard = nullptr;
        g_iotimer = nullptr;
        g_iotuio = nullptr;
        auto p = std::make_unique<scripted_midi_ports>();
        p->devices = {{true, "X", true, false}};
        // Taken before the move below empties p; it stays valid as long as the device lives.
        ports = p.get();
        // Written before the device is constructed, so the input is already listed as active
        // whenever the device looks.
        config->set_string_array("/io/midi/devices/", "active_midi_devices", {"X"});
        midi = std::make_unique<scripted_midi>(std::move(p));
        // The global only borrows the device; the fixture's unique_ptr owns it.
        g_iomidi = midi.get();
        // A top-level window has no parent to delete it, so TearDown has to call Destroy. The page
        // belongs to the frame and goes with it.
        frame = new wxFrame(nullptr, wxID_ANY, "editor test", wxDefaultPosition, wxSize(1000, 750));
        page = new wxPanel(frame);
    }
    void TearDown() override
    {
        // The editor goes first because it works on the page's controls and on the device, both of
        // which are taken down after it.
        editor.reset();
        if (frame)
            frame->Destroy();
        midi.reset();
        // Without this test a skipped SetUp would write the unset pointers of saved_ into the
        // globals.
        if (saved_.taken) {
            g_iodmx = saved_.dmx;
            g_iomidi = saved_.midi;
            g_iokeyboard = saved_.keyboard;
            g_iotimer = saved_.timer;
            g_iotuio = saved_.tuio;
        }
    }
    // The page with every question answered `answer` and recorded.
    qel_ioevent_editor& open()
    {
        // The old editor must be gone before its controls are destroyed. Calling open() again thus
        // gives a fresh page that starts from the device's map and the remembered settings.
        editor.reset();
        // The editor fills the page with controls, so a second one would otherwise add its set to
        // the first.
        page->DestroyChildren();
        editor = std::make_unique<qel_ioevent_editor>(page);
        // Reads answer when the question comes, not when the page opens, so a test can change it
        // between two steps. The style argument is not recorded.
        editor->ask = [this](const std::string& caption, const std::string& message, long) {
            questions.push_back({caption, message});
            return answer;
        };
        // Also read at the time of the click; an empty path counts as a cancelled dialog.
        editor->choose_html_path = [this] { return html_path; };
        return *editor;
    }

    // Hands the event straight to the button's handler, so its effects are complete on return.
    // This does not check whether the button is enabled: a disabled one would react too.
    void click(wxButton* b)
    {
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(e);
    }
    // SetSelection sends no event of its own, so the choice is set first and the event the toolkit
    // would send for a user's pick follows, carrying the entry.
    void choose_device(int entry)
    {
        editor->device_choice->SetSelection(entry);
        wxCommandEvent e(wxEVT_CHOICE, editor->device_choice->GetId());
        e.SetEventObject(editor->device_choice);
        e.SetInt(entry);
        editor->device_choice->GetEventHandler()->ProcessEvent(e);
    }
    void choose_type(const std::string& text)
    {
        wxComboBox* c = editor->type_combo;
        // The search is case-sensitive, so the text must match a list entry exactly. The selection
        // is in place before the event, as it would be after a user's pick.
        c->SetSelection(c->FindString(text, true));
        wxCommandEvent e(wxEVT_COMBOBOX, c->GetId());
        e.SetEventObject(c);
        c->GetEventHandler()->ProcessEvent(e);
    }
    // Sets the list's own state and also sends the event by hand, so the editor is told even when
    // the row was selected already and its state does not change.
    void select(int row)
    {
        wxListCtrl* list = editor->line_list;
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxListEvent e(wxEVT_LIST_ITEM_SELECTED, list->GetId());
        e.m_itemIndex = row;
        e.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(e);
    }
    // Returns the first two columns as displayed, the event text and the receiver. Compare with
    // get_lines(), which holds the edited lines, and stored_lines(), which holds the device's.
    rows_t rows() const
    {
        rows_t out;
        wxListCtrl* list = editor->line_list;
        for (long r = 0; r < list->GetItemCount(); ++r)
            out.emplace_back(list->GetItemText(r, 0).utf8_string(), list->GetItemText(r, 1).utf8_string());
        return out;
    }
    // A control change on channel 1 (0 in the key), through the input.
    void move_controller(int controller, int value)
    {
        // Status 0xB0 is a control change on the first channel, so move_controller(64, 100)
        // arrives as the key pair 0/64 with value 100.
        ports->play(0, {{midi_message(0xB0, controller, value)}});
        // Without the wait, process() could run before the input has been read and would have
        // nothing to dispatch. A failure here leaves only this helper; the test body goes on.
        ASSERT_TRUE(ports->wait_until_read());
        midi->process();
    }
    std::string label(wxButton* b) const { return b->GetLabel().utf8_string(); }
    // The default is -1 because 0 is already a valid entry, "DMX".
    int lastopen() { return config->get_int("/io/dialogsettings/", "lastopen", -1); }

    scripted_midi_ports* ports = nullptr;  // owned by the device
    std::unique_ptr<scripted_midi> midi;
    wxFrame* frame = nullptr;
    wxPanel* page = nullptr;
    std::unique_ptr<qel_ioevent_editor> editor;
    std::vector<asked> questions;
    int answer = wxID_YES;
    std::string html_path;

private:
    // Only taken has an initial value; the pointers are unset until SetUp assigns the whole struct
    // and must not be read before that.
    struct {
        bool taken = false;
        qel_iobase* dmx;
        qel_iomidi* midi;
        qel_iokeyboard* keyboard;
        qel_iotimer* timer;
        qel_iotuio* tuio;
    } saved_;
};

// Three lines with consecutive second keys and different receivers, so a wrong order or a wrong
// row shows up in both columns.
const iomapline opacity = line_of(0, 7, "/qel/render/opacity");
const iomapline scale = line_of(0, 8, "/qel/render/scale");
const iomapline rotation = line_of(0, 9, "/qel/render/rotation");
}

// --- Devices ---------------------------------------------------------------------

TEST_F(EventEditor, DmxEditsTheDmxDeviceAndIsRefusedWhileThereIsNone)
{
    midi->set_mapping(map_of({opacity}));
    open();  // "lastopen" 0 is "DMX", which does not exist: MIDI opens
    EXPECT_EQ(editor->get_device(), midi.get());
    EXPECT_EQ(rows(), (rows_t{{"0/7", "/qel/render/opacity"}}));
    EXPECT_EQ(lastopen(), qel_ioevent_editor::entry_midi);

    // A refused entry must change nothing but the note: the device, the rows, the selected entry
    // and the remembered entry all stay with MIDI.
    for (int entry : {qel_ioevent_editor::entry_dmx, qel_ioevent_editor::entry_wii}) {
        SCOPED_TRACE(entry);
        choose_device(entry);
        EXPECT_EQ(editor->get_device(), midi.get());
        EXPECT_EQ(rows(), (rows_t{{"0/7", "/qel/render/opacity"}}));
        EXPECT_EQ(editor->device_choice->GetSelection(), qel_ioevent_editor::entry_midi);
        EXPECT_TRUE(editor->device_note->IsShown());
        EXPECT_NE(editor->device_note->GetLabel().Find(entry == 0 ? "DMX" : "Wii"), wxNOT_FOUND);
        EXPECT_EQ(lastopen(), qel_ioevent_editor::entry_midi);
    }

    // Once the device exists, "DMX" shows and commits its own map.
    numeric_device dmx("dmxmappings");
    // A different line from the MIDI one, so the rows tell which device's map is on show.
    dmx.set_mapping(map_of({scale}));
    g_iodmx = &dmx;
    // The device was registered after the page opened, so the editor has to look up the global at
    // each choice and not once at the start.
    choose_device(qel_ioevent_editor::entry_dmx);
    EXPECT_FALSE(editor->device_note->IsShown());
    EXPECT_EQ(editor->get_device(), &dmx);
    EXPECT_EQ(rows(), (rows_t{{"0/8", "/qel/render/scale"}}));
    EXPECT_EQ(lastopen(), qel_ioevent_editor::entry_dmx);
    // Adding a line gives ask_commit something to ask about. With the default answer Yes the DMX
    // map grows from one line to two, while the MIDI map keeps its single line.
    click(editor->add_button);
    editor->ask_commit();
    EXPECT_EQ(stored_lines(dmx).size(), 2u);
    EXPECT_EQ(keys_and_receivers(stored_lines(*midi)), keys_and_receivers({opacity}));

    // Reopened, the remembered "DMX" opens on the DMX device.
    open();
    EXPECT_EQ(editor->get_device(), &dmx);
    // The device is a local of this test. The editor must let go of it and the global must be
    // cleared before it dies, since TearDown runs only after the test body.
    editor.reset();
    g_iodmx = nullptr;
}

TEST_F(EventEditor, ReopensOnTheRememberedRowAndOffersTheDevicesKeys)
{
    midi->set_mapping(map_of({opacity, scale, rotation}));
    config->set_int("/io/dialogsettings/", "lastselected", 1);
    open();
    // Rows count from 0, so 1 is the scale line, and its values must fill the receiver, the event
    // field and the learn button.
    EXPECT_EQ(editor->get_selected_line(), 1);
    EXPECT_EQ(editor->receiver_combo->GetValue(), "/qel/render/scale");
    EXPECT_EQ(editor->event_field->GetValue(), "0/8");
    EXPECT_EQ(label(editor->learn_button), "0/8");

    // A remembered row past the end selects the last.
    config->set_int("/io/dialogsettings/", "lastselected", 7);
    open();
    // Three lines end at row 2, so the remembered 7 is brought down to it.
    EXPECT_EQ(editor->get_selected_line(), 2);

    qel_iokeyboard keyboard;
    g_iokeyboard = &keyboard;
    choose_device(qel_ioevent_editor::entry_keyboard);
    EXPECT_EQ(editor->suggestion_choice->GetCount(), keyboard.get_key_names().size());
    editor->suggestion_choice->SetSelection(3);
    wxCommandEvent e(wxEVT_CHOICE, editor->suggestion_choice->GetId());
    editor->suggestion_choice->GetEventHandler()->ProcessEvent(e);
    // The suggestions must stand in the order of get_key_names(), because the entry's index is
    // used here to find the expected name.
    EXPECT_EQ(editor->event_field->GetValue().utf8_string(), keyboard.get_key_names()[3]);
    // Same order as for any device local to a test: first the editor, then the global, then the
    // device itself at the end of the body.
    editor.reset();
    g_iokeyboard = nullptr;
}

// --- Editing a line -----------------------------------------------------------------

TEST_F(EventEditor, AddShowsANewLineAndTheTypeGatesTimeAndValue)
{
    open();
    ASSERT_EQ(editor->get_device(), midi.get());
    click(editor->add_button);
    // A new line starts with no keys, shown as "--/--", the placeholder receiver and type 1, "pass
    // value", which uses neither time nor value.
    EXPECT_EQ(rows(), (rows_t{{"--/--", "[no receiver]"}}));
    EXPECT_EQ(editor->get_selected_line(), 0);
    EXPECT_EQ(editor->type_combo->GetValue(), "pass value");
    EXPECT_FALSE(editor->time_combo->IsEnabled());
    EXPECT_FALSE(editor->value_combo->IsEnabled());
    EXPECT_TRUE(editor->is_modified());

    // Enabled and disabled types alternate, starting from the disabled state of a new line, so
    // each step has to flip both fields and a missed update cannot pass.
    const std::pair<const char*, bool> types[] = {
        {"go to", true},          {"pass opposite value", false}, {"go for and bounce", true},
        {"do nothing", false},    {"randomly move", true},        {"pass value", false},
    };
    for (const auto& [type, tweened] : types) {
        SCOPED_TRACE(type);
        choose_type(type);
        EXPECT_EQ(editor->time_combo->IsEnabled(), tweened);
        EXPECT_EQ(editor->value_combo->IsEnabled(), tweened);
    }
}

TEST_F(EventEditor, LearnShowsTheNextMidiEventAndApplyBindsIt)
{
    open();
    click(editor->add_button);
    click(editor->learn_button);
    // While the editor waits, the button's label is the prompt, and both the button and the event
    // field are locked so that typing cannot compete with the incoming event.
    EXPECT_EQ(label(editor->learn_button), "now generate event");
    EXPECT_FALSE(editor->learn_button->IsEnabled());
    EXPECT_FALSE(editor->event_field->IsEnabled());

    move_controller(64, 100);
    EXPECT_EQ(label(editor->learn_button), "0/64");
    EXPECT_EQ(editor->event_field->GetValue(), "0/64");
    EXPECT_TRUE(editor->learn_button->IsEnabled());
    EXPECT_TRUE(editor->event_field->IsEnabled());
    // Shown only: the line keeps its keys until "Apply".
    EXPECT_EQ(editor->get_lines()[0].keyA, io_no_key);

    // Later events leave the learned text alone.
    move_controller(65, 100);
    // A learn request ends with the first event; controller 65 finds nobody waiting.
    EXPECT_EQ(editor->event_field->GetValue(), "0/64");

    editor->receiver_combo->SetValue("/qel/render/opacity");
    // Apply parses the event text: "0/64" becomes keyA 0 and keyB 64, and only then does the list
    // row change.
    click(editor->apply_button);
    const iomapline& l = editor->get_lines()[0];
    EXPECT_EQ(l.keyA, 0);
    EXPECT_EQ(l.keyB, 64);
    EXPECT_EQ(l.receiver, "/qel/render/opacity");
    EXPECT_EQ(rows(), (rows_t{{"0/64", "/qel/render/opacity"}}));
    EXPECT_TRUE(stored_lines(*midi).empty());  // not committed yet
}

TEST_F(EventEditor, ALearnRequestLeftBehindFillsNothing)
{
    qel_iokeyboard keyboard;
    g_iokeyboard = &keyboard;
    open();
    click(editor->add_button);
    click(editor->learn_button);
    // The learn request is still pending on the MIDI device when the page turns to the keyboard.
    // The added line counts as an edit, so this also asks and, by default, commits.
    choose_device(qel_ioevent_editor::entry_keyboard);
    move_controller(64, 100);
    // The keyboard has no lines here, so the button and the field show their empty state; a learn
    // result that slipped through would read "0/64".
    EXPECT_EQ(label(editor->learn_button), "--/--");
    EXPECT_EQ(editor->event_field->GetValue(), "");

    // Nor once the page is gone (its window ids may be handed out again).
    choose_device(qel_ioevent_editor::entry_midi);
    click(editor->learn_button);
    // Noted while the field still exists, to give the same id to an unrelated control below.
    const int id = editor->event_field->GetId();
    editor.reset();
    page->DestroyChildren();
    // If the pending request looked up its target by window id, the text would land in this
    // control. Being a local, it is destroyed and leaves the page before TearDown destroys the
    // frame.
    wxTextCtrl stranger(page, id, "mine");
    move_controller(64, 100);
    EXPECT_EQ(stranger.GetValue(), "mine");
    g_iokeyboard = nullptr;
}

TEST_F(EventEditor, ApplyReadsTheTypedTexts)
{
    struct typed {
        const char* event;
        const char* type;
        const char* time;
        const char* value;
        int keyA, keyB, stored_type;
        double time_ms, delta;
    };
    // Readable type names give their table index: "go to" is 3 and "randomly move" is 8. Numbers
    // must be readable as a whole, so "1.0x" gives 0 and not 1, and "3" without a slash gives no
    // keys at all.
    const typed cases[] = {
        {"3/9", "go to", "250", "0.5", 3, 9, 3, 250, 0.5},
        {"12/1", "randomly move", "1e3", "-0.1", 12, 1, 8, 1000, -0.1},
        // Unreadable texts: no keys, zero numbers, the line's type kept.
        {"x/y", "fly away", "soon", "1.0x", io_no_key, io_no_key, 4, 0, 0},
        {"3", "", "", "", io_no_key, io_no_key, 4, 0, 0},
    };
    // Type 4 differs from the default 1, so a type that was kept can be told from one that was
    // reset.
    midi->set_mapping(map_of({line_of(1, 1, "/qel/set", 4)}));
    for (const typed& c : cases) {
        SCOPED_TRACE(c.event);
        // Reopening drops the previous case's applied but uncommitted edit, so each case starts
        // from the same stored line.
        open();
        // ChangeValue sets the text without sending a text event, so only the Apply click makes
        // the editor read it.
        editor->event_field->ChangeValue(c.event);
        editor->type_combo->SetValue(c.type);
        editor->time_combo->SetValue(c.time);
        editor->value_combo->SetValue(c.value);
        click(editor->apply_button);
        const iomapline& l = editor->get_lines()[0];
        EXPECT_EQ(l.keyA, c.keyA);
        EXPECT_EQ(l.keyB, c.keyB);
        EXPECT_EQ(l.type, c.stored_type);
        EXPECT_DOUBLE_EQ(l.time_ms, c.time_ms);
        EXPECT_DOUBLE_EQ(l.delta, c.delta);
        // The list shows the event text as typed, even when it could not be read: "x/y" stays
        // visible although the line has no keys.
        EXPECT_EQ(rows()[0].first, c.event);
    }
}

TEST_F(EventEditor, TypesOutsideTheTableLoadClamped)
{
    TiXmlElement stored("config0");
    // Types run from 0 to 8: "12" comes down to 8 and "-3" goes up to 0. The null entry leaves the
    // attribute out, which gives 1. This is raw XML because an iomapline always has a type and
    // cannot express a missing one.
    for (const char* type : std::initializer_list<const char*>{"12", "-3", nullptr}) {
        TiXmlElement l("iomapline");
        l.SetAttribute("keyA", 0);
        l.SetAttribute("keyB", 1);
        l.SetAttribute("receiver", "/qel/set");
        if (type)
            l.SetAttribute("type", type);
        stored.InsertEndChild(l);
    }
    config->set_element_children("/midimappings/config0/", stored);
    open();
    ASSERT_EQ(editor->get_lines().size(), 3u);
    EXPECT_EQ(editor->get_lines()[0].type, 8);
    EXPECT_EQ(editor->get_lines()[1].type, 0);
    EXPECT_EQ(editor->get_lines()[2].type, 1);
    // Row 0 is selected on opening, and its clamped type 8 must also find its name in the combo
    // box.
    EXPECT_EQ(editor->type_combo->GetValue(), "randomly move");
    // Correcting a value on load is not an edit, so leaving the page would not ask about it.
    EXPECT_FALSE(editor->is_modified());
}

// --- The list's buttons --------------------------------------------------------------

TEST_F(EventEditor, MovesPastTheEndsDoNothingAndOthersSwap)
{
    midi->set_mapping(map_of({opacity, scale, rotation}));
    open();
    select(0);
    click(editor->up_button);
    select(2);
    click(editor->down_button);
    EXPECT_EQ(keys_and_receivers(editor->get_lines()), keys_and_receivers({opacity, scale, rotation}));
    EXPECT_FALSE(editor->is_modified());
    editor->ask_commit();
    // A move that changes nothing must not set the modified mark, otherwise the commit question
    // would appear here.
    EXPECT_TRUE(questions.empty());

    // Row 2 is still selected, so rotation changes places with scale. The selection follows the
    // moved line to row 1, so repeated clicks keep moving the same line.
    click(editor->up_button);
    EXPECT_EQ(keys_and_receivers(editor->get_lines()), keys_and_receivers({opacity, rotation, scale}));
    EXPECT_EQ(rows()[1], (std::pair<std::string, std::string>{"0/9", "/qel/render/rotation"}));
    EXPECT_EQ(editor->get_selected_line(), 1);
    EXPECT_TRUE(editor->is_modified());
}

TEST_F(EventEditor, DeleteSelectsTheNextOrLastLine)
{
    midi->set_mapping(map_of({opacity, scale, rotation}));
    open();
    select(2);
    click(editor->delete_button);
    EXPECT_EQ(rows(), (rows_t{{"0/7", "/qel/render/opacity"}, {"0/8", "/qel/render/scale"}}));
    // The deleted row was the last, so the selection steps back to the new last row.
    EXPECT_EQ(editor->get_selected_line(), 1);

    select(0);
    click(editor->delete_button);
    EXPECT_EQ(rows(), (rows_t{{"0/8", "/qel/render/scale"}}));
    // Deleting row 0 moves the next line up into it, and the selection stays at 0.
    EXPECT_EQ(editor->get_selected_line(), 0);

    click(editor->delete_button);
    EXPECT_TRUE(rows().empty());
    // With no lines left, both the editor's index and the list's own selection must be empty.
    EXPECT_EQ(editor->get_selected_line(), -1);
    EXPECT_EQ(editor->line_list->GetSelectedItemCount(), 0);
    click(editor->delete_button);  // nothing selected: nothing happens
    EXPECT_TRUE(editor->get_lines().empty());
}

// --- Committing -------------------------------------------------------------------------

TEST_F(EventEditor, YesCommitsAndAsksAgainNoKeepsTheDevicesMap)
{
    midi->set_mapping(map_of({opacity}));
    open();
    editor->ask_commit();
    EXPECT_TRUE(questions.empty()) << "nothing edited, nothing asked";

    click(editor->add_button);
    answer = wxID_YES;
    // The result is true for Yes and, further down, for No as well; what differs is whether the
    // device's map changes.
    EXPECT_TRUE(editor->ask_commit());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, "Use Event Map Changes?");
    EXPECT_EQ(questions[0].caption, "IO Event Map Changed");
    EXPECT_EQ(keys_and_receivers(stored_lines(*midi)),
              keys_and_receivers({opacity, line_of(io_no_key, io_no_key, "[no receiver]")}));
    // The device's key lookup must follow the commit too, not just the XML it returns. The new
    // line is filed under the pair of empty keys.
    EXPECT_TRUE(midi->has_lines(io_no_key, io_no_key));
    editor->ask_commit();
    EXPECT_EQ(questions.size(), 2u) << "Yes leaves the edits marked";

    select(0);
    click(editor->delete_button);
    answer = wxID_NO;
    EXPECT_TRUE(editor->ask_commit());
    EXPECT_EQ(questions.size(), 3u);
    // The device still holds both lines, opacity and the added one, while the page has one left.
    EXPECT_EQ(stored_lines(*midi).size(), 2u);
    EXPECT_TRUE(midi->has_lines(0, 7));
    EXPECT_EQ(rows().size(), 1u) << "the refused edits stay shown";
    editor->ask_commit();
    EXPECT_EQ(questions.size(), 3u) << "No clears the mark";

    // Choosing another device asks first.
    click(editor->add_button);
    qel_iokeyboard keyboard;
    g_iokeyboard = &keyboard;
    choose_device(qel_ioevent_editor::entry_keyboard);
    // The answer is still No: the added line is dropped, yet the switch to the keyboard goes
    // ahead.
    EXPECT_EQ(questions.size(), 4u);
    EXPECT_EQ(editor->get_device(), &keyboard);
    editor.reset();
    g_iokeyboard = nullptr;
}

TEST_F(EventEditor, SaveAndLoadAskFirst)
{
    midi->set_mapping(map_of({opacity}));
    const std::string saved = dir_.path().string() + "/saved.midimappings";
    const std::string other = dir_.path().string() + "/other.midimappings";
    {
        // The enclosing block closes the stream, so the file is complete on disk before the editor
        // loads it.
        std::ofstream f(other);
        f << "<?xml version=\"1.0\" ?><config0>"
             "<iomapline keyA=\"2\" keyB=\"3\" receiver=\"/qel/render/scale\" delta=\"0\" time=\"0\" type=\"1\" />"
             "</config0>";
    }
    open();
    click(editor->add_button);
    answer = wxID_NO;
    midi->next_file = saved;
    click(editor->save_button);
    // Save asks first and then writes the device's map, not the shown lines, so answering No
    // leaves the added line out of the file.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(read_file(saved).find("[no receiver]"), std::string::npos) << "a refused edit is not saved";
    // This check also proves that the file was written; the one before it would pass on a missing
    // file.
    EXPECT_NE(read_file(saved).find("/qel/render/opacity"), std::string::npos);

    // Load drops the edits, but only after their question.
    click(editor->add_button);
    midi->next_file.clear();
    click(editor->load_button);
    // The question comes before the file dialog. Although the dialog is then cancelled, the edits
    // are gone and the page shows the device's map again.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(keys_and_receivers(editor->get_lines()), keys_and_receivers({opacity}));
    EXPECT_FALSE(editor->is_modified());

    click(editor->add_button);
    answer = wxID_YES;
    midi->next_file = other;
    click(editor->load_button);
    EXPECT_EQ(questions.size(), 3u);
    // Yes commits the added line first, and the loaded file then replaces the whole map, so only
    // its line remains. Unlike a plain Yes, loading clears the modified mark.
    EXPECT_EQ(rows(), (rows_t{{"2/3", "/qel/render/scale"}}));
    EXPECT_TRUE(midi->has_lines(2, 3));
    EXPECT_FALSE(editor->is_modified());
}

// An entry without a device ("Wii", or "DMX" with no DMX interface open)
// leaves the choice on the map still shown; a note names the entry chosen
// and that map, on a row of its own between the choice and the list, and
// goes once a device is chosen. With the page's keyboard map shown, the
// list's row under a click meant for "Keyboard" in the list is "Wii".
TEST_F(EventEditor, AnEntryWithoutADeviceIsNamedBelowTheChoiceWithTheMapStillShown)
{
    qel_iokeyboard keyboard;
    g_iokeyboard = &keyboard;
    open();
    // The test compares positions, so the page needs a real size and a finished layout before
    // anything is measured.
    page->SetSize(1000, 750);
    page->Layout();
    // The rectangles are in parent coordinates, so the comparison holds only while the three
    // controls share one parent.
    const auto below_the_choice = [&] {
        const wxRect choice = editor->device_choice->GetRect();
        const wxRect note = editor->device_note->GetRect();
        const wxRect list = editor->line_list->GetRect();
        return note.GetTop() > choice.GetBottom() && note.GetBottom() < list.GetTop() && !note.Intersects(choice);
    };
    struct note_case {
        int edited;  // the entry whose map is shown
        int chosen;
        const char* note;
    };
    const note_case cases[] = {
        {qel_ioevent_editor::entry_keyboard, qel_ioevent_editor::entry_wii,
         "No Wii device is open; the Keyboard map stays shown."},
        {qel_ioevent_editor::entry_midi, qel_ioevent_editor::entry_wii,
         "No Wii device is open; the Midi map stays shown."},
        {qel_ioevent_editor::entry_keyboard, qel_ioevent_editor::entry_dmx,
         "No DMX device is open; the Keyboard map stays shown."},
    };
    for (const note_case& c : cases) {
        SCOPED_TRACE(c.note);
        // Choosing an existing device also clears the note of the previous round, which the next
        // check relies on.
        choose_device(c.edited);
        ASSERT_FALSE(editor->device_note->IsShown());
        choose_device(c.chosen);
        // The choice returns to the entry whose map is shown, so that the selected name and the
        // list never disagree.
        EXPECT_EQ(editor->device_choice->GetSelection(), c.edited);
        EXPECT_TRUE(editor->device_note->IsShown());
        EXPECT_EQ(editor->device_note->GetLabel().utf8_string(), c.note);
        EXPECT_TRUE(below_the_choice()) << "choice " << editor->device_choice->GetRect().y << "+"
                                        << editor->device_choice->GetRect().height << ", note "
                                        << editor->device_note->GetRect().y << ", list "
                                        << editor->line_list->GetRect().y;
    }
    // A device chosen: the note goes and the list takes its row back.
    const int list_top = editor->line_list->GetRect().GetTop();
    choose_device(qel_ioevent_editor::entry_keyboard);
    EXPECT_FALSE(editor->device_note->IsShown());
    EXPECT_LT(editor->line_list->GetRect().GetTop(), list_top);
    editor.reset();
    g_iokeyboard = nullptr;
}

// --- Without a device ------------------------------------------------------------------

TEST_F(EventEditor, WithoutADeviceEveryEditIsRefused)
{
    // With this the page finds no device at all. The fixture still owns the MIDI device, and
    // TearDown puts the old global back.
    g_iomidi = nullptr;
    open();
    EXPECT_EQ(editor->get_device(), nullptr);
    EXPECT_TRUE(editor->device_note->IsShown());
    // The number is how many times a click must log the message: six buttons report once, while
    // learn and the two moves stay silent.
    const std::pair<wxButton*, size_t> buttons[] = {
        {editor->add_button, 1},  {editor->delete_button, 1}, {editor->apply_button, 1},
        {editor->load_button, 1}, {editor->save_button, 1},   {editor->html_button, 1},
        {editor->learn_button, 0}, {editor->up_button, 0},    {editor->down_button, 0},
    };
    for (const auto& [button, reports] : buttons) {
        SCOPED_TRACE(button->GetLabel().utf8_string());
        qel_reset_error_counters();  // each click counts on its own
        // The log accumulates over the loop, so each click is judged by the difference.
        const size_t before = count_logged("Please select IO first");
        click(button);
        EXPECT_EQ(count_logged("Please select IO first"), before + reports);
    }
    EXPECT_TRUE(editor->get_lines().empty());
    EXPECT_FALSE(editor->is_modified());
    EXPECT_EQ(label(editor->learn_button), "--/--");
}

// --- Keys --------------------------------------------------------------------------------

TEST_F(EventEditor, AKeyPressedOnThePageCompletesAKeyboardLearn)
{
    qel_iokeyboard keyboard;
    g_iokeyboard = &keyboard;
    // Set before open(), so the page starts on the keyboard without a device change.
    config->set_int("/io/dialogsettings/", "lastopen", qel_ioevent_editor::entry_keyboard);
    open();
    ASSERT_EQ(editor->get_device(), &keyboard);
    click(editor->add_button);
    click(editor->learn_button);

    wxKeyEvent press(wxEVT_KEY_DOWN);
    // The toolkit reports letter keys in upper case on key down, while the device's texts use
    // lower case. An 'A' without Shift therefore has to be learned as the pair 0 and 97.
    press.m_keyCode = 'A';
    press.SetEventObject(editor->add_button);
    // Key-down events do not travel up to parent windows by default. Sending this one to a button
    // checks that the page also hears keys pressed while one of its controls has the focus.
    editor->add_button->GetEventHandler()->ProcessEvent(press);
    // The key event only queues; the learn request is answered when process() dispatches it.
    keyboard.process();
    EXPECT_EQ(label(editor->learn_button), keyboard.key_to_text(0, 'a'));
    EXPECT_EQ(editor->event_field->GetValue().utf8_string(), keyboard.key_to_text(0, 'a'));
    editor.reset();
    g_iokeyboard = nullptr;
}

// --- HTML export --------------------------------------------------------------------------

TEST_F(EventEditor, HtmlExportIsTheTableFragmentWithEscapedTexts)
{
    const std::string head =
        "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup><col "
        "width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
        "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr>";
    // One row holds the event text, the receiver, the type as a number and a comment cell of two
    // spaces. An empty list gives the header followed directly by the closing tag.
    EXPECT_EQ(qel_ioevent_editor::events_html(*midi, {line_of(0, 64, "/qel/render/opacity", 1)}),
              head + "<tr>\n<td>0/64</td><td>/qel/render/opacity</td><td>1</td><td>  </td></tr>\n</table>\n");
    EXPECT_EQ(qel_ioevent_editor::events_html(*midi, {}), head + "</table>\n");

    // Receivers come from mapping files others may send.
    EXPECT_EQ(qel_ioevent_editor::events_html(
                  *midi, {line_of(0, 1, "</td><script>alert('x')</script>&\"", 3)}),
              head +
                  "<tr>\n<td>0/1</td><td>&lt;/td&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;</td>"
                  "<td>3</td><td>  </td></tr>\n</table>\n");

    // The button writes the list's lines to the chosen file; a cancelled
    // dialog writes nothing.
    midi->set_mapping(map_of({line_of(0, 64, "/qel/render/opacity", 1)}));
    open();
    html_path = dir_.path().string() + "/qel_events.htm";
    click(editor->html_button);
    EXPECT_EQ(read_file(html_path), qel_ioevent_editor::events_html(*midi, editor->get_lines()));
    // Removed so that the last check can tell a cancelled export from the file left by the first
    // one.
    std::remove(html_path.c_str());
    html_path.clear();
    click(editor->html_button);
    EXPECT_FALSE(std::ifstream(dir_.path().string() + "/qel_events.htm").good());
}
