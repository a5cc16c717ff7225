/*
 * Builds the media settings dialog from a table of rows: make_rows() describes each control with
 * its page, setting path, key, default and way of writing, and the constructor turns the table
 * into windows that stay matched to it by index. Filling comes in two parts, the earlier rows and
 * the live device list in the constructor and the rest in fill(), which ends by running the
 * handlers that enable dependent controls. Values go back either at once, when an event handler
 * calls store_row(), or in store(), which also writes the device states. A small second dialog
 * edits one live device; its sizes are saved as soon as it is confirmed, and a change there can
 * end the settings dialog and close the main window for a restart.
 */
#include "dialogs/qel_dialogmedia.h"

#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
#include "core/qel_messagebox.h"
#include "dialogs/qel_settings_protocol.h"
#include "media/qel_media_globals.h"
#include "media/qel_media_settings.h"
#include "media/qel_mediamanager.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/font.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace media = qel_media_settings;

// The state choice is the only wxChoice in this dialog and has no id of its own, so wxID_ANY is
// enough to catch it. A second choice added here would reach the same handler.
wxBEGIN_EVENT_TABLE(qel_dialog_livedevice_settings, wxDialog)
    EVT_CHOICE(wxID_ANY, qel_dialog_livedevice_settings::on_state_choice)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(qel_dialogmedia, wxDialog)
    EVT_CHECKBOX(qel_dialogmedia::id_avi_open, qel_dialogmedia::on_immediate)
    EVT_RADIOBOX(qel_dialogmedia::id_avi_load, qel_dialogmedia::on_immediate)
    EVT_CHECKBOX(qel_dialogmedia::id_quicktime_open, qel_dialogmedia::on_immediate)
    EVT_CHECKBOX(qel_dialogmedia::id_swf_open, qel_dialogmedia::on_immediate)
    EVT_CHECKBOX(qel_dialogmedia::id_sequences_open, qel_dialogmedia::on_immediate)
    EVT_RADIOBOX(qel_dialogmedia::id_sequences_size, qel_dialogmedia::on_sequence_size)
    EVT_SPINCTRL(qel_dialogmedia::id_sequences_edge, qel_dialogmedia::on_immediate_spin)
    EVT_CHECKBOX(qel_dialogmedia::id_images_open, qel_dialogmedia::on_immediate)
    EVT_RADIOBOX(qel_dialogmedia::id_images_size, qel_dialogmedia::on_picture_size)
    EVT_SPINCTRL(qel_dialogmedia::id_images_edge, qel_dialogmedia::on_immediate_spin)
    EVT_CHECKBOX(qel_dialogmedia::id_live_open, qel_dialogmedia::on_immediate)
    EVT_LIST_ITEM_ACTIVATED(qel_dialogmedia::id_live_list, qel_dialogmedia::on_live_device_activated)
    EVT_CHECKBOX(qel_dialogmedia::id_live_ignore, qel_dialogmedia::on_immediate)
    EVT_CHECKBOX(qel_dialogmedia::id_virtual_open, qel_dialogmedia::on_virtual_device)
wxEND_EVENT_TABLE()

namespace {
// device_path() appends a device's key straight to this, so the trailing slash has to stay.
constexpr const char* live_path = "/media/live/";
// The same element as live_path, as the setting has always been written.
constexpr const char* live_path_bare = "/media/live";
constexpr const char* virtual_path = "/media/virtual/";
// The program's own virtual capture device, always usable.
constexpr const char* own_device = "Qelvaroth_01";

// Indexed by the media_page_* values: the constructor gives panel p the title page_titles[p]. A
// new page needs its title at the matching position.
const char* const page_titles[media_page_count] = {
    "Avi Clips", "Qt Clips", "Flash Movies", "Imagesequence", "Pictures", "Live Devices", "Virtual Camera",
    "Jitter / PD", "FFMpeg Info",
};

// The "|" parts the choices, and their order matters: on_sequence_size() and on_picture_size()
// take index 1, "Specify Limit", as the one that enables the edge length.
const char* const size_choices = "Open in Original Size (Shrink to OpenGL Maximum)|Specify Limit";
const char* const external_tip = "If you check this toolbox, the software will not ask \"Internal or External\" any more";

// Addresses none: the user is told where to look, not sent anywhere.
const char* const bridge_help =
    "To send video (matrix) data from Jitter to Qelvaroth:\n"
    "1. Get the jit.qelvaroth external from the Qelvaroth download page.\n"
    "2. Plug it into your Jitter patch.\n"
    "3. Run the patch, then start Qelvaroth.\n"
    "4. Look for the live devices named \"Jitter 1\" and on.";

// The id and the write mode belong together: the event table routes by id, and store_row() looks
// for the row with that id and writes it only if its mode allows writing at once.
qel_settings_row at_once(qel_settings_row r, int id)
{
    r.id = id;
    r.write = qel_row_write::at_once;
    return r;
}

// Leaves the write mode as the row builder set it. The id lets the constructor and the last loop
// of make_rows() pick the row out; an event with this id writes nothing unless the row also gets
// an immediate mode.
qel_settings_row with_id(qel_settings_row r, int id)
{
    r.id = id;
    return r;
}

qel_settings_row with_tip(qel_settings_row r, const char* tip)
{
    r.tooltip = tip;
    return r;
}

// The order of the rows is part of the contract. The constructor, fill() and store() cut the table
// at media_rows_list_after, media_rows_handler_fill and media_rows_states_after, so a row
// inserted, moved or removed can shift these cuts and must be checked against them.
std::vector<qel_settings_row> make_rows()
{
    using c = qel_row_control;
    using d = qel_dialogmedia;
    const char* avi = "Avi Settings";
    const char* qt = "Quicktime Settings";
    const char* swf = "Shockwave Flash (r) Settings";
    const char* seq = "Image Sequence Settings";
    const char* live = "Live Capture Device Settings";
    const char* virt = "Qelvaroth Virtual Capture Device";
    std::vector<qel_settings_row> rows = {
        at_once(qel_row_check(media_page_avi, avi, "Open avi media", media::avi_path, media::open_key,
                              media::open_default, 1, -1),
                d::id_avi_open),
        with_tip(qel_row_check(media_page_avi, avi, "Prefer external codecs", media::avi_path,
                               media::prefer_external_key, media::prefer_external_default, 101, 1),
                 external_tip),
        qel_row_spin(media_page_avi, avi, "Max. preloaded decoders ( gm )", media::ffmpeg_path,
                     media::preloaded_decoders_key, media::preloaded_decoders_default, 0,
                     media::preloaded_decoders_max, 102, 2),
        at_once(qel_row_index(c::radio_box, media_page_avi, avi, "Avi load behaviour", media::avi_path,
                              "loadbehaviour", 2,
                              "Load and wait (reduces flickering)|Load avi in thread (more responsiveness)|"
                              "Do not load directly from avi (best performance)",
                              2, -1),
                d::id_avi_load),
        at_once(qel_row_check(media_page_quicktime, qt, "Open Quicktime Media", media::quicktime_path,
                              media::open_key, media::open_default, 3, -1),
                d::id_quicktime_open),
        with_tip(qel_row_check(media_page_quicktime, qt, "Prefer external codecs", media::quicktime_path,
                               media::prefer_external_key, media::prefer_external_default, 103, 3),
                 external_tip),
        at_once(qel_row_check(media_page_flash, swf, "Open Flash Media", media::swf_path, media::open_key,
                              media::open_default, 4, -1),
                d::id_swf_open),
        with_id(qel_row_index(c::radio_box, media_page_flash, swf, "Open Flash with", media::swf_path,
                              media::swf_handler_key, media::swf_handler_default,
                              "System Flash Player (best compatibility)|GameSWF OpenGL Flash Player (fastest)", 5, -1),
                d::id_swf_handler),
        with_id(qel_row_slider(media_page_flash, "Scratchable or Script Controlled?",
                               "If swf frame count shorter \nthan this limit, let AS (ActionScript) \ncontrol flash "
                               "progress",
                               media::swf_path, media::swf_script_limit_key, media::swf_script_limit_default,
                               media::swf_script_limit_min, media::swf_script_limit_max, 105, 4),
                d::id_swf_limit),
        at_once(qel_row_check(media_page_sequences, seq, "Check for image sequences", media::sequences_path,
                              media::open_key, media::open_default, 6, -1),
                d::id_sequences_open),
        at_once(qel_row_index(c::radio_box, media_page_sequences, seq, "Size Control", media::sequences_path,
                              media::shrink_key, media::shrink_default, size_choices, 7, -1),
                d::id_sequences_size),
        with_id(qel_row_spin(media_page_sequences, seq, "Maximum Edge Length", media::sequences_path,
                             media::max_edge_key, media::max_edge_default, media::max_edge_min, media::max_edge_max, 8,
                             5),
                d::id_sequences_edge),
        at_once(qel_row_check(media_page_pictures, seq, "Open Images", media::images_path, media::open_key,
                              media::open_default, 9, -1),
                d::id_images_open),
        at_once(qel_row_index(c::radio_box, media_page_pictures, seq, "Size Control", media::images_path,
                              media::shrink_key, media::shrink_default, size_choices, 10, -1),
                d::id_images_size),
        with_id(qel_row_spin(media_page_pictures, seq, "Maximum Edge Length", media::images_path, media::max_edge_key,
                             media::max_edge_default, media::max_edge_min, media::max_edge_max, 11, 6),
                d::id_images_edge),
        with_id(with_tip(qel_row_check(media_page_pictures, seq, "GL Compress", media::images_path, "glcompress",
                                       false, 104, 7),
                         "Compresses Image using the OpenGL default format.\nSaves up to eight times memory but loses "
                         "aplha and is slower on loading"),
                d::id_images_compress),
        at_once(qel_row_check(media_page_live, live, "Open Live Capture Devices(r)(p)", live_path, "open", true, 12, -1),
                d::id_live_open),
        at_once(qel_row_check(media_page_live, live, "Ignore New and Unknown Devices(r)", live_path, "ignoreunknown",
                              true, 13, -1),
                d::id_live_ignore),
        qel_row_spin(media_page_live, live, "Max Frame Queue Length (r)", live_path, "max_frame_queue", 5, 0, 100, 106,
                     8),
        qel_row_check(media_page_live, live, "Open Live Device Settings on Start", live_path_bare,
                      "show_settings_dialog", false, 107, 9),
        at_once(qel_row_check(media_page_virtual, virt,
                              "Start and Register Qelvaroth Virtual Capture and Feedback Device(r)(p)", virtual_path,
                              "open", true, 14, -1),
                d::id_virtual_open),
        with_id(qel_row_spin(media_page_virtual, virt, "Capture Width(r)", "", "", 320, 1, 4096, -1, -1),
                d::id_capture_width),
        with_id(qel_row_spin(media_page_virtual, virt, "Capture Height(r)", "", "", 240, 1, 4096, -1, -1),
                d::id_capture_height),
        qel_row_button(media_page_virtual, virt, " / This sets the avi capture size, too."),
        qel_row_check(media_page_virtual, virt, "Strict internal feedback(r)", virtual_path, "pure_internal", true,
                      108, 10),
        qel_row_button(media_page_virtual, virt, ""),
        qel_row_button(media_page_jitter, "", "\nJitter To Qelvaroth Bridge"),
        qel_row_spin(media_page_jitter, "", "Amount of Jitter Bridges (0 = dont create any )(r)", media::bridges_path,
                     media::bridges_key, media::bridges_default, 0, media::bridges_max, 109, 11),
    };
    // The page's notes are texts, not buttons; the empty one is the strict
    // feedback note.
    for (qel_settings_row& r : rows) {
        // The wrappers above build notes with qel_row_button() because it needs only page, group
        // and text. Label and key are read through their pointers in this loop, so a row may carry
        // an empty string in either, but not null.
        if (r.control == qel_row_control::button) {
            r.control = qel_row_control::label;
            if (!*r.label)
                r.label = "Much faster feedback, but does not work\nwith external applications like the Flash\n"
                          "Media Encoder or capturing to avi in\ngeneral";
        }
        // A row with an empty key names no setting. "Capture Width(r)", for example, is built with
        // "" as path and key, so it becomes type none although it is a working spin control.
        if (!*r.key)
            r.type = qel_row_type::none;
    }
    // Added after the loop above has run, so it has to be made a label here. Standing last, it
    // also leaves the index of every other row as it was.
    qel_settings_row help = qel_row_button(media_page_jitter, "", bridge_help);
    help.control = qel_row_control::label;
    rows.push_back(help);
    // Runs over the finished table because it picks rows by the ids given above. The two edge rows
    // came through with_id() and not at_once(); the mode set here is what lets store_row() write
    // them on each spin event.
    for (qel_settings_row& r : rows) {
        // Written both at once and on OK.
        if (r.id == d::id_sequences_edge || r.id == d::id_images_edge)
            r.write = qel_row_write::at_once_and_on_ok;
        // The limit is a count of frames: the operator reads it off.
        if (r.id == d::id_swf_limit)
            r.value_labels = true;
    }
    return rows;
}

// One hook shared by all instances of the dialog, created on first use so that it exists whenever
// set_restart_hook() is first called. While it is empty, close_main_later() does the work.
qel_dialogmedia::restart_hook& restart_slot()
{
    static qel_dialogmedia::restart_hook hook;
    return hook;
}

// The default: a close request to the main window once this run is over.
void close_main_later(wxWindow* main)
{
    // With no parent window or no application object there is nothing to close and no queue to
    // defer to, so the request is dropped.
    if (!main || !wxTheApp)
        return;
    // The main window may be destroyed before the deferred call runs. The weak reference then
    // turns null and the call does nothing, where a plain pointer would dangle.
    wxWeakRef<wxWindow> target(main);
    // Deferred, so that the handler asking for the restart returns, and the dialog can leave its
    // modal loop, before the main window is told to close. Close(false) lets that window veto the
    // request.
    wxTheApp->CallAfter([target] {
        if (target)
            target->Close(false);
    });
}

// The single place that turns a device name into its settings path, used for filling, saving
// states and saving sizes; all three must agree or a device's values would be split over two
// paths. A key K gives "/media/live/K/". The name is taken by value, so the caller's string is
// untouched whatever make_key() does with it.
std::string device_path(std::string name)
{
    return std::string(live_path) + qel_configstore::make_key(name) + "/";
}

// Shows an unset size or rate as a dash: 0 gives "-", 320 gives "320". number_of() is the way
// back.
wxString number_or_dash(int v)
{
    return v == 0 ? wxString("-") : wxString::Format("%d", v);
}

// Reads a list cell back as a number: "-" and "0" both give 0, "320" gives 320. Text that does not
// begin with a number also gives 0, as std::atoi() does.
int number_of(const wxString& text)
{
    return text == "-" ? 0 : std::atoi(text.utf8_str());
}
}  // namespace

// Built once, on the first call, and then shared. The returned reference stays valid, and the
// index of a row never changes while a dialog is open, which the pairing of rows[i] with
// controls_.window[i] relies on.
const std::vector<qel_settings_row>& qel_dialogmedia_rows()
{
    static const std::vector<qel_settings_row> rows = make_rows();
    return rows;
}

// Only lays out the controls; the title argument is ignored. The caller sets name, state and
// numbers afterwards through the public members and reads them back after the modal run, so this
// dialog touches no settings itself.
qel_dialog_livedevice_settings::qel_dialog_livedevice_settings(wxWindow* parent, wxWindowID id, const wxString&,
                                                               const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, "Live Devices", pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // The placeholder widens the fitted dialog for long device names.
    name = new wxStaticText(this, wxID_ANY, "The name of the device goes here, in full.");
    // The strings are also the values: on_live_device_activated() compares them with the text in
    // the device list. "fail" is there to show the result of a probe and cannot be kept as a
    // user's choice, see on_state_choice().
    const wxString states[] = {"known", "unknown", "fail"};
    state = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, states);
    auto* width_label = new wxStaticText(this, wxID_ANY, "Capture Width");
    // The range starts at 0 because a dash in the device list arrives here as 0.
    width = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000);
    auto* height_label = new wxStaticText(this, wxID_ANY, "Capture Height");
    height = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 5000);
    auto* rate_label = new wxStaticText(this, wxID_ANY, "Capture Frames per Second");
    rate = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000);
    auto* ok = new wxButton(this, wxID_OK);
    auto* cancel = new wxButton(this, wxID_CANCEL);
    SetTitle("Live Devices");
    state->SetSelection(0);
    // Five rows of two cells: four pairs of caption and control, the device name standing as the
    // caption of the state choice, then OK and Cancel.
    auto* grid = new wxFlexGridSizer(5, 2, 0, 0);
    for (auto [left, right] : {std::pair<wxWindow*, wxWindow*>{name, state}, {width_label, width},
                               {height_label, height}, {rate_label, rate}}) {
        grid->Add(left, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
        grid->Add(right, 0, wxALL, 10);
    }
    grid->Add(ok, 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 10);
    grid->Add(cancel, 0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, 10);
    SetSizer(grid);
    grid->Fit(this);
    Layout();
    Centre();
}

// Turns a picked "fail" into "unknown". This runs only for choices made by the user, since setting
// the selection from code sends no event; so the caller can still preselect "fail" for a device
// whose last probe failed.
void qel_dialog_livedevice_settings::on_state_choice(wxCommandEvent& event)
{
    if (state->GetStringSelection() == "fail")
        state->SetStringSelection("unknown");
    event.Skip();
}

// Hands back the hook that was set before, so a caller can put it back later. Passing an empty
// hook restores the default of closing the main window.
qel_dialogmedia::restart_hook qel_dialogmedia::set_restart_hook(restart_hook hook)
{
    restart_hook old = std::move(restart_slot());
    restart_slot() = std::move(hook);
    return old;
}

// The order of the steps matters: panels first, since the rows are built into them; then the rows,
// since the lookups need their windows; then the notebook pages; and the values last. Rows from
// media_rows_handler_fill on are not filled here, so fill() must run before the dialog is shown or
// stored.
qel_dialogmedia::qel_dialogmedia(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                 const wxSize& size)
    : wxDialog(parent, id, "Media Settings", pos, size, wxDEFAULT_DIALOG_STYLE)
{
    notebook_ = new wxNotebook(this, wxID_ANY);
    for (int p = 0; p < media_page_count; ++p)
        pages_.push_back(new wxPanel(notebook_, wxID_ANY));
    const std::vector<qel_settings_row>& rows = qel_dialogmedia_rows();
    qel_build_setting_rows(rows, pages_, controls_);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The heading is recognised by its text: rfind() from position 0 is a test for the prefix.
        // If the label in make_rows() no longer begins with "\nJitter", the heading loses its bold
        // font.
        if (rows[i].control == qel_row_control::label && std::string(rows[i].label).rfind("\nJitter", 0) == 0)
            controls_.window[i]->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        if (rows[i].id == id_swf_limit)
            controls_.window[i]->SetMinSize(wxSize(218, 42));
        // Kept as members because control() finds windows by path and key, and both capture rows
        // have empty ones, so it could not tell them apart.
        if (rows[i].id == id_capture_width)
            capture_width_ = dynamic_cast<wxSpinCtrl*>(controls_.window[i]);
        if (rows[i].id == id_capture_height)
            capture_height_ = dynamic_cast<wxSpinCtrl*>(controls_.window[i]);
    }

    // The device list below "Open Live Capture Devices".
    wxWindow* live_open = control(live_path, "open");
    // Made a sibling of the check box, on the same parent, because it is put into that box's sizer
    // below.
    live_list_ = new wxListCtrl(live_open->GetParent(), id_live_list, wxDefaultPosition, wxSize(-1, 150),
                                wxLC_REPORT | wxSUNKEN_BORDER);
    // Positions 1 and 2 put the caption and the list right behind the first item of the group. The
    // list has proportion 1 and so takes the spare height.
    if (wxSizer* group = live_open->GetContainingSizer()) {
        group->Insert(1, new wxStaticText(live_open->GetParent(), wxID_ANY, "Ignore Device: (Click to change Setting)"),
                      0, wxALL, 3);
        group->Insert(2, live_list_, 1, wxEXPAND | wxALL, 3);
    }

    // "FFMpeg Info": built, then taken out below.
    formats_ = new wxTextCtrl(pages_[media_page_formats], wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY);
    auto* formats_box = new wxBoxSizer(wxVERTICAL);
    formats_box->Add(formats_, 1, wxEXPAND);
    pages_[media_page_formats]->SetSizer(formats_box);

    // Pages are added in the order of their numbers, so a page's place in the notebook equals its
    // media_page_* value. The RemovePage() call below depends on this.
    for (int p = 0; p < media_page_count; ++p)
        notebook_->AddPage(pages_[p], page_titles[p], p == 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook_, 1, wxEXPAND | wxALL, 5);
    top->Add(buttons, 0, wxALIGN_RIGHT);
    SetSizer(top);
    SetSize(800, 450);
    ok->SetDefault();
    Layout();
    Centre();
    // RemovePage() detaches the page without destroying its panel, so formats_ stays a valid
    // window and fill() can still set its text. It must come after the loop that adds the pages.
    notebook_->RemovePage(media_page_formats);

    // The constructor's part of the settings, the device list among them.
    qel_settings_store& s = qel_settings();
    // The last two arguments are the first and last row to fill, both included: this call ends
    // with media_rows_list_after, and the one after the device list goes on with the next row and
    // stops just before the part left to fill().
    qel_fill_setting_rows(rows, controls_, s, 0, media_rows_list_after);
    for (const char* key : {"shrink", "maxedge"})
        if (wxWindow* w = control(media::sequences_path, key))
            w->Disable();
    if (wxWindow* caption = controls_.find_caption(rows, media::sequences_path, media::max_edge_key))
        caption->Disable();
    fill_live_devices(s);
    qel_fill_setting_rows(rows, controls_, s, media_rows_list_after + 1, media_rows_handler_fill - 1);
    // The capture sizes start disabled; on_virtual_device(), called at the end of fill(), sets
    // them to match the "open" check box.
    capture_width_->Disable();
    capture_height_->Disable();
    control(media::swf_path, media::swf_handler_key)->Disable();
}

// Finds a row's window by the path and key given in make_rows(). Several callers use the result
// without a test, so renaming or removing such a row means changing them too.
wxWindow* qel_dialogmedia::control(const std::string& path, const std::string& key) const
{
    return controls_.find(qel_dialogmedia_rows(), path, key);
}

// Finishes what the constructor began, then runs the three handlers so that the dependent controls
// match the loaded values. The rows have to be filled first: each handler also writes its own row
// back through store_row(), and a control not yet filled would overwrite the saved setting.
void qel_dialogmedia::fill(qel_settings_store& store)
{
    qel_fill_setting_rows(qel_dialogmedia_rows(), controls_, store, media_rows_handler_fill);
    formats_->SetValue(wxString::FromUTF8(qel_not_implemented_text()));
    // A dummy event: the handlers called with it pass fixed ids to store_row() and never ask the
    // event for one. They only call Skip() on it.
    wxCommandEvent none(wxEVT_NULL, 0);
    on_sequence_size(none);
    on_picture_size(none);
    on_virtual_device(none);
}

// The device states are written between two stretches of rows: up to and including
// media_rows_states_after, then the states, then the remaining rows.
void qel_dialogmedia::store(qel_settings_store& store)
{
    const std::vector<qel_settings_row>& rows = qel_dialogmedia_rows();
    qel_store_setting_rows(rows, controls_, store, nullptr, 0, media_rows_states_after);
    // Anything but "known" is saved as "unknown", so a "fail" from a probe lasts only as long as
    // the list does. Sizes and rates are not written here; on_live_device_activated() has already
    // saved them.
    for (long row = 0; row < live_list_->GetItemCount(); ++row)
        store.set_string(device_path(live_list_->GetItemText(row, 0).utf8_string()), "opening_state",
                         live_list_->GetItemText(row, 1) == "known" ? "known" : "unknown");
    qel_store_setting_rows(rows, controls_, store, nullptr, media_rows_states_after + 1);
}

// Writes the rows with this id straight to the shared qel_settings(), not to a store handed in by
// a caller. Rows meant only for OK are passed over, and an id that no row carries does nothing.
void qel_dialogmedia::store_row(int id)
{
    const std::vector<qel_settings_row>& rows = qel_dialogmedia_rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id && (rows[i].write == qel_row_write::at_once ||
                                 rows[i].write == qel_row_write::at_once_and_on_ok))
            qel_store_setting_row(rows[i], controls_.window[i], qel_settings());
}

// Serves every check box and radio box that has no dependent controls; the id in the event picks
// the row.
void qel_dialogmedia::on_immediate(wxCommandEvent& event)
{
    store_row(event.GetId());
    event.Skip();
}

// The same as on_immediate(), needed because spin controls send a different event type.
void qel_dialogmedia::on_immediate_spin(wxSpinEvent& event)
{
    store_row(event.GetId());
    event.Skip();
}

// Saves the choice, then allows the edge length only for index 1, "Specify Limit"; with index 0
// the spin control is disabled but keeps its value. The fixed id, in place of the event's, lets
// fill() call this with a dummy event.
void qel_dialogmedia::on_sequence_size(wxCommandEvent& event)
{
    store_row(id_sequences_size);
    auto* choice = dynamic_cast<wxRadioBox*>(control(media::sequences_path, media::shrink_key));
    control(media::sequences_path, media::max_edge_key)->Enable(choice && choice->GetSelection() == 1);
    event.Skip();
}

// The counterpart of on_sequence_size() for pictures. Both pages use the same keys, so only the
// path decides which pair of controls is meant.
void qel_dialogmedia::on_picture_size(wxCommandEvent& event)
{
    store_row(id_images_size);
    auto* choice = dynamic_cast<wxRadioBox*>(control(media::images_path, media::shrink_key));
    control(media::images_path, media::max_edge_key)->Enable(choice && choice->GetSelection() == 1);
    event.Skip();
}

// Saves the check box and lets the capture sizes be edited only while it is ticked. If the box is
// not found, they are disabled.
void qel_dialogmedia::on_virtual_device(wxCommandEvent& event)
{
    store_row(id_virtual_open);
    auto* box = dynamic_cast<wxCheckBox*>(control(virtual_path, "open"));
    const bool on = box && box->GetValue();
    capture_width_->Enable(on);
    capture_height_->Enable(on);
    event.Skip();
}

void qel_dialogmedia::fill_live_devices(qel_settings_store& s)
{
    // ClearAll() removes the columns as well as the items, so the columns are inserted anew each
    // time.
    live_list_->ClearAll();
    const char* const titles[] = {"Device name", "State", "Size X", "Size Y", "Frames per second"};
    for (int c = 0; c < 5; ++c)
        live_list_->InsertColumn(c, titles[c], wxLIST_FORMAT_LEFT, 100);
    long row = 0;
    for (const std::string& name : qel_mediamanager::live_device_names()) {
        const std::string path = device_path(name);
        std::string state = "known";
        // The program's own device is listed as "known" whatever the store holds. For others, a
        // missing or unexpected value counts as "unknown".
        if (name != own_device)
            state = s.get_string(path, "opening_state", "unknown") == "known" ? "known" : "unknown";
        // A device without saved values is listed as 320 by 240 at 25 frames per second. A saved 0
        // is shown as a dash.
        const int w = s.get_int(path, "size_w", 320);
        const int h = s.get_int(path, "size_h", 240);
        const int fps = s.get_int(path, "fps", 25);
        // Column 0 must hold the device name unchanged: store() and on_live_device_activated()
        // read it back to work out the settings path.
        live_list_->InsertItem(row, wxString::FromUTF8(name));
        live_list_->SetItem(row, 1, state);
        live_list_->SetItem(row, 2, number_or_dash(w));
        live_list_->SetItem(row, 3, number_or_dash(h));
        live_list_->SetItem(row, 4, number_or_dash(fps));
        ++row;
    }
    for (int c = 0; c < 5; ++c)
        live_list_->SetColumnWidth(c, 100);
}

// Edits the activated device in a dialog of its own. After OK, sizes and rate go to the settings
// at once and survive a Cancel of the outer dialog; the state goes only into the list and waits
// for store(). Changed values lead to the question about a restart.
void qel_dialogmedia::on_live_device_activated(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row < 0 || row >= live_list_->GetItemCount())
        return;
    qel_dialog_livedevice_settings device(this, wxID_ANY, wxEmptyString);
    device.name->SetLabel(live_list_->GetItemText(row, 0));
    device.state->SetStringSelection(live_list_->GetItemText(row, 1));
    device.width->SetValue(number_of(live_list_->GetItemText(row, 2)));
    device.height->SetValue(number_of(live_list_->GetItemText(row, 3)));
    device.rate->SetValue(number_of(live_list_->GetItemText(row, 4)));
    // Taken from the controls after they were set, not from the list cells, so anything a control
    // does to its value on being set does not count as a change by the user.
    const int was[] = {device.state->GetSelection(), device.width->GetValue(), device.height->GetValue(),
                       device.rate->GetValue()};
    // Any result but OK leaves both the settings and the list as they were.
    if (qel_run_modal(device) != wxID_OK)
        return;

    qel_settings_store& s = qel_settings();
    const std::string name = device.name->GetLabel().utf8_string();
    const std::string path = device_path(name);
    // Written before the probe below, so the new size and rate are already in the settings when
    // probe_live_device() runs.
    s.set_int(path, "size_w", device.width->GetValue());
    s.set_int(path, "size_h", device.height->GetValue());
    s.set_int(path, "fps", device.rate->GetValue());
    // Only "known" is put to the test: it stays if the media manager can probe the device and
    // becomes "fail" if the probe fails or there is no manager. A row that showed "fail" and is
    // confirmed without a change comes out as "unknown".
    std::string state = "unknown";
    if (device.state->GetStringSelection() == "known")
        state = g_mediamanager && g_mediamanager->probe_live_device(name) ? "known" : "fail";
    live_list_->SetItem(row, 1, state);
    // Read back from the settings, so the list shows what was actually stored.
    live_list_->SetItem(row, 2, wxString::Format("%d", s.get_int(path, "size_w", 320)));
    live_list_->SetItem(row, 3, wxString::Format("%d", s.get_int(path, "size_h", 240)));
    live_list_->SetItem(row, 4, wxString::Format("%d", s.get_int(path, "fps", 25)));

    // Compares what the user selected, not the outcome of the probe. Going from "unknown" to
    // "known" counts as a change even if the probe fails, as does a width going from 320 to 640;
    // confirming untouched values ends here without a question.
    const int now[] = {device.state->GetSelection(), device.width->GetValue(), device.height->GetValue(),
                       device.rate->GetValue()};
    if (std::equal(std::begin(was), std::end(was), std::begin(now)))
        return;
    // Declining keeps the new values and leaves the settings dialog open.
    if (qel_ask_question("Restart now?", "Restart now?", wxYES_NO | wxICON_QUESTION) != wxID_YES)
        return;
    // Set before the dialog ends, so that it already holds when the modal run returns to its
    // caller.
    ended_for_restart_ = true;
    // EndModal() may only be called on a dialog that is running modally; otherwise just the return
    // code is set. Either way the result is wxID_OK, the same as if the user had confirmed the
    // dialog.
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
    // A hook replaces the default entirely and is called right here, still inside this handler,
    // whereas the default waits for the event loop.
    if (restart_slot())
        restart_slot()(GetParent());
    else
        close_main_later(GetParent());
}
