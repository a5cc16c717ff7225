// One page of the cue playlist: a grid of cue cells (columns of rows), a
// comment per row and a cue pointer naming the next row to fire. Firing a
// row fires every column's cell of that row; each column is a lane of its
// own (a Clear Clip cell clears only the clips its column started). The
// container remembers which cells run a clip, which row time codes fired
// and whose property page is shown.
//
// Owned by its playlist (non-owning back pointer); owns its cells and row
// comments. Main thread only. Its receiver is the playlist, with the
// container's index as report id; kind 1013 tells the playlist that the
// pointer or the grid changed.
#pragma once
#include "widgets/qel_button.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget_types.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class TiXmlElement;
class qel_editabletextbutton;
class qel_playlist;
class qel_playlistitem;

// Whether the text holds a time code "HH:MM:SS:FF" (minutes and seconds
// 00..59, frames 00..39) anywhere in it. A plain fixed-width scan.
bool qel_timecode_is_valid(const std::string& text);
// -1 when a is no time code, else 1 when b is none, else the byte-wise
// comparison of the two texts (-1, 0, 1): fixed widths make byte order time
// order.
int qel_timecode_compare(const std::string& a, const std::string& b);

class qel_playlistcontainer : public qel_button {
public:
    static constexpr int none = -33;
    // The notice kind sent to the playlist.
    static constexpr int notice_changed = 1013;
    // Row comments report 100 + their row.
    static constexpr int comment_report_base = 100;
    static constexpr float row_pitch = 1.05f;
    static constexpr float cell_width = 8.0f;
    static constexpr float column_pitch = 8.05f;
    static constexpr float comment_width = 4.0f;

    // Every cell is made here; tests put recording cells in (empty: plain
    // qel_playlistitem).
    static std::function<qel_playlistitem*(qel_playlistcontainer*, int column, int row)> make_item_hook;

    // playlist: non-owning; may be null (then no scrolling or go-next
    // requests reach anyone). The grid comes from "/windows/misc/
    // playlistgrid" "cols" and "rows" (3 and 20).
    explicit qel_playlistcontainer(qel_playlist* playlist);
    ~qel_playlistcontainer() override;
    int get_type() override { return qel_type_playlistcontainer; }
    void draw() override;
    // A released row comment makes its row the next to fire.
    void on_child_changed(const qel_value_event& e) override;
    // Appends "QelvarothPlaylistContainerVersion2".
    void save_xml(TiXmlElement* parent) override;
    // Rebuilds the grid from a "QelvarothPlaylistContainerVersion2" element.
    // Short columns are padded with empty cells to the longest.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Rebuilds the grid from an older "playlistcontainer" element: column 0
    // the clips, column 1 keystone loads, column 2 IO commands.
    void load_old_layout(const TiXmlElement* element);

    // --- Grid -------------------------------------------------------------------
    qel_ptr<qel_playlistitem> cell(int column, int row) const;
    int row_count() const;
    int column_count() const { return static_cast<int>(columns_.size()); }
    // Deletes every cell and comment (their clips leave the tracks first).
    void clear();
    void set_grid(int cols, int rows);
    // A new comment "row + 1", reporting to this container.
    qel_editabletextbutton* make_row_comment(int row);
    // The cell popup's grid edits: one cell (insert or remove at
    // (column, row)), a whole row or a whole column.
    void edit_grid(int column, int row, bool insert, bool is_row, bool is_column);
    void set_active_item(const qel_ptr<qel_playlistitem>& item);
    qel_ptr<qel_playlistitem> get_active_item() const { return active_item_; }
    // The row's comment; when it is a number, the text of the row's first
    // Trigger Clip cell when there is one. "-" outside the grid.
    std::string row_name(int row) const;
    std::string row_comment_text(int row) const;
    qel_editabletextbutton* row_comment(int row) const;
    int row_comment_count() const { return static_cast<int>(row_comments_.size()); }
    // The 1-based number of the next cue; empty past the last row.
    std::string next_cue_label() const;

    // --- Cues -------------------------------------------------------------------
    // Fires the pointer row (clamped) and moves on. With honour_held a
    // "manual, end clip" cell above the pointer whose clip still plays is
    // asked to end at its clip's end instead, and nothing fires.
    void go(bool honour_held);
    void go_to_row(int row, bool scroll);
    void step_next() { go_to_row(pointer_ + 1, true); }
    void step_back();
    bool has_next_row() const { return pointer_ < row_count(); }
    bool has_previous_row() const { return pointer_ > 0; }
    // The first comment beginning with text: the row after it is next.
    bool go_to_named_row(const std::string& text, bool scroll);
    // Fires the latest time-coded row that code has reached, once.
    bool apply_timecode(const std::string& code);
    // The item's own condition or timer moves the cue on, once per row.
    bool advance_once(qel_playlistitem* item);
    void reset();
    void reset_all();
    void reset_running();
    void stop_items();
    void prime_items();
    void set_running(qel_playlistitem* item, bool on);
    std::vector<qel_ptr<qel_playlistitem>> running_items(int column);
    // Removes the layers of the column's running cells; true when any went.
    bool clear_column(int column);
    void pause_running(bool hold);
    int cue_time();

    int get_pointer() const { return pointer_; }
    qel_playlist* get_playlist() const { return playlist_; }
    int get_last_advanced_row() const { return last_advanced_row_; }
    const std::set<std::string>& fired_timecodes() const { return fired_timecodes_; }
    // Columns that have an entry in the running map (empty ones included).
    std::vector<int> running_columns() const;

private:
    struct by_identity {
        bool operator()(const qel_ptr<qel_playlistitem>& a, const qel_ptr<qel_playlistitem>& b) const;
    };
    using item_set = std::set<qel_ptr<qel_playlistitem>, by_identity>;

    qel_playlistitem* new_item(int column, int row);
    void destroy_item_now(const qel_ptr<qel_playlistitem>& item);
    void destroy_later(const qel_ptr<qel_widget>& w);
    void renumber();
    void notify_playlist();
    void draw_grid();
    void draw_item(qel_playlistitem& item, float x, float y);

    qel_playlist* playlist_;  // non-owning; owns this container
    std::vector<std::vector<qel_ptr<qel_playlistitem>>> columns_;
    std::vector<qel_ptr<qel_editabletextbutton>> row_comments_;
    int pointer_ = none;
    qel_ptr<qel_playlistitem> active_item_;
    int last_advanced_row_ = none;
    std::map<int, item_set> running_;
    std::set<std::string> fired_timecodes_;
};
