// The file cache settings dialog, "Cache and File Settings": where the
// media engine keeps its "*.qvc" chunk files, a tree of the cache folders
// below the absolute cache folder from which the user deletes chunk files
// by hand, and the per-file codec settings the media engine remembers.
//
// Only the cache mode waits for OK. A folder chosen with "...", deleted
// chunk files and removed per-file settings take effect at once; Cancel
// undoes none of them.
//
// Deleting trusts no tree label: a path is acted on only when, made
// canonical, it lies inside the canonical cache root; only regular "*.qvc"
// files and then folders left empty are removed; symbolic links are neither
// followed nor crossed; an empty root or "/" deletes nothing.
//
// Main thread only; built, run modally and destroyed by the "Filecache"
// settings handler.
#pragma once
#include "dialogs/qel_settings_rows.h"

#include <functional>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/treectrl.h>

class qel_settings_store;
class wxButton;
class wxListCtrl;
class wxNotebook;
class wxRadioBox;
class wxTextCtrl;

// The dialog's rows: the cache mode (on OK).
const std::vector<qel_settings_row>& qel_dialogfilecache_rows();

// Deletes what one tree label names below the cache root (see above).
// Answers how many files and folders went.
int qel_delete_cache_entry(const std::string& cache_root, const std::string& label);

// Fills the cache tree: every folder under the root item, each with its
// chunk files. Symbolic links are not entered.
class wxDirTraverserQVC : public wxDirTraverser {
public:
    explicit wxDirTraverserQVC(wxTreeCtrl* tree) : tree_(tree) {}
    wxDirTraverseResult OnFile(const wxString& filename) override;
    wxDirTraverseResult OnDir(const wxString& dirname) override;

private:
    wxTreeCtrl* tree_;  // not owned
    wxTreeItemId folder_;
};

class qel_dialogfilecache : public wxDialog {
public:
    enum { id_mode = 20018, id_folder = 20019, id_choose = 20020, id_tree = 20021, id_delete = 6999,
           id_delete_settings = 7001 };

    // Fills the tree and the file list; the title given is replaced.
    qel_dialogfilecache(wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // "~/Library/Application Support/Qelvaroth/cache/" made absolute, with
    // "~", variables and dots resolved; it keeps its trailing separator.
    static std::string default_cache_path();

    // The mode from the store, then the controls that follow it.
    void fill(qel_settings_store& store);
    void store(qel_settings_store& store);

    void on_cache_mode(wxCommandEvent& event);
    void on_choose_folder(wxCommandEvent& event);
    void on_delete_cached(wxCommandEvent& event);
    void fill_file_settings();
    void on_delete_file_settings(wxCommandEvent& event);

    // The folder chooser: (message, starting folder) -> the chosen folder,
    // empty when cancelled. Tests replace it; answers the one before.
    using folder_picker = std::function<std::string(const std::string& message, const std::string& start)>;
    static folder_picker set_folder_picker(folder_picker picker);

    wxNotebook* notebook = nullptr;
    wxRadioBox* mode = nullptr;
    wxTextCtrl* folder = nullptr;
    wxButton* choose = nullptr;
    wxTreeCtrl* tree = nullptr;
    wxButton* delete_cached = nullptr;
    wxListCtrl* file_list = nullptr;
    wxButton* delete_settings = nullptr;

private:
    // The root the tree was filled from; deletion stays inside it.
    std::string cache_root_;
    qel_settings_controls controls_;

    wxDECLARE_EVENT_TABLE();
};
