// The IO event map editor: the "DMX/MIDI/Keyboard Events" page of the
// External IO settings dialog. It edits a copy of one IO device's map lines
// (choose a device, add, delete, reorder, edit a line's key pair, receiver
// and action, learn a key pair from the device's next event) and hands the
// copy to the device only when the person answers Yes to "Use Event Map
// Changes?". It also loads and saves the device's mapping files and exports
// the list as an HTML table.
//
// Main thread only. The dialog that owns the page creates the editor on it,
// keeps it while the page lives (the editor's handlers unbind themselves when
// it goes) and calls ask_commit when the person leaves the page and when the
// dialog ends. The devices are the start-up owner's (control globals); the
// editor only borrows the one it edits.
#pragma once
#include "control/qel_iobase.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/event.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxKeyEvent;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

class qel_ioevent_editor : public wxEvtHandler {
public:
    // Entries of the device choice, in the order shown.
    enum device_entry : int { entry_dmx = 0, entry_midi, entry_keyboard, entry_wii, entry_timer, entry_tuio };

    // A modal question: returns wxID_YES or wxID_NO.
    using question = std::function<int(const std::string& caption, const std::string& message, long style)>;
    // Where to write the HTML export; empty when the person cancelled.
    using path_chooser = std::function<std::string()>;
    // Where key presses on the page's controls go (down true for a press).
    using key_sink = std::function<void(wxKeyEvent& event, bool down)>;

    // Builds the page's controls and sizers on `page` (a panel the dialog
    // owns; it outlives the editor) and opens the device remembered in
    // "/io/dialogsettings/" "lastopen".
    explicit qel_ioevent_editor(wxWindow* page);
    ~qel_ioevent_editor() override;
    qel_ioevent_editor(const qel_ioevent_editor&) = delete;
    qel_ioevent_editor& operator=(const qel_ioevent_editor&) = delete;

    // With edits not yet answered: asks "Use Event Map Changes?"; Yes hands
    // the lines to the device (and leaves them marked, so the question comes
    // again at the next occasion), No forgets the mark and keeps the device's
    // map. Always true: the page change or the dialog's end goes on.
    bool ask_commit();

    // --- The controls' handlers (bound by the editor itself) -----------------
    void OnDeviceChoice(wxCommandEvent& event);
    void OnLineSelected(wxListEvent& event);
    void OnTypeChoice(wxCommandEvent& event);
    void OnSuggestion(wxCommandEvent& event);
    void OnLearn(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnMoveUp(wxCommandEvent& event);
    void OnMoveDown(wxCommandEvent& event);
    void OnLoad(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveHTML(wxCommandEvent& event);

    // --- State -----------------------------------------------------------------
    // The device being edited; null until one is chosen. Non-owning.
    qel_iobase* get_device() const { return device_; }
    const std::vector<iomapline>& get_lines() const { return lines_; }
    int get_selected_line() const { return selected_line_; }
    bool is_modified() const { return modified_; }
    // The device an entry of the device choice stands for; null for "Wii"
    // and for a device that does not exist now.
    static qel_iobase* device_of_entry(int entry);

    // The export of `lines` as the table fragment written to "qel_events.htm";
    // every inserted text is escaped for HTML.
    static std::string events_html(qel_iobase& device, const std::vector<iomapline>& lines);

    // Replaceable for tests; by default the program's message box on the main
    // window, a save dialog for the HTML file, and the keyboard device.
    question ask;
    path_chooser choose_html_path;
    key_sink keys;

    // Child windows of the page, owned by it.
    wxChoice* device_choice = nullptr;
    wxStaticText* device_note = nullptr;  // says when a chosen device does not exist
    wxListCtrl* line_list = nullptr;
    wxButton* up_button = nullptr;
    wxButton* down_button = nullptr;
    wxButton* add_button = nullptr;
    wxButton* delete_button = nullptr;
    wxButton* load_button = nullptr;
    wxButton* save_button = nullptr;
    wxButton* html_button = nullptr;
    wxButton* learn_button = nullptr;
    wxTextCtrl* event_field = nullptr;
    wxChoice* suggestion_choice = nullptr;
    wxComboBox* receiver_combo = nullptr;
    wxComboBox* type_combo = nullptr;
    wxComboBox* time_combo = nullptr;
    wxComboBox* value_combo = nullptr;
    wxTextCtrl* script_field = nullptr;
    wxCheckBox* console_check = nullptr;
    wxButton* apply_button = nullptr;

private:
    void build_controls(wxWindow* page);
    void bind_handlers();
    void forward_keys(wxWindow* w);
    // Chooses the entry's device and shows its lines; false (and a note on
    // the page) when the entry has no device now.
    bool open_entry(int entry);
    int entry_of_device() const;
    void load_lines();
    void refresh_list();
    // Marks row r selected and focused and shows its line.
    void select_row(int r);
    void show_line(int r);
    void update_action_fields();
    void swap_lines(int i, int j);
    // A learn request still waiting on the device edited so far.
    void withdraw_learn_request();
    // Takes the focus from the learn button as it is disabled, and passes
    // its keys on: the notebook the page lies in, else the page.
    wxWindow* learn_focus_ = nullptr;
    // The page that holds every control and their sizers; owned by the dialog.
    wxWindow* page_ = nullptr;
    // Reports "Please select IO first" without a device; true with one.
    bool need_device();

    qel_iobase* device_ = nullptr;  // non-owning; a start-up device
    std::vector<iomapline> lines_;
    int selected_line_ = -1;
    bool modified_ = false;
    bool selecting_ = false;  // the editor itself selects a row
};
