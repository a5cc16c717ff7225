// The preload bank: the grid of numbered places on the editor's Preload tab,
// each holding a preload clip ready to be started on a track. It is saved to
// and loaded from preload files ("*.qelpreload"); the editor saves it at
// shutdown when it was loaded from the default preload file. Owned by the
// editor panel; main thread only.
#pragma once
#include "core/qel_filesaveable.h"
#include "show/qel_preloadplace.h"
#include "widgets/qel_button.h"
#include "widgets/qel_scrollbar.h"
#include "widgets/qel_widget.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// What the bank's grid looks like at a size, worked out apart from GL so it
// can be checked without drawing.
struct qel_preload_layout {
    bool drawn = false;          // false: too few places for one row
    bool scrollbar = false;      // shown (never while a place is open)
    float scrollbar_width = 0.0f;
    float gap = 0.0f, pitch = 0.0f, row_pitch = 0.0f;
    float total = 0.0f;          // columns x pitch + 2 x gap: the grid's width in place units
    float scale_x = 0.0f, scale_y = 0.0f;
    float scroll_offset = 0.0f;  // the grid moves up by this (place units)
    // The lower left corner of each drawn (closed) place's cell in place
    // units from the grid's top left corner, in place order, and its index.
    struct cell {
        int index = 0;
        float x = 0.0f, y = 0.0f;
    };
    std::vector<cell> cells;
    int open_index = -1;         // the place shown enlarged, -1 for none
};

class qel_preloadbank : public qel_widget, public qel_filesaveable {
public:
    static constexpr int type_id = 42;

    qel_preloadbank();
    // The places are gone by now (save_if_default deletes them).
    ~qel_preloadbank() override;
    int get_type() override { return type_id; }
    void handle_mouse_event(const qel_mouse_event&) override {}
    void draw() override;
    void on_child_changed(const qel_value_event&) override {}

    // Makes rows x columns places numbered from 1, once.
    void build_places(int rows, int columns);
    // build_places with "/windows/misc/preload" "rows" (5) and "cols" (3).
    void build_configured_places();
    // The grid at the bank's size with the screen aspect a (height / width
    // of the screen rectangle); also what draw uses.
    qel_preload_layout layout(float aspect);

    // Every place's clip loses its media (a filled one is reset).
    void clear();
    // Files chosen in a dialog go into consecutive places from a number the
    // user gives; files beyond the last place are dropped.
    void import_clips();
    // The two questions import_clips asks, replaceable so tests can answer:
    // the chosen paths (empty: cancelled) and the start place (-1:
    // cancelled).
    static std::function<std::vector<std::string>()> choose_files;
    static std::function<int(int places)> ask_start_place;

    // The preload file: written with the filled places; read after parsing
    // the whole file first, so a file that cannot be read changes nothing
    // and is reported.
    bool save_preload(const std::string& path);
    bool load_preload(const std::string& path);
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    std::string check_file(const std::string& file) override;
    bool keeps_content_when_load_fails() const override { return true; }
    // Start-up: the default preload file in the program's folder, when it
    // exists.
    void load_default();
    // Shutdown: writes the bank back to the default preload file when that
    // is where it came from, then deletes the places.
    void save_if_default();
    // The same write, before a quit, reported nowhere: false, with the
    // reason, when the default preload file could not be written (it stays
    // as it was); true when it was, or when the bank came from elsewhere.
    bool write_default(std::string& problem);
    // The default preload file: the program folder's "./preload/default.qelpreload".
    static std::string default_path();

    // The places, left to right and top to bottom.
    size_t place_count() const { return places_.size(); }
    // The preload clip of a place; null outside the places.
    qel_widget* place_clip(size_t index);
    // Null outside 0..place_count() - 1.
    qel_preloadspacebase* place(int index) const;
    qel_preloadclip* clip(int index) const;
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    qel_scrollbar& scrollbar() { return scrollbar_; }
    qel_button& backdrop() { return backdrop_; }
    const std::string& loaded_path() const { return loaded_path_; }
    bool any_open() const { return any_open_; }

private:
    int count() const { return static_cast<int>(places_.size()); }
    // Whether the bank is written back to the default preload file.
    bool saves_to_default() const;
    // save_preload without the report.
    bool write_preload(const std::string& path, std::string& problem);

    qel_button backdrop_;
    qel_scrollbar scrollbar_;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<qel_preloadspacebase*> places_;  // owned
    std::string loaded_path_;
    bool any_open_ = false;
};
