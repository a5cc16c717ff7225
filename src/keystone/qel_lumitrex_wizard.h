// The Lumitrex correction wizard: turns a Lumitrex export folder (per
// projector "warpmap_N.png", "blending_N.png", "blackLevelAdjust_N.bmp") into
// the effect pack "effects/hw_Lumitrex.fxpack" beside the program, which the
// render output applies when "/windows/lumitrex/" "open_on_start" is on.
//
// The pack's three pictures are the projectors' tiles pasted side by side in
// the layout the operator arranges; its shader comes from the base pack
// "effects/hw_LumitrexBase.fxpack". The layout rules, the folder check and
// the pack writing are plain functions so that they can be driven without a
// screen; the two wizard pages only put them on the toolkit's controls.
//
// Main thread only; the wizard is modal.
#pragma once
#include "keystone/qel_wizard_pages.h"

#include <memory>
#include <string>
#include <vector>
#include <wx/wizard.h>

struct FIBITMAP;
class wxGrid;
class wxGridEvent;
class wxOutputStream;
class wxZipOutputStream;

// Builds the wizard, runs it modally and, when the operator finishes, writes
// the pack; a pack that cannot be made whole is reported and the previous
// one stays. Nothing of the wizard outlives the call.
void run_lumitrex_correction_wizard();

// The projector arrangement the layout page edits: a square of cells, each
// empty or holding a projector number as two digits ("01").
class qel_lumitrex_layout {
public:
    // A message box's text and caption; empty message when the check passed.
    struct verdict {
        std::string message;
        std::string caption;
        bool ok() const { return message.empty(); }
    };

    // Sizes the square to count x count cells, all empty, and lays the
    // default linear layout: 01, 02, ... along the first row, complete.
    void reset(int count);
    // A left click on a cell: starts over when the layout is complete or the
    // cell is numbered, then numbers the cell with the next number.
    void click(int row, int col);
    // A double click: every cell empty, nothing numbered.
    void clear();
    // The finish check; on success columns and rows are the accepted size.
    verdict check(int& columns, int& rows) const;

    int size() const { return count_; }
    const std::string& cell(int row, int col) const;
    void set_cell(int row, int col, const std::string& text);
    int click_count() const { return click_count_; }
    int first_row() const { return first_row_; }
    int first_col() const { return first_col_; }
    // Whether the block from the first numbered cell to the last one is
    // selected (a complete layout), and that block.
    bool has_selection() const { return selected_; }
    int selection_bottom() const { return sel_row_; }
    int selection_right() const { return sel_col_; }

private:
    void wipe();

    int count_ = 0;
    std::vector<std::string> cells_;  // row-major, count_ x count_
    int click_count_ = 1;
    int first_row_ = 0;
    int first_col_ = 0;
    bool selected_ = false;
    int sel_row_ = 0;
    int sel_col_ = 0;
};

// "warpmap_N.png" files found in folder from N = 0 on, up to the first gap.
int qel_lumitrex_count_maps(const std::string& folder);

// The folder page's check: the number of warp maps and the size of
// "warpmap_0.png", or the message that keeps the page.
struct qel_lumitrex_folder_check {
    int map_count = 0;
    int map_width = 0;
    int map_height = 0;
    std::string message;  // empty when the wizard may go on
    std::string caption;
};
qel_lumitrex_folder_check qel_check_lumitrex_folder(const std::string& folder);

// A FreeImage picture released when it goes.
struct qel_freeimage_deleter {
    void operator()(FIBITMAP* b) const;
};
using qel_freeimage_ptr = std::unique_ptr<FIBITMAP, qel_freeimage_deleter>;

// Pastes the tiles folder + prefix + (n - 1) + "." + extension of every cell
// numbered n within columns x rows of the layout into one 32-bit picture of
// (columns x tile_width) by (rows x tile_height), column 0 at the left and
// row 0 at the top. Null when a cell is empty or no number, or a tile is
// missing, unreadable or larger than a tile; the file at fault, or the
// cell, goes into problem.
qel_freeimage_ptr compose_lumitrex_map(const std::string& folder, const std::string& prefix,
                                       const std::string& extension, const qel_lumitrex_layout& layout,
                                       int columns, int rows, int tile_width, int tile_height,
                                       std::string* problem = nullptr);

// Starts the entry "textures/" + name and writes the picture into it as PNG,
// then lets go of the picture; an entry without picture stays empty.
void write_png_entry(const std::string& name, qel_freeimage_ptr picture, wxZipOutputStream& zip);

// Everything the pack is made of.
struct qel_lumitrex_pack_job {
    std::string export_folder;  // with or without a trailing "/"
    const qel_lumitrex_layout* layout = nullptr;
    int columns = 0;
    int rows = 0;
    int tile_width = 0;
    int tile_height = 0;
    std::string base_pack;  // the pack holding "effects/sys_lumitrex_base.qef"
    std::string output;     // the pack written
};

// Checks the base pack, its shader and every tile first, composes the
// three maps, writes the pack beside the output and renames it over the
// output. On any failure the output is left as it was and problem lists
// what is missing or wrong (one line each).
bool qel_write_lumitrex_pack(const qel_lumitrex_pack_job& job, std::string& problem);

// The shader text as the pack carries it: every non-empty line of the base
// shader, each ended by "\n".
std::string qel_lumitrex_shader_lines(const std::string& base);

// The wizard's first page: the export folder, checked on Next.
class qel_keystone2LumitrexFolderPage : public wxFolderPage {
public:
    explicit qel_keystone2LumitrexFolderPage(wxWizard* parent);
    bool TransferDataFromWindow() override;

    int map_count = 0;
    int map_width = 0;
    int map_height = 0;
};

// The wizard's second page: the projectors arranged in a grid.
class qel_keystone2LumitrexProjectorlayoutWizardPage : public wxWizardPageSimple {
public:
    explicit qel_keystone2LumitrexProjectorlayoutWizardPage(wxWizard* parent);
    bool TransferDataFromWindow() override;

    // Lays the default layout when the page comes into view after the folder
    // page; called by the show event and by tests.
    void prepare();
    void on_cell_left_click(wxGridEvent& event);
    void on_cell_left_dclick(wxGridEvent& event);
    void on_show(wxShowEvent& event);

    int layout_columns = 0;
    int layout_rows = 0;
    wxGrid* grid = nullptr;  // child window
    qel_lumitrex_layout layout;

private:
    // Puts the layout's cells and selection on the grid.
    void show_layout();

    wxDECLARE_EVENT_TABLE();
};
