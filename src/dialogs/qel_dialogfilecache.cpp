/*
 * Lets the user choose how media cache files are placed, delete cached chunks from disk and drop
 * the settings stored for single files. The constructor builds the pages and lists the cache once,
 * with full paths as tree labels; on_delete_cached passes such a label with cache_root_ to
 * qel_delete_cache_entry, which checks it again before removing anything. The mode passes through
 * a settings row in fill and store, whereas a chosen folder is written to the settings at once.
 * The constructor only preselects the first mode, so fill has to run before the stored one shows.
 */
#include "dialogs/qel_dialogfilecache.h"

#include "core/qel_configstore.h"
#include "dialogs/qel_settings_protocol.h"
#include "media/qel_filecache_settings.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

namespace fs = std::filesystem;
namespace filecache = qel_filecache_settings;

wxBEGIN_EVENT_TABLE(qel_dialogfilecache, wxDialog)
    EVT_RADIOBOX(qel_dialogfilecache::id_mode, qel_dialogfilecache::on_cache_mode)
    EVT_BUTTON(qel_dialogfilecache::id_choose, qel_dialogfilecache::on_choose_folder)
    EVT_BUTTON(qel_dialogfilecache::id_delete, qel_dialogfilecache::on_delete_cached)
    EVT_BUTTON(qel_dialogfilecache::id_delete_settings, qel_dialogfilecache::on_delete_file_settings)
wxEND_EVENT_TABLE()

namespace {
// The folder field shows the relative folder as the media engine uses it;
// it is only shown, never stored from here.
constexpr const char* relative_shown_key = filecache::relative_key;

std::vector<qel_settings_row> make_rows()
{
    // The labels' order matters: on_cache_mode compares the selected position with the mode
    // constants, so a label moved here would switch the wrong controls.
    qel_settings_row mode = qel_row_index(qel_row_control::radio_box, 0, "", "Cache path setting", filecache::path,
                                          filecache::mode_key, filecache::mode_default,
                                          "No Filecache|Relative Cachefolder to Clip|Absolute Cachefolder", 1, 1);
    // The event table listens for this id; without it a click on the radio box would not reach
    // on_cache_mode.
    mode.id = qel_dialogfilecache::id_mode;
    mode.tooltip =
        "'No Filecache' will directly load from media files, if possible (does not work with image sequences)\n"
        "'Relative Cachefolder' will create a folder relative to media file. Use this if you have different "
        "clips with the same name\n'Absolute' is the recommended default.";
    return {mode};
}

qel_dialogfilecache::folder_picker& picker_slot()
{
    // One slot shared by all dialogs, made on first use. It starts empty, which on_choose_folder
    // takes as a call for the toolkit's own folder dialog.
    static qel_dialogfilecache::folder_picker picker;
    return picker;
}

std::string toolkit_folder_picker(const std::string& message, const std::string& start)
{
    wxDirDialog dialog(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(start), wxDD_DEFAULT_STYLE,
                       wxDefaultPosition, wxSize(400, 300));
    dialog.Centre();
    // A cancelled dialog gives an empty string, which on_choose_folder reads as no choice made.
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath().utf8_string() : std::string();
}

bool is_chunk(const fs::path& p)
{
    // The comparison is exact: "clip.qvc" counts as a chunk, "clip.QVC" and "clip.qvc.bak" do not,
    // and so they are never deleted.
    return p.extension() == ".qvc";
}

// The path without links and dots, or empty when it does not exist.
fs::path canonical_or_empty(const fs::path& p)
{
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::path() : c;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool inside(const fs::path& inner, const fs::path& outer)
{
    // Compared part by part and not as text: "/cache/a" lies inside "/cache", while "/cache2/a"
    // does not, although its text starts the same. An inner path that ends first is outside as
    // well.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

// Removes the folder and its sub-folders that are empty, deepest first;
// never `keep`.
int remove_empty_folders(const fs::path& folder, const fs::path& keep)
{
    int removed = 0;
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a link to a folder is not taken for a folder
        // and stays out of the list.
        const fs::file_status s = it->symlink_status(ec);
        if (!ec && fs::is_directory(s))
            folders.push_back(it->path());
    }
    folders.push_back(folder);
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
        // Keeps the cache root in place even when it has become empty.
        if (*f == keep)
            continue;
        std::error_code e;
        // fs::remove takes away a folder only when it is empty, so a file that is not a chunk
        // keeps its folder alive.
        if (fs::is_empty(*f, e) && !e && fs::remove(*f, e))
            ++removed;
    }
    return removed;
}
}  // namespace

// Deletes the chunk file or the chunks below the folder that label names, and gives the number of
// files and folders removed. A refused path gives 0, as does one where nothing could be removed.
// The order is fixed: root and target are first resolved and compared, and only then is the disk
// changed.
int qel_delete_cache_entry(const std::string& cache_root, const std::string& label)
{
    if (cache_root.empty() || label.empty())
        return 0;
    const fs::path root = canonical_or_empty(cache_root);
    // With "/" as the cache root, every path on the disk would count as inside it, so a bare root
    // folder is refused.
    if (root.empty() || root == root.root_path())
        return 0;
    // Dots are resolved in the text alone, without a look at links: "/cache/a/../b" becomes
    // "/cache/b". The canonical path follows links, and the comparison below rests on that
    // difference.
    const fs::path asked = fs::absolute(fs::path(label)).lexically_normal();
    const fs::path target = canonical_or_empty(asked);
    // A link anywhere on the way makes the canonical path differ from the
    // one asked for: such a path is not acted on.
    fs::path plain = asked;
    // A label with a separator at its end, such as "/cache/a/", has an empty last part; its parent
    // "/cache/a" is the form that canonical gives, so the two can be compared.
    if (!plain.has_filename())
        plain = plain.parent_path();
    if (target.empty() || target != plain || !inside(target, root))
        return 0;

    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (ec)
        return 0;
    int removed = 0;
    // A single file is removed only when it is a chunk; another file inside the cache gives 0.
    if (fs::is_regular_file(status)) {
        if (is_chunk(target) && fs::remove(target, ec))
            ++removed;
        return removed;
    }
    if (!fs::is_directory(status))
        return 0;
    // The iterator enters no linked folder; linked files are links, not
    // regular files, and stay.
    for (fs::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        // Each file has an error code of its own, so one that cannot be read or removed is passed
        // over; an error in ec would end the whole walk.
        std::error_code e;
        const fs::file_status s = it->symlink_status(e);
        if (!e && fs::is_regular_file(s) && is_chunk(it->path()) && fs::remove(it->path(), e))
            ++removed;
    }
    return removed + remove_empty_folders(target, root);
}

wxDirTraverseResult wxDirTraverserQVC::OnFile(const wxString& filename)
{
    // A file before any folder item goes under the root.
    const wxTreeItemId under = folder_.IsOk() ? folder_ : tree_->GetRootItem();
    // The label is the full path as the traversal delivers it. on_delete_cached gives this text to
    // qel_delete_cache_entry, so a shortened label would break deletion.
    tree_->AppendItem(under, filename);
    return wxDIR_CONTINUE;
}

wxDirTraverseResult wxDirTraverserQVC::OnDir(const wxString& dirname)
{
    std::error_code ec;
    // A linked folder is neither listed nor entered: its contents may lie outside the cache, and
    // qel_delete_cache_entry would refuse them anyway.
    if (fs::is_symlink(fs::path(dirname.utf8_string()), ec))
        return wxDIR_IGNORE;
    // Folders hang directly under the root item, nested ones too, so the path in the label and not
    // the place in the tree tells where a folder lies.
    folder_ = tree_->AppendItem(tree_->GetRootItem(), dirname);
    tree_->EnsureVisible(folder_);
    return wxDIR_CONTINUE;
}

const std::vector<qel_settings_row>& qel_dialogfilecache_rows()
{
    // Building, filling and storing all use this one table, so a row's index means the same
    // control in each of them.
    static const std::vector<qel_settings_row> rows = make_rows();
    return rows;
}

qel_dialogfilecache::folder_picker qel_dialogfilecache::set_folder_picker(folder_picker picker)
{
    // The former picker goes back to the caller, who can install it again later.
    folder_picker old = std::move(picker_slot());
    picker_slot() = std::move(picker);
    return old;
}

std::string qel_dialogfilecache::default_cache_path()
{
    // The separator at the end makes wxFileName take "cache" as a folder and not as a file name,
    // and it stays in the result. The tilde is replaced by the user's home folder.
    wxFileName name(wxString::FromUTF8("~/Library/Application Support/Qelvaroth/cache/"));
    name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                   wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    return name.GetFullPath().utf8_string();
}

qel_dialogfilecache::qel_dialogfilecache(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& pos,
                                         const wxSize& size)
    : wxDialog(parent, id, "Cache and File Settings", pos, size, wxDEFAULT_DIALOG_STYLE)
{
    notebook = new wxNotebook(this, wxID_ANY);
    auto* settings_page = new wxPanel(notebook, wxID_ANY);
    auto* cache_page = new wxPanel(notebook, wxID_ANY);
    auto* path_page = new wxPanel(notebook, wxID_ANY);

    // "Cache Path": the mode, then the folder and its chooser.
    qel_build_setting_rows(qel_dialogfilecache_rows(), {path_page}, controls_);
    // Row 0 has to stay the mode's radio box: the cast gives null for another kind of control, and
    // mode is used without a test further down.
    mode = dynamic_cast<wxRadioBox*>(controls_.window[0]);
    folder = new wxTextCtrl(path_page, id_folder, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    folder->SetToolTip("Enter cachefolder here");
    choose = new wxButton(path_page, id_choose, "...");
    choose->SetToolTip("Press button to choose a folder");
    auto* folder_line = new wxBoxSizer(wxHORIZONTAL);
    folder_line->Add(folder, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    folder_line->Add(choose, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The page has no sizer until qel_build_setting_rows has run, so the folder line can only be
    // added after that call.
    path_page->GetSizer()->Add(folder_line, 0, wxEXPAND | wxALL, 5);

    // "Cache Management"
    auto* cached_box = new wxStaticBoxSizer(
        wxVERTICAL, cache_page, "Current Cached Media (Imagesequences have relative paths and do not show up here!)");
    tree = new wxTreeCtrl(cached_box->GetStaticBox(), id_tree, wxDefaultPosition, wxDefaultSize,
                          wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE |
                              wxSUNKEN_BORDER);
    tree->SetToolTip("You can see and delete unused cache files here\nAbsolute cache mode (see previous tab) only!");
    delete_cached = new wxButton(cache_page, id_delete, "Delete");
    cached_box->Add(tree, 1, wxEXPAND | wxALL, 5);
    auto* cache_sizer = new wxBoxSizer(wxVERTICAL);
    cache_sizer->Add(cached_box, 1, wxEXPAND | wxALL, 5);
    cache_sizer->Add(delete_cached, 0, wxALIGN_CENTER | wxALL, 5);
    cache_page->SetSizer(cache_sizer);

    // "File Specific Settings"
    auto* settings_box = new wxStaticBoxSizer(wxVERTICAL, settings_page,
                                              "These are stored settings for specific files. To change a setting, "
                                              "delete it here and reload the media file");
    file_list = new wxListCtrl(settings_box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxSUNKEN_BORDER);
    delete_settings = new wxButton(settings_page, id_delete_settings, "Delete selected settings");
    settings_box->Add(file_list, 1, wxEXPAND | wxALL, 5);
    auto* settings_sizer = new wxBoxSizer(wxVERTICAL);
    settings_sizer->Add(settings_box, 1, wxEXPAND | wxALL, 5);
    settings_sizer->Add(delete_settings, 0, wxALIGN_CENTER | wxALL, 5);
    settings_page->SetSizer(settings_sizer);

    notebook->AddPage(path_page, "Cache Path", true);
    notebook->AddPage(cache_page, "Cache Management");
    notebook->AddPage(settings_page, "File Specific Settings");

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxEXPAND | wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER);
    SetSizer(top);
    SetSize(800, 500);
    mode->SetSelection(0);
    Layout();
    Centre();

    // The tree, from the absolute folder as stored now (opening the dialog
    // always leaves one in the store).
    cache_root_ =
        qel_settings().get_string(filecache::path, filecache::absolute_key, default_cache_path());
    // cache_root_ keeps this value as long as the dialog lives. Choosing another folder does not
    // change it, so the listed entries are still checked against the root they were read from.
    const wxTreeItemId root = tree->AddRoot(wxString::FromUTF8(cache_root_));
    if (wxDir::Exists(wxString::FromUTF8(cache_root_))) {
        wxDir dir(wxString::FromUTF8(cache_root_));
        wxDirTraverserQVC traverser(tree);
        // The pattern filters files only; folders are visited whatever their names are, so one
        // without chunks is listed as well.
        if (dir.IsOpened())
            dir.Traverse(traverser, "*.qvc", wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
    }
    tree->Expand(root);
    fill_file_settings();
}

void qel_dialogfilecache::fill(qel_settings_store& store)
{
    qel_fill_setting_rows(qel_dialogfilecache_rows(), controls_, store);
    // Setting a radio box in code sends no event, so the handler is called directly to bring the
    // folder field, the chooser and the tree in line with the mode.
    wxCommandEvent none(wxEVT_NULL, 0);
    on_cache_mode(none);
}

void qel_dialogfilecache::store(qel_settings_store& store)
{
    // Only the mode is a row and written here; the absolute folder is stored by on_choose_folder.
    qel_store_setting_rows(qel_dialogfilecache_rows(), controls_, store);
}

void qel_dialogfilecache::on_cache_mode(wxCommandEvent& event)
{
    qel_settings_store& s = qel_settings();
    switch (mode->GetSelection()) {
    case filecache::mode_none:
        folder->Disable();
        choose->Disable();
        tree->Disable();
        // ChangeValue, unlike SetValue, sends no text event.
        folder->ChangeValue(wxEmptyString);
        break;
    case filecache::mode_relative:
        folder->Enable();
        choose->Disable();
        tree->Disable();
        folder->ChangeValue(
            wxString::FromUTF8(s.get_string(filecache::path, relative_shown_key, filecache::relative_default)));
        break;
    // Absolute mode is also the fallback for a selection that matches neither of the cases above.
    // It is the one mode in which the chooser and the tree can be used.
    default:
        folder->Enable();
        choose->Enable();
        tree->Enable();
        folder->ChangeValue(
            wxString::FromUTF8(s.get_string(filecache::path, filecache::absolute_key, default_cache_path())));
        break;
    }
    event.Skip();
}

void qel_dialogfilecache::on_choose_folder(wxCommandEvent& event)
{
    qel_settings_store& s = qel_settings();
    std::string start = s.get_string(filecache::path, filecache::absolute_key, "");
    if (start.empty()) {
        // Beside the program, as a first guess.
        const wxString program = wxTheApp && wxTheApp->argc > 0 ? wxTheApp->argv[0] : wxString();
        start = wxFileName(program).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string() + "/cache";
        s.set_string(filecache::path, filecache::absolute_key, start);
    }
    const std::string message = "Select a new cache directory";
    // An installed picker takes the place of the toolkit's dialog and gets the same message and
    // start folder.
    const std::string chosen = picker_slot() ? picker_slot()(message, start) : toolkit_folder_picker(message, start);
    if (!chosen.empty()) {
        // Stored with one separator at its end; the root already has it.
        const char separator = static_cast<char>(wxFileName::GetPathSeparator());
        s.set_string(filecache::path, filecache::absolute_key,
                     chosen.back() == separator ? chosen : chosen + separator);
        // Shows the folder just stored: the handler reads it back from the settings. The chooser
        // is enabled in absolute mode only, so that branch runs.
        wxCommandEvent none(wxEVT_NULL, 0);
        on_cache_mode(none);
    }
    event.Skip();
}

void qel_dialogfilecache::on_delete_cached(wxCommandEvent&)
{
    wxArrayTreeItemIds selected;
    tree->GetSelections(selected);
    // Items below one deleted earlier are gone with it.
    std::set<void*> gone;
    // A lambda cannot call itself by name, so it is handed to itself as self. It collects the item
    // and everything below it.
    auto note_gone = [&](const wxTreeItemId& item, auto&& self) -> void {
        gone.insert(item.GetID());
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            self(c, self);
    };
    for (const wxTreeItemId item : selected) {
        if (gone.count(item.GetID()))
            continue;
        qel_delete_cache_entry(cache_root_, tree->GetItemText(item).utf8_string());
        // Noted before the item is deleted, since its children cannot be listed afterwards. The
        // ids serve only to recognise later selections, whose items must not be touched once they
        // are gone.
        note_gone(item, note_gone);
        if (item == tree->GetRootItem()) {
            // The root stays as the tree's anchor; its entries go.
            gone.erase(item.GetID());
            tree->DeleteChildren(item);
        } else {
            tree->Delete(item);
        }
    }
}

void qel_dialogfilecache::fill_file_settings()
{
    // ClearAll removes the columns too, so they are inserted again on each refill.
    file_list->ClearAll();
    file_list->InsertColumn(0, "Filename");
    file_list->InsertColumn(1, "Codec");
    qel_configref config;
    config->save_now();
    // Held by value, so the loop walks a copy of the settings and not the store's own element.
    const TiXmlElement all = config->get_element(filecache::file_settings_path);
    long row = 0;
    for (const TiXmlElement* e = all.FirstChildElement(); e; e = e->NextSiblingElement(), ++row) {
        const char* name = e->Attribute("filename");
        const char* codec = e->Attribute("internal_externalcodec");
        // An entry without a file name still gets a row, with empty text; on_delete_file_settings
        // passes over such a row.
        file_list->InsertItem(row, wxString::FromUTF8(name ? name : ""));
        file_list->SetItem(row, 1, wxString::FromUTF8(codec ? codec : ""));
    }
    // Done last because the width is measured from the rows present at the time of the call.
    file_list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    file_list->SetColumnWidth(1, wxLIST_AUTOSIZE);
}

void qel_dialogfilecache::on_delete_file_settings(wxCommandEvent&)
{
    {
        // The block ends this config reference before fill_file_settings takes one of its own.
        qel_configref config;
        // The search starts at -1, before the first row, and goes on from the row last found. No
        // row is removed inside the loop, so the indices stay valid until the list is refilled.
        for (long row = file_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = file_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            std::string key = file_list->GetItemText(row, 0).utf8_string();
            // An empty name would name the settings folder itself.
            if (key.empty())
                continue;
            qel_configstore::make_key(key);
            config->remove_element(std::string(filecache::file_settings_path) + key);
        }
    }
    fill_file_settings();
}
