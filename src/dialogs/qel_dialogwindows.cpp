/*
 * Builds a tabbed settings dialog from one table of rows and moves values between its controls and
 * a settings store. The table is made once; the constructor creates the pages and has a control
 * built for each row, and later code finds a control by its settings path and key. The expected
 * order is constructor, fill(), modal run, store(). The handlers in between change fields and
 * windows but do not write the rows themselves. Four hooks, shared by all instances, supply the
 * output window and can replace the wizard, the file picker and the list of layer modes.
 */
#include "dialogs/qel_dialogwindows.h"

#include "control/qel_timer_settings.h"
#include "core/qel_window_settings.h"
#include "dialogs/qel_settings_protocol.h"
#include "keystone/qel_lumitrex_wizard.h"
#include "mixer/qel_layer_settings.h"
#include "mixer/qel_lumitrex_settings.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_track_settings.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_grid_settings.h"
#include "widgets/qel_address_resolver.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(qel_wxPanel, wxPanel)
    EVT_PAINT(qel_wxPanel::OnPaint)
wxEND_EVENT_TABLE()

// Draws nothing, not even a paint context: the area stays as the toolkit
// leaves it.
void qel_wxPanel::OnPaint(wxPaintEvent&) {}

// The ids come from the row table, where with_id() or the button rows set them; a row without such
// an id reaches no handler here. One spin entry is enough for X, Y, Width and Height because these
// four rows share an id.
wxBEGIN_EVENT_TABLE(qel_dialogwindows, wxDialog)
    EVT_RADIOBUTTON(qel_dialogwindows::id_main_place, qel_dialogwindows::on_main_place)
    EVT_SPINCTRL(qel_dialogwindows::id_main_spin, qel_dialogwindows::on_main_spin)
    EVT_BUTTON(qel_dialogwindows::id_place_output, qel_dialogwindows::on_place_output)
    EVT_CHECKBOX(qel_dialogwindows::id_render_size_toggle, qel_dialogwindows::on_render_size_toggle)
    EVT_BUTTON(qel_dialogwindows::id_clip_picker, qel_dialogwindows::on_pick_clip)
    EVT_BUTTON(qel_dialogwindows::id_showfile_picker, qel_dialogwindows::on_pick_showfile)
    EVT_RADIOBOX(qel_dialogwindows::id_set_type, qel_dialogwindows::on_set_type)
    EVT_BUTTON(qel_dialogwindows::id_set_picker, qel_dialogwindows::on_pick_set)
    EVT_BUTTON(qel_dialogwindows::id_wizard, qel_dialogwindows::on_wizard)
wxEND_EVENT_TABLE()

namespace {
namespace mainwin = qel_main_window_settings;
namespace outwin = qel_output_window_settings;
namespace startup = qel_startup_settings;
namespace layer = qel_layer_settings;
namespace track = qel_track_settings;
namespace timer = qel_timer_settings;
namespace preload_grid = qel_preload_grid_settings;
namespace playlist_grid = qel_playlist_grid_settings;
namespace lumitrex = qel_lumitrex_settings;

constexpr const char* sdi_path = "/windows/sdi/";

// Choices separated by "|". The pieces are joined into one text by the compiler, so each line but
// the last must end with the separator, or two formats would merge into one entry. A row holds the
// position in the list, 0 being the first, so the order carries the meaning.
const char* const sdi_video_formats =
    "487i    59.94Hz  (SMPTE259) NTSC|576i    50.00Hz  (SMPTE259) PAL|720p    59.94Hz  (SMPTE296)|"
    "720p    60.00Hz  (SMPTE296)|1035i   59.94Hz  (SMPTE260)|1035i   60.00Hz  (SMPTE260)|"
    "1080i   50.00Hz  (SMPTE295)|1080i   50.00Hz  (SMPTE274)|1080i   59.94Hz  (SMPTE274)|"
    "1080i   60.00Hz  (SMPTE274)|1080PsF 23.976Hz (SMPTE274)|1080PsF 24.00Hz  (SMPTE274)|"
    "1080PsF 25.00Hz  (SMPTE274)|1080PsF 30.00Hz  (SMPTE274)|1080p   23.976Hz (SMPTE274)|"
    "1080p   24.00Hz  (SMPTE274)|1080p   25.00Hz  (SMPTE274)|1080p   29.97Hz  (SMPTE274)|"
    "1080p   30.00Hz  (SMPTE274)|1080PsF 29.97Hz  (SMPTE274)|720p    50.00Hz  (SMPTE296)|"
    "720p    30.00Hz  (SMPTE296)|720p    29.97Hz  (SMPTE296)|720p    25.00Hz  (SMPTE296)|"
    "720p    24.00Hz  (SMPTE296)|720p    23.98Hz  (SMPTE296)|1080i   48.00Hz  (SMPTE296)|"
    "1080i   47.96Hz  (SMPTE296)|1080PsF 23.98Hz  (SMPTE296)";
const char* const sdi_data_formats =
    "R8:G8:B8 => YCrCb  (4:4:4)|R8:G8:B8:A8  => YCrCbA (4:4:4:4)|R8:G8:B8:Z10 => YCrCbZ (4:4:4:4)|"
    "R8:G8:B8 => YCrCb  (4:2:2)|R8:G8:B8:A8 => YCrCbA (4:2:2:4)|R8:G8:B8:Z10 => YCrCbZ (4:2:2:4)|"
    "R8:G8:B8 => RGB    (4:4:4)|R8:G8:B8:A8 => RGBA   (4:4:4:4)|R8:G8:B8:Z10 => RGBZ   (4:4:4:4)|"
    "Y10:CR10:CB10 => YCrCb  (4:4:4)|Y10:CR8:CB8 => YCrCb  (4:4:4)|Y10:CR8:CB8:A10 => YCrCbA (4:4:4:4)|"
    "Y10:CR8:CB8:Z10 => YCrCbZ (4:4:4:4)|R8:G8:B8 + R8:G8:B8  => YCrCb  (4:2:2 + 4:2:2)|"
    "Y8:CR8:CB8 + Y8:CR8:CB8 => YCrCb  (4:2:2 + 4:2:2)";

// Read by page number, so the order must follow the windows_page values, and a new page needs its
// title at the same position.
const char* const page_titles[windows_page_count] = {
    "Window UI", "Window Output", "Misc",  "SDI Output", "Lumitrex", "Startup Actions",
    "Layers",    "Set",           "Track", "Preload/Playlist",
};

// The toolkit's form: the text to show, then "|", then the patterns separated by ";". One filter
// thus accepts both file endings.
const char* const showfile_wildcard = "QEL and QELShowfile files (*.qel;*.qelshowfile)|*.qel;*.qelshowfile";

// The first layer mode, as new layers start with it; empty without one.
std::string first_layer_mode()
{
    const std::vector<std::string> modes = qel_dialogwindows::layer_modes();
    return modes.empty() ? std::string() : modes.front();
}

// Takes the row by value and returns the changed copy, so these helpers can be nested around a row
// in the table.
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

// Both fields are set so that the row is out of the storing order as well as marked as not
// written. The fill rank stays, so the control still shows what the store holds.
qel_settings_row never_stored(qel_settings_row r)
{
    r.write = qel_row_write::never;
    r.store_rank = -1;
    return r;
}

// In each row the last two numbers are the fill rank and the store rank, and they may differ:
// latitude is filled at 32 and stored at 33. They are also independent of the table order: the
// output size stands before the position, yet the position has ranks 9 and 10 and the size 11 and
// 12. A new row needs ranks that do not upset the existing order.
std::vector<qel_settings_row> make_rows()
{
    using c = qel_row_control;
    using d = qel_dialogwindows;
    // The startup path is used by rows of two pages, "Misc" and "Startup Actions".
    const char* misc = startup::path;
    // The position of a row in this vector is also the index of its window in the controls, so the
    // table must not change once a dialog has been built from it.
    std::vector<qel_settings_row> rows = {
        // "Window UI"
        with_id(qel_row_index(c::radio_pair, windows_page_ui, "", "", mainwin::path, mainwin::specify_key,
                              mainwin::specify_default, "Remember Last Position And Size|Specify Size and Position",
                              1, 1),
                d::id_main_place),
        with_id(qel_row_spin(windows_page_ui, "", "X", mainwin::path, mainwin::pos_x_key, mainwin::pos_default,
                             mainwin::pos_min, mainwin::pos_max, 3, 3),
                d::id_main_spin),
        with_id(qel_row_spin(windows_page_ui, "", "Y", mainwin::path, mainwin::pos_y_key, mainwin::pos_default,
                             mainwin::pos_min, mainwin::pos_max, 4, 4),
                d::id_main_spin),
        with_id(qel_row_spin(windows_page_ui, "", "Width", mainwin::path, mainwin::size_x_key, mainwin::size_x_default,
                             mainwin::size_min, mainwin::size_max, 5, 5),
                d::id_main_spin),
        with_id(qel_row_spin(windows_page_ui, "", "Height", mainwin::path, mainwin::size_y_key,
                             mainwin::size_y_default, mainwin::size_min, mainwin::size_max, 6, 6),
                d::id_main_spin),
        qel_row_check(windows_page_ui, "", "Lock", mainwin::path, mainwin::lock_key, mainwin::lock_default, 2, 2),
        // "Window Output"
        qel_row_check(windows_page_output, "Size and Position", "Open Output Window", outwin::path, outwin::show_key,
                      outwin::show_default, 7, 7),
        qel_row_check(windows_page_output, "Size and Position", "Remove Window Decoration(r)", outwin::path,
                      outwin::remove_decoration_key, outwin::remove_decoration_default, 8, 8),
        qel_row_spin(windows_page_output, "Size and Position", "Size", outwin::path, outwin::size_x_key,
                     outwin::size_x_default, outwin::size_min, outwin::size_max, 11, 11),
        qel_row_spin(windows_page_output, "Size and Position", "", outwin::path, outwin::size_y_key,
                     outwin::size_y_default, outwin::size_min, outwin::size_max, 12, 12),
        qel_row_spin(windows_page_output, "Size and Position", "Position", outwin::path, outwin::pos_x_key,
                     outwin::pos_default, outwin::pos_min, outwin::pos_max, 9, 9),
        qel_row_spin(windows_page_output, "Size and Position", "", outwin::path, outwin::pos_y_key,
                     outwin::pos_default, outwin::pos_min, outwin::pos_max, 10, 10),
        qel_row_button(windows_page_output, "Size and Position", "do!", d::id_place_output),
        with_tip(with_id(qel_row_check(windows_page_output, "Size and Position", "Different Rendering Size",
                                       outwin::path, outwin::different_render_size_key,
                                       outwin::different_render_size_default, 13, 13),
                         d::id_render_size_toggle),
                 "Rendering size can be different than output size \n( eg. lower for performance reaons )"),
        qel_row_spin(windows_page_output, "Size and Position", "Size", outwin::path, outwin::render_size_x_key,
                     outwin::render_size_x_default, outwin::render_size_min, outwin::render_size_max, 14, 14),
        qel_row_spin(windows_page_output, "Size and Position", "", outwin::path, outwin::render_size_y_key,
                     outwin::render_size_y_default, outwin::render_size_min, outwin::render_size_max, 15, 15),
        // "Misc"
        qel_row_text(windows_page_misc, "Default Clip (when dragging from Deleter to Editor)", "", misc,
                     startup::default_clip_key, startup::default_clip_default, 21, 21),
        qel_row_button(windows_page_misc, "Default Clip (when dragging from Deleter to Editor)", "...",
                       d::id_clip_picker),
        qel_row_index(c::combo, windows_page_misc, "The Mousewheel Controls ...", "", misc, startup::wheel_target_key,
                      0, "", 20, 20),
        qel_row_spin(windows_page_misc, "The Mousewheel Controls ...", "", misc, startup::wheel_sensitivity_key,
                     startup::wheel_sensitivity_default, startup::wheel_sensitivity_min,
                     startup::wheel_sensitivity_max, 19, 19),
        qel_row_text(windows_page_misc, "System location ( needed for sunrise calculation )",
                     "Latitude ( Berlin: +52.5 )", timer::path, timer::latitude_key, timer::latitude_default, 32, 33),
        qel_row_text(windows_page_misc, "System location ( needed for sunrise calculation )",
                     "Longitude ( Berlin: +13.5 )", timer::path, timer::longitude_key, timer::longitude_default, 33,
                     34),
        with_tip(qel_row_spin(windows_page_misc, "System location ( needed for sunrise calculation )",
                              "Trigger delay into night", timer::path, timer::sun_offset_key, timer::sun_offset_default,
                              timer::sun_offset_min, timer::sun_offset_max, 34, 35),
                 "If you set '30' here, the trigger will be 30 minutes before sunrise and 30 minutes after sunset"),
        with_tip(qel_row_text(windows_page_misc, "Timer settings", "'Daily' event triggers at", timer::path,
                              timer::daily_time_key, timer::daily_time_default, 35, 36),
                 "Enter a time, eg. '12:00' here, an the trigger will happen at this time"),
        qel_row_check(windows_page_misc, "", "Show Splash", misc, startup::splash_key, startup::splash_default, 23, 23),
        qel_row_check(windows_page_misc, "", "Show tiny cursor in output window(r)", outwin::path, outwin::cursor_key,
                      outwin::cursor_default, 37, 37),
        // "SDI Output": shown, never stored, no reader.
        never_stored(qel_row_check(windows_page_sdi, "", "Enable SDI Output (r)", sdi_path, "open_on_start", false,
                                   47, -1)),
        never_stored(qel_row_index(c::choice, windows_page_sdi, "", "", sdi_path, "signal_format", 0,
                                   sdi_video_formats, 50, -1)),
        never_stored(qel_row_index(c::choice, windows_page_sdi, "", "", sdi_path, "dataformat", 0, sdi_data_formats,
                                   49, -1)),
        never_stored(qel_row_index(c::choice, windows_page_sdi, "", "", sdi_path, "sync_source", 0,
                                   "No Sync|SDI Sync  (Digital input)|COMP Sync (Composite input)", 51, -1)),
        never_stored(qel_row_index(c::choice, windows_page_sdi, "", "", sdi_path, "sync_type", 0,
                                   "Auto|Bi Level|Tri Level", 52, -1)),
        never_stored(qel_row_index(c::choice, windows_page_sdi, "", "", sdi_path, "safe_area", 0,
                                   "Full Size|Safe Action|Safe Title", 48, -1)),
        qel_row_button(windows_page_sdi, "", "Reopen SDI Output"),
        qel_row_button(windows_page_sdi, "", "Get SDI State Info"),
        // "Lumitrex"
        qel_row_check(windows_page_lumitrex, "", "Activate Lumitrex Correction", lumitrex::path, lumitrex::active_key,
                      lumitrex::active_default, 53, 47),
        qel_row_button(windows_page_lumitrex, "", "Lumitrex Correction Wizard ...", d::id_wizard),
        // "Startup Actions"
        qel_row_check(windows_page_startup, "On Start, load Showfile ..",
                      "Go show mode: raise output window, disable screensaver,\nmove+hide mouse cursor, go kiosk mode",
                      misc, startup::kiosk_key, startup::kiosk_default, 24, 24),
        qel_row_text(windows_page_startup, "On Start, load Showfile ..", "", misc, startup::showfile_key, "", 22, 22),
        qel_row_button(windows_page_startup, "On Start, load Showfile ..", "...", d::id_showfile_picker),
        with_id(qel_row_index(c::radio_box, windows_page_startup, "On Start, load Set ..", "", startup::set_path,
                              startup::set_type_key, startup::set_type_default, "Nothing|Last Set|Specific Set", 16,
                              16),
                d::id_set_type),
        qel_row_text(windows_page_startup, "On Start, load Set ..", "", startup::set_path, startup::set_file_key, "", 17,
                     17),
        qel_row_button(windows_page_startup, "On Start, load Set ..", "...", d::id_set_picker),
        qel_row_text(windows_page_startup, "Startup Action", "Command issued on startup. Example:\nKeyboard (space)",
                     misc, startup::start_command_key, "", 18, 18),
        // "Layers"
        qel_row_index(c::radio_box, windows_page_layers, "", "Layer Scale Mode", layer::path, layer::scale_mode_key,
                      layer::scale_mode_default, "fill|fill , keep aspect|1:1 media size|pixelwise", 29, 29),
        qel_row_index(c::radio_box, windows_page_layers, "", "Layer Repeat Mode", layer::path, layer::repeat_mode_key,
                      layer::repeat_mode_default, "no repeat|x repeat|y repeat|xy repeat", 30, 30),
        qel_row_text(windows_page_layers, "Layer Default Blit Mode", "", layer::path, layer::chosen_blend_mode_key, "",
                     31, 31),
        qel_row_text(windows_page_layers, "Predefined Positions ( PosX,PosY,SizeX,SizeY )(r)", "", layer::path,
                     layer::presets_key, layer::presets_default, 36, 32),
        qel_row_spin(windows_page_layers, "", "Layer fade in time (ms)", layer::path, layer::fade_ms_key,
                     layer::fade_ms_default, 0, 100000, 38, 38),
        qel_row_index(c::slider, windows_page_layers, "", "Layer opacity default value", layer::path,
                      layer::opacity_key, 0, "", 39, 39),
        qel_row_check(windows_page_layers, "", "Layer moves affect preload", layer::path, layer::affect_preload_key,
                      true, 26, 27),
        qel_row_check(windows_page_layers, "", "Excluding opacity", layer::path, layer::affect_preload_no_opacity_key,
                      true, 27, 28),
        qel_row_check(windows_page_layers, "", "Clip changes affect preload", layer::path,
                      layer::clip_affect_preload_key, true, 25, 26),
        // "Set"
        qel_row_spin(windows_page_set, "", "Default track fade in time (ms)", track::path, track::fade_in_key,
                     track::fade_in_default, 0, 100000, 40, 40),
        // "Track"
        qel_row_spin(windows_page_track, "", "Default track count (r)", track::path, track::track_count_key,
                     track::track_count_default, 0, 4, 41, 41),
        qel_row_check(windows_page_track, "", "Crossfade on start", track::path, track::crossfade_on_start_key,
                      track::crossfade_on_start_default, 28, 25),
        // "Preload/Playlist"
        qel_row_spin(windows_page_grids, "", "Default preload cols (r)", preload_grid::path, preload_grid::cols_key,
                     preload_grid::cols_default, preload_grid::cols_min, preload_grid::cols_max, 42, 42),
        qel_row_spin(windows_page_grids, "", "Default preload rows (r)", preload_grid::path, preload_grid::rows_key,
                     preload_grid::rows_default, preload_grid::rows_min, preload_grid::rows_max, 43, 43),
        qel_row_spin(windows_page_grids, "", "Default playlist cols (r)", playlist_grid::path, playlist_grid::cols_key,
                     playlist_grid::cols_default, playlist_grid::cols_min, playlist_grid::cols_max, 44, 44),
        qel_row_spin(windows_page_grids, "", "Default playlist rows (r)", playlist_grid::path, playlist_grid::rows_key,
                     playlist_grid::rows_default, playlist_grid::rows_min, playlist_grid::rows_max, 45, 45),
        qel_row_spin(windows_page_grids, "", "Max fade time in ms", playlist_grid::path, playlist_grid::max_fade_key,
                     playlist_grid::max_fade_default, 0, 2147483647, 46, 46),
    };
    // Adds what the row helpers above have no argument for. Rows are matched by key alone, without
    // the path, so a new row that reuses one of these keys under another path gets the same
    // change. Each row needs a key that is not null, because it is turned into a std::string.
    for (qel_settings_row& r : rows) {
        const std::string key = r.key;
        if (key == startup::wheel_target_key) {
            // The wheel target is kept as text, not as a list position. The setting therefore
            // keeps its meaning when the list of addresses the constructor puts in changes.
            r.type = qel_row_type::text;
            r.text_default = startup::wheel_target_default;
        } else if (key == startup::wheel_sensitivity_key) {
            // Made as a spin row above to carry minimum and maximum; only the kind of control
            // changes.
            r.control = qel_row_control::slider;
        } else if (key == layer::presets_key) {
            r.control = qel_row_control::multiline;
        } else if (key == layer::chosen_blend_mode_key) {
            // A function instead of a value: this table is built once, while the layer modes
            // depend on a hook and on g_trackmanager, which may be set later. A fixed text would
            // freeze whatever was known at the first call.
            r.text_default_now = first_layer_mode;
        } else if (key == layer::scale_mode_key || key == layer::repeat_mode_key) {
            r.across = true;
        } else if (key == layer::opacity_key) {
            // The setting is a real number, but a slider holds whole steps from 0 to 100. Writing
            // back an untouched slider could therefore round a stored value, which is why the row
            // is marked to be stored only when moved.
            r.type = qel_row_type::real;
            r.real_default = layer::opacity_default;
            r.min = 0;
            r.max = 100;
            r.store_only_when_moved = true;
            r.value_labels = true;
        }
    }
    return rows;
}

// Settings, hooks and addresses use UTF-8 in std::string, the toolkit uses wxString. Texts go to
// the toolkit through here and come back with utf8_string(), so other characters than ASCII
// survive both ways.
wxString wx(const std::string& text)
{
    return wxString::FromUTF8(text);
}

// Answers an empty text for Cancel, the same sign pick_into() expects from a replacement picker.
std::string toolkit_file_picker(wxWindow* parent, const std::string& message, const std::string& default_file,
                                const std::string& wildcard)
{
    // An empty wildcard becomes the toolkit's default, which shows all files. The folder is left
    // empty, so the toolkit chooses where to start.
    wxFileDialog dialog(parent, wx(message), wxEmptyString, wx(default_file),
                        wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wx(wildcard), wxFD_OPEN);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath().utf8_string() : std::string();
}

// This slot and the three below are statics inside functions: each is made at its first use, so a
// hook can be set at any time, even before main(), without depending on the order in which globals
// are built. While this one is empty, on_place_output() does nothing.
qel_dialogwindows::window_hook& output_window_slot()
{
    static qel_dialogwindows::window_hook hook;
    return hook;
}

// While empty, on_wizard() runs the real wizard.
qel_dialogwindows::wizard_hook& wizard_slot()
{
    static qel_dialogwindows::wizard_hook hook;
    return hook;
}

// While empty, pick_into() opens the toolkit's file dialog.
qel_dialogwindows::file_picker& picker_slot()
{
    static qel_dialogwindows::file_picker picker;
    return picker;
}

// While empty, layer_modes() asks g_trackmanager.
qel_dialogwindows::modes_hook& modes_slot()
{
    static qel_dialogwindows::modes_hook hook;
    return hook;
}

// A null window or another kind of control gives 0, so callers can pass the result of control()
// without testing it.
int spin_value(wxWindow* w)
{
    auto* s = dynamic_cast<wxSpinCtrl*>(w);
    return s ? s->GetValue() : 0;
}

// The blit-mode text goes to the store only when it names a layer mode
// exactly; any other text leaves the stored one.
bool unknown_blend_mode(const qel_settings_row& row, wxWindow* w)
{
    // True means "do not store this row". All rows but the blit mode get false here and are stored
    // by their own rules.
    if (std::string(row.key) != qel_layer_settings::chosen_blend_mode_key)
        return false;
    // Without a text field there is nothing to compare, so the stored mode is left alone.
    auto* text = dynamic_cast<wxTextCtrl*>(w);
    if (!text)
        return true;
    const std::vector<std::string> modes = qel_dialogwindows::layer_modes();
    // The whole text must match, including case and spaces. With no layer modes known at all, no
    // text can match and the stored mode stays as it is.
    return std::find(modes.begin(), modes.end(), text->GetValue().utf8_string()) == modes.end();
}
}  // namespace

const std::vector<qel_settings_row>& qel_dialogwindows_rows()
{
    // Built at the first call and kept until the program ends, so the reference may be held.
    // Building, filling, storing and lookup must all use this same table, because they pair rows
    // and windows by index.
    static const std::vector<qel_settings_row> rows = make_rows();
    return rows;
}

// Returns the previous hook so that the caller can put it back later. An empty hook is allowed and
// restores the behaviour without one; the other three setters work the same way.
qel_dialogwindows::window_hook qel_dialogwindows::set_output_window_hook(window_hook hook)
{
    window_hook old = std::move(output_window_slot());
    output_window_slot() = std::move(hook);
    return old;
}

// Whatever the hook throws ends in on_wizard() and does not reach the event loop.
qel_dialogwindows::wizard_hook qel_dialogwindows::set_wizard_hook(wizard_hook hook)
{
    wizard_hook old = std::move(wizard_slot());
    wizard_slot() = std::move(hook);
    return old;
}

// Takes effect at the next pick, also in a dialog that is already open. The picker gets the dialog
// as parent and must answer an empty text when the user cancels.
qel_dialogwindows::file_picker qel_dialogwindows::set_file_picker(file_picker picker)
{
    file_picker old = std::move(picker_slot());
    picker_slot() = std::move(picker);
    return old;
}

// The list is asked for anew each time, so a new hook also affects the blit mode check of a dialog
// that is already open.
qel_dialogwindows::modes_hook qel_dialogwindows::set_layer_modes_hook(modes_hook hook)
{
    modes_hook old = std::move(modes_slot());
    modes_slot() = std::move(hook);
    return old;
}

// The hook wins over the track manager. With neither, the list is empty: the blit mode then has an
// empty default and is not stored.
std::vector<std::string> qel_dialogwindows::layer_modes()
{
    if (modes_slot())
        return modes_slot()();
    return g_trackmanager ? g_trackmanager->layer_mode_names() : std::vector<std::string>();
}

// The title passed in is ignored; the dialog always has its own.
qel_dialogwindows::qel_dialogwindows(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                     const wxSize& size, long style)
    : wxDialog(parent, id, "Windows Startup Misc", pos, size, style)
{
    notebook_ = new wxNotebook(this, wxID_ANY);
    // Pages are pushed in the order of their numbers, so pages_[p] is page p; the builder and the
    // titles rely on this.
    for (int p = 0; p < windows_page_count; ++p) {
        wxWindow* page;
        // Only the output page can scroll, in steps of 10 pixels; the others are plain panels.
        if (p == windows_page_output) {
            auto* scrolled = new wxScrolledWindow(notebook_, wxID_ANY);
            scrolled->SetScrollRate(10, 10);
            page = scrolled;
        } else {
            page = new wxPanel(notebook_, wxID_ANY);
        }
        pages_.push_back(page);
    }
    const std::vector<qel_settings_row>& rows = qel_dialogwindows_rows();
    // All pages must exist before this call, since the rows name their page by number. It also
    // fills controls_, which control() and button() need.
    qel_build_setting_rows(rows, pages_, controls_);
    // The last argument selects a page as it is added, so the dialog opens on the first one.
    for (int p = 0; p < windows_page_count; ++p)
        notebook_->AddPage(pages_[p], page_titles[p], p == 0);

    // The standard ids let wxDialog end the modal run by itself. OK does not store anything here;
    // the caller has to call store() afterwards.
    ok_ = new wxButton(this, wxID_OK);
    cancel_ = new wxButton(this, wxID_CANCEL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok_, 0, wxALL, 5);
    buttons->Add(cancel_, 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook_, 1, wxEXPAND | wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(top);
    // Replaces the size passed to the constructor. Layout() then fits the sizers to it, and
    // Centre() comes after both, because it needs the final size.
    SetSize(1000, 624);
    ok_->SetDefault();
    Layout();
    // Disabling the page also blocks the controls on it, so its values can be seen but not
    // changed.
    pages_[windows_page_sdi]->Disable();
    Centre();

    // The mouse-wheel targets: the program's example addresses, in order.
    if (auto* wheel = dynamic_cast<wxComboBox*>(control(startup::path, startup::wheel_target_key))) {
        // Clear() empties the text field along with the list, so this has to happen before fill()
        // puts the stored target in. The controls must already be built, or the lookup finds
        // nothing.
        wheel->Clear();
        for (const std::string& a : qel_address_resolver::example_addresses())
            wheel->Append(wx(a));
    }
    restart_ = false;
}

// Path and key together identify a setting, since the same key may stand under several paths. The
// callers cast the result or test it, so a missing control leads to no action instead of a crash.
wxWindow* qel_dialogwindows::control(const std::string& path, const std::string& key) const
{
    return controls_.find(qel_dialogwindows_rows(), path, key);
}

wxButton* qel_dialogwindows::button(const std::string& label, int nth) const
{
    const std::vector<qel_settings_row>& rows = qel_dialogwindows_rows();
    // The count drops only at a button whose label matches, as && stops before nth-- otherwise.
    // For "..." with nth 1, the clip button lowers nth to 0 and the next "...", the one for the
    // showfile, is returned. The label alone would not do, because three buttons carry it.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].control == qel_row_control::button && label == rows[i].label && nth-- == 0)
            return dynamic_cast<wxButton*>(controls_.window[i]);
    return nullptr;
}

// Setting a control from code does not run the handlers, so the three that enable or disable
// dependent fields are called by hand, after all values are in. on_main_spin() is left out:
// opening the dialog must not move the main window.
void qel_dialogwindows::fill(qel_settings_store& store)
{
    qel_fill_setting_rows(qel_dialogwindows_rows(), controls_, store);
    // An empty event to satisfy the signatures; the handlers called here do not look at it and
    // read the controls instead.
    wxCommandEvent none(wxEVT_NULL, 0);
    on_main_place(none);
    on_render_size_toggle(none);
    on_set_type(none);
}

void qel_dialogwindows::store(qel_settings_store& store)
{
    // The last argument is asked about the rows and holds back a blit mode that names no layer
    // mode, while the other settings are still written.
    qel_store_setting_rows(qel_dialogwindows_rows(), controls_, store, unknown_blend_mode);
}

// Position and size can be edited only while "Specify Size and Position" is chosen. As disabled
// spins send no events, the main window also follows the spins only in that state. The numbers
// stay in the fields when they are disabled.
void qel_dialogwindows::on_main_place(wxCommandEvent&)
{
    auto* specify = dynamic_cast<wxRadioButton*>(control(mainwin::path, mainwin::specify_key));
    const bool on = specify && specify->GetValue();
    for (const char* key : {mainwin::pos_x_key, mainwin::pos_y_key, mainwin::size_x_key, mainwin::size_y_key})
        if (wxWindow* w = control(mainwin::path, key))
            w->Enable(on);
}

// Width and height for rendering are open only while the box is ticked; a missing box counts as
// not ticked.
void qel_dialogwindows::on_render_size_toggle(wxCommandEvent&)
{
    auto* box = dynamic_cast<wxCheckBox*>(control(outwin::path, outwin::different_render_size_key));
    const bool on = box && box->GetValue();
    for (const char* key : {outwin::render_size_x_key, outwin::render_size_y_key})
        if (wxWindow* w = control(outwin::path, key))
            w->Enable(on);
}

// The file field and its "..." button go together, so that a file cannot be picked into a field
// that is switched off.
void qel_dialogwindows::on_set_type(wxCommandEvent&)
{
    auto* box = dynamic_cast<wxRadioBox*>(control(startup::set_path, startup::set_type_key));
    const bool on = box && box->GetSelection() == startup::set_type_specific;
    if (wxWindow* w = control(startup::set_path, startup::set_file_key))
        w->Enable(on);
    // The button has no settings key, so control() cannot find it; the search goes by id through
    // the dialog's child windows.
    if (wxButton* b = FindWindow(id_set_picker) ? dynamic_cast<wxButton*>(FindWindow(id_set_picker)) : nullptr)
        b->Enable(on);
}

// Each change of one spin applies all four values, so the window matches the fields as a whole. It
// moves at once, before OK, and no setting is written here.
void qel_dialogwindows::on_main_spin(wxSpinEvent&)
{
    // The parent is taken to be the main window, so the dialog must be created with it; without a
    // parent nothing happens.
    wxWindow* main = GetParent();
    if (!main)
        return;
    // The inner size, as start-up and "Lock" give it: the stored width and
    // height then mean the same whoever applies them.
    main->SetClientSize(spin_value(control(mainwin::path, mainwin::size_x_key)),
                        spin_value(control(mainwin::path, mainwin::size_y_key)));
    // Move() places the outer frame, unlike the size above, which is the inner one: X 100 and Y 50
    // put the corner of the frame there, not that of the content.
    main->Move(spin_value(control(mainwin::path, mainwin::pos_x_key)),
               spin_value(control(mainwin::path, mainwin::pos_y_key)));
}

// Applies the numbers now in the fields, whether or not they were stored, so a place can be tried
// out before OK.
void qel_dialogwindows::on_place_output(wxCommandEvent&)
{
    // Asked at each press and not kept, so the window may be opened, closed or replaced while the
    // dialog is up. Without a hook or a window the button has no effect.
    wxWindow* out = output_window_slot() ? output_window_slot()() : nullptr;
    if (!out)
        return;
    out->Move(spin_value(control(outwin::path, outwin::pos_x_key)), spin_value(control(outwin::path, outwin::pos_y_key)));
    out->SetClientSize(spin_value(control(outwin::path, outwin::size_x_key)),
                       spin_value(control(outwin::path, outwin::size_y_key)));
}

void qel_dialogwindows::on_wizard(wxCommandEvent&)
{
    // Whatever goes wrong inside the wizard, this dialog stays open.
    try {
        // A hook replaces the wizard completely; the real one is not run after it.
        if (wizard_slot())
            wizard_slot()();
        else
            run_lumitrex_correction_wizard();
    } catch (...) {
    }
}

// The shared part of the three "..." buttons: path and key name the text field that receives the
// file. Only the field changes; the setting follows when store() runs.
void qel_dialogwindows::pick_into(const char* path, const char* key, const std::string& message,
                                  const std::string& default_file, const std::string& wildcard)
{
    const std::string chosen = picker_slot() ? picker_slot()(this, message, default_file, wildcard)
                                             : toolkit_file_picker(this, message, default_file, wildcard);
    // Empty means cancelled, so the text already in the field survives.
    if (chosen.empty())
        return;
    if (auto* field = dynamic_cast<wxTextCtrl*>(control(path, key)))
        field->SetValue(wx(chosen));
}

void qel_dialogwindows::on_pick_clip(wxCommandEvent&)
{
    // The pattern goes in as the default file name, the wildcard is empty; the toolkit dialog then
    // falls back to its filter for all files.
    pick_into(startup::path, startup::default_clip_key, "Default Clip", "*.*", "");
}

void qel_dialogwindows::on_pick_showfile(wxCommandEvent&)
{
    // Here it is the other way round: no default name, but a filter for the two showfile endings.
    pick_into(startup::path, startup::showfile_key, "Startup Showfile", "", showfile_wildcard);
}

void qel_dialogwindows::on_pick_set(wxCommandEvent&)
{
    // Writes to the set path, not the startup path the other two pickers use. The button is
    // enabled only while "Specific Set" is chosen, see on_set_type().
    pick_into(startup::set_path, startup::set_file_key, "Default Set", "*.qes", "");
}
