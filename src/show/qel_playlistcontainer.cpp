/*
 * Keeps a grid of cue cells as columns of equal length, one text button per row beside it, and a
 * pointer to the row that fires next. go() fires that row and go_to_row() moves the pointer,
 * scrolls and tells the receiver; time codes, step buttons and advance_once() all end up in these
 * two. Running cells are filed by column in running_, so PosCol has to match a cell's real place
 * whenever that map is used, and grid edits renumber before they rebuild it. Cells and comments
 * are deleted by hand here, and both loading and resizing begin by clearing the old grid.
 */
#include "show/qel_playlistcontainer.h"
#include "show/qel_grid_settings.h"

#include "core/qel_configstore.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>
#include <wx/intl.h>

namespace playlist_grid = qel_playlist_grid_settings;

// When set, this makes the cells in place of the plain constructor, for new grids, edits and loads
// alike. What it returns is later deleted by the container, so it must come from new.
std::function<qel_playlistitem*(qel_playlistcontainer*, int, int)> qel_playlistcontainer::make_item_hook;

namespace {
bool digit_in(char c, char hi) { return c >= '0' && c <= hi; }

// "HH:MM:SS:FF" at text[at]: hours 00..99, minutes and seconds 00..59,
// frames 00..39.
bool timecode_at(const std::string& t, size_t at)
{
    // Reads up to t[at + 10], so the caller must make sure that eleven characters remain from at.
    return digit_in(t[at], '9') && digit_in(t[at + 1], '9') && t[at + 2] == ':' && digit_in(t[at + 3], '5') &&
           digit_in(t[at + 4], '9') && t[at + 5] == ':' && digit_in(t[at + 6], '5') && digit_in(t[at + 7], '9') &&
           t[at + 8] == ':' && digit_in(t[at + 9], '3') && digit_in(t[at + 10], '9');
}

// True only when strtod uses up the whole text: "7" and "7.1" pass, while "7.1.1" stops at the
// second dot and fails.
bool is_number(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && end != text.c_str() && *end == '\0';
}

struct grid_setting {
    int cols = 3;
    int rows = 20;
};

// The values come back as configured, with no range check; set_grid() and load_old_layout() clamp
// them in their own ways.
grid_setting read_grid_setting()
{
    qel_configref config;
    grid_setting g;
    g.cols = config->get_int(playlist_grid::path, playlist_grid::cols_key, playlist_grid::cols_default);
    g.rows = config->get_int(playlist_grid::path, playlist_grid::rows_key, playlist_grid::rows_default);
    return g;
}

std::string text_attribute(const TiXmlElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return v ? v : "";
}

// Grids beyond this are refused from files: a playlist of a hundred
// thousand cells is no show, and each cell is a widget.
constexpr int max_cells = 100000;
}  // namespace

// The code may stand anywhere in the text, so "Intro 00:01:00:00" counts as valid. The bound at +
// 11 keeps timecode_at() inside the string, and a text shorter than eleven characters never enters
// the loop.
bool qel_timecode_is_valid(const std::string& text)
{
    for (size_t at = 0; at + 11 <= text.size(); ++at)
        if (timecode_at(text, at))
            return true;
    return false;
}

// An invalid a sorts below everything, even another invalid text, so an unusable incoming code is
// never at or past a row's code. Valid texts are compared whole: fixed-width digits make string
// order equal time order, but words before the code take part in the comparison too.
int qel_timecode_compare(const std::string& a, const std::string& b)
{
    if (!qel_timecode_is_valid(a))
        return -1;
    if (!qel_timecode_is_valid(b))
        return 1;
    const int c = std::strcmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool qel_playlistcontainer::by_identity::operator()(const qel_ptr<qel_playlistitem>& a,
                                                   const qel_ptr<qel_playlistitem>& b) const
{
    // Orders by address, not by place in the grid, so the first cell of a set says nothing about
    // its row.
    return a.raw() < b.raw();
}

qel_playlistcontainer::qel_playlistcontainer(qel_playlist* playlist) : playlist_(playlist)
{
    set_bbox(0.0f, 0.0f, 28.5f, 16.5f);
    const grid_setting g = read_grid_setting();
    set_grid(g.cols, g.rows);
}

qel_playlistcontainer::~qel_playlistcontainer()
{
    clear();
}

qel_playlistitem* qel_playlistcontainer::new_item(int column, int row)
{
    if (make_item_hook)
        return make_item_hook(this, column, row);
    return new qel_playlistitem(this, column, row);
}

void qel_playlistcontainer::destroy_item_now(const qel_ptr<qel_playlistitem>& item)
{
    if (!item)
        return;
    // Drops the reference before the delete, so the active item does not point at a dead cell.
    if (active_item_.raw() == item.raw())
        active_item_ = nullptr;
    delete item.raw();
}

// Cells and comments removed by a grid edit may be the very widget whose
// menu asked for the edit: the registry deletes them after this pass.
void qel_playlistcontainer::destroy_later(const qel_ptr<qel_widget>& w)
{
    if (!w)
        return;
    if (g_widgetreg)
        g_widgetreg->delete_later(w);
    else
        delete w.raw();
}

// --- Grid ------------------------------------------------------------------------------

qel_ptr<qel_playlistitem> qel_playlistcontainer::cell(int column, int row) const
{
    // Out of range gives null, which lets callers ask for the row above row 0 or below the last
    // one without a check of their own.
    if (column < 0 || column >= column_count() || row < 0 || row >= row_count())
        return nullptr;
    const auto& col = columns_[static_cast<size_t>(column)];
    if (row >= static_cast<int>(col.size()))
        return nullptr;
    return col[static_cast<size_t>(row)];
}

int qel_playlistcontainer::row_count() const
{
    // The first column speaks for all, which is why edits and loads keep the columns equally long.
    return columns_.empty() ? 0 : static_cast<int>(columns_[0].size());
}

void qel_playlistcontainer::clear()
{
    // A cell going away takes its clip off the tracks with it: a layer
    // nobody owns would play on with no cue to stop it.
    for (auto& col : columns_)
        for (auto& item : col)
            if (item)
                item->reset_running();
    // The map and the active item let go of the cells before the loop below deletes them.
    running_.clear();
    active_item_ = nullptr;
    for (auto& col : columns_)
        for (auto& item : col)
            destroy_item_now(item);
    columns_.clear();
    for (auto& comment : row_comments_)
        if (comment)
            delete comment.raw();
    row_comments_.clear();
    // With no rows left this also puts the pointer at none and forgets the time codes already
    // fired.
    reset_all();
}

void qel_playlistcontainer::set_grid(int cols, int rows)
{
    clear();
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    // The product is taken in long long, as two large ints could overflow. Rows give way, not
    // columns: 1000 columns by 200 rows would be 200000 cells, so rows become 100000 / 1000 = 100.
    if (static_cast<long long>(cols) * rows > max_cells)
        rows = cols > 0 ? max_cells / cols : 0;
    for (int c = 0; c < cols; ++c) {
        columns_.emplace_back();
        for (int r = 0; r < rows; ++r)
            columns_.back().emplace_back(new_item(c, r));
    }
    for (int r = 0; r < rows; ++r)
        row_comments_.emplace_back(make_row_comment(r));
    // clear() has already reset once, but with an empty grid, which left the pointer at none. Now
    // that the rows exist it can go to row 0.
    reset_all();
}

qel_editabletextbutton* qel_playlistcontainer::make_row_comment(int row)
{
    auto* comment = new qel_editabletextbutton();
    char text[16];
    // Rows count from 0 and labels from 1, so row 0 starts out as "1".
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(row + 1));
    comment->set_text(text);
    // The row is carried in the report id, and on_child_changed() takes the base off again to find
    // it.
    comment->set_receiver(qel_ptr<qel_widget>(static_cast<qel_widget*>(this)), comment_report_base + row);
    return comment;
}

// Brings the position stored in each cell, and the report id of each comment, back in line with
// where they now stand. Without it a click on a comment would select the wrong row after an insert
// or removal.
void qel_playlistcontainer::renumber()
{
    for (size_t c = 0; c < columns_.size(); ++c)
        for (size_t r = 0; r < columns_[c].size(); ++r)
            if (columns_[c][r]) {
                columns_[c][r]->PosCol = static_cast<int>(c);
                columns_[c][r]->PosRow = static_cast<int>(r);
            }
    const qel_ptr<qel_widget> self(static_cast<qel_widget*>(this));
    for (size_t r = 0; r < row_comments_.size(); ++r)
        if (row_comments_[r])
            row_comments_[r]->set_receiver(self, comment_report_base + static_cast<int>(r));
}

// Edits a whole column, a whole row or, with neither flag, a single cell; is_column wins if both
// are set. Inserts clamp their position, removals outside the grid do nothing. Whatever is taken
// out is collected first and let go only after the grid and the running map are in order again.
void qel_playlistcontainer::edit_grid(int column, int row, bool insert, bool is_row, bool is_column)
{
    std::vector<qel_ptr<qel_playlistitem>> removed;
    std::vector<qel_ptr<qel_editabletextbutton>> removed_comments;
    const int cols = column_count();
    const int rows = row_count();
    if (is_column) {
        if (insert) {
            const int at = std::clamp(column, 0, cols);
            std::vector<qel_ptr<qel_playlistitem>> fresh;
            for (int r = 0; r < rows; ++r)
                fresh.emplace_back(new_item(at, r));
            columns_.insert(columns_.begin() + at, std::move(fresh));
        } else {
            if (column < 0 || column >= cols)
                return;
            removed = columns_[static_cast<size_t>(column)];
            columns_.erase(columns_.begin() + column);
        }
    } else if (is_row) {
        if (insert) {
            const int at = std::clamp(row, 0, rows);
            for (int c = 0; c < cols; ++c) {
                auto& col = columns_[static_cast<size_t>(c)];
                col.insert(col.begin() + std::min(at, static_cast<int>(col.size())), qel_ptr<qel_playlistitem>(new_item(c, at)));
            }
            qel_editabletextbutton* comment = make_row_comment(at);
            // The new row is named after the one above it: inserted below "7" it becomes "7.1". At
            // the top there is none above, so it keeps the number from make_row_comment().
            if (at > 0 && at - 1 < row_comment_count() && row_comments_[static_cast<size_t>(at - 1)])
                comment->set_text(row_comments_[static_cast<size_t>(at - 1)]->get_text() + ".1");
            const int comment_at = std::min(at, row_comment_count());
            row_comments_.insert(row_comments_.begin() + comment_at, qel_ptr<qel_editabletextbutton>(comment));
        } else {
            if (row < 0 || row >= rows)
                return;
            for (auto& col : columns_) {
                if (row < static_cast<int>(col.size())) {
                    removed.push_back(col[static_cast<size_t>(row)]);
                    col.erase(col.begin() + row);
                }
            }
            if (row < row_comment_count()) {
                removed_comments.push_back(row_comments_[static_cast<size_t>(row)]);
                row_comments_.erase(row_comments_.begin() + row);
            }
        }
    } else {
        if (column < 0 || column >= cols)
            return;
        auto& col = columns_[static_cast<size_t>(column)];
        if (insert) {
            const int at = std::clamp(row, 0, static_cast<int>(col.size()));
            // Only this column moves down, so the others each get a new cell at the bottom to stay
            // as long as it.
            col.insert(col.begin() + at, qel_ptr<qel_playlistitem>(new_item(column, at)));
            for (int c = 0; c < cols; ++c)
                if (c != column) {
                    auto& other = columns_[static_cast<size_t>(c)];
                    other.emplace_back(new_item(c, static_cast<int>(other.size())));
                }
            // Comments travel with the first column: an insert there pushes them down too. In
            // other columns they stay beside their rows, and the row that was added at the bottom
            // gets the next number, for example "21" after 20 rows.
            if (column == 0) {
                const int comment_at = std::min(at, row_comment_count());
                row_comments_.insert(row_comments_.begin() + comment_at,
                                     qel_ptr<qel_editabletextbutton>(make_row_comment(at)));
            } else {
                row_comments_.emplace_back(make_row_comment(rows));
            }
        } else {
            if (row < 0 || row >= static_cast<int>(col.size()))
                return;
            removed.push_back(col[static_cast<size_t>(row)]);
            col.erase(col.begin() + row);
            // The cells below moved up by one, so a new cell fills the bottom and the column keeps
            // its length. The row comments stay as they are.
            col.emplace_back(new_item(column, static_cast<int>(col.size())));
        }
    }
    // Must come before the map is rebuilt below, which files cells under their new PosCol.
    renumber();

    // The running map is keyed by column: after the columns moved, every
    // running cell is filed under its new column, and the cells that went
    // take their clips off the tracks and leave the map.
    std::set<qel_playlistitem*> gone;
    for (const auto& item : removed)
        if (item)
            gone.insert(item.raw());
    std::map<int, item_set> rekeyed;
    for (auto& [col, items] : running_) {
        (void)col;
        for (const auto& item : items)
            if (item && !gone.count(item.raw()))
                rekeyed[item->PosCol].insert(item);
    }
    running_ = std::move(rekeyed);
    for (const auto& item : removed) {
        if (!item)
            continue;
        item->reset_running();
        if (active_item_.raw() == item.raw())
            active_item_ = nullptr;
        // By now neither the grid, the running map nor the active item refers to the cell, so it
        // can wait for its deletion.
        destroy_later(qel_ptr<qel_widget>(item));
    }
    for (const auto& comment : removed_comments)
        destroy_later(qel_ptr<qel_widget>(comment));
}

void qel_playlistcontainer::set_active_item(const qel_ptr<qel_playlistitem>& item)
{
    active_item_ = item;
    if (item)
        item->bind_properties();
}

qel_editabletextbutton* qel_playlistcontainer::row_comment(int row) const
{
    if (row < 0 || row >= row_comment_count())
        return nullptr;
    return row_comments_[static_cast<size_t>(row)].raw();
}

std::string qel_playlistcontainer::row_comment_text(int row) const
{
    const qel_editabletextbutton* comment = row_comment(row);
    return comment ? comment->get_text() : std::string();
}

// A comment that is still a plain number tells little, so the row then takes the text of its first
// trigger clip from the left. Any other comment, or a row without such a clip, gives the comment
// itself; a row outside the grid gives a translated "-".
std::string qel_playlistcontainer::row_name(int row) const
{
    if (row < 0 || row >= row_count())
        return wxGetTranslation("-").utf8_string();
    const std::string text = row_comment_text(row);
    if (is_number(text))
        for (int c = 0; c < column_count(); ++c) {
            const qel_ptr<qel_playlistitem> item = cell(c, row);
            if (item && item->Type == qel_playlistitem::type_trigger_clip)
                return item->get_text();
        }
    return text;
}

std::string qel_playlistcontainer::next_cue_label() const
{
    const int next = pointer_ + 1;
    if (next >= 0 && next < row_count())
        return std::to_string(next);
    return {};
}

// --- Cues ------------------------------------------------------------------------------

void qel_playlistcontainer::go(bool honour_held)
{
    const int last = row_count() - 1;
    // A negative pointer becomes 0 and one past the end comes back to the last row: with 20 rows,
    // 20 becomes 19.
    pointer_ = pointer_ <= last ? std::max(pointer_, 0) : last;
    if (honour_held) {
        if (columns_.empty()) {
            go_to_row(pointer_ + 1, true);
            return;
        }
        for (int c = 0; c < column_count(); ++c) {
            const qel_ptr<qel_playlistitem> above = cell(c, pointer_ - 1);
            if (pointer_ >= 1 && above && above->is_manual_end_clip() && above->has_layer()) {
                above->arm_clip_end();
                return;
            }
        }
    }
    // Kept in a local because execute() may move pointer_ while the remaining columns still have
    // to fire this same row.
    const int row = pointer_;
    for (int c = 0; c < column_count(); ++c) {
        if (const qel_ptr<qel_playlistitem> item = cell(c, row))
            item->execute();
        // Cells above in this column are told to leave after the new cell has fired, the nearest
        // first.
        for (int r = row - 1; r >= 0; --r)
            if (const qel_ptr<qel_playlistitem> item = cell(c, r))
                item->leave();
    }
    // Read after firing: a cell that jumped the pointer wins.
    go_to_row(pointer_ + 1, true);
}

// Takes the row as given, without clamping; go() brings it into range before firing.
void qel_playlistcontainer::go_to_row(int row, bool scroll)
{
    pointer_ = row;
    // A moved pointer lets advance_once() work again for the row that used it last.
    last_advanced_row_ = none;
    if (scroll && playlist_) {
        // The scrollbar reads 1 at the top and 0 at the bottom, and up to four rows stay in view
        // above the pointer. If the pitch were 1, 20 rows in a height of 16.5 would overflow by
        // 3.5, and row 6 would give 1 - 2 / 3.5, about 0.43. Rows 0 to 4 stay at 1, as does a grid
        // that fits.
        const float overflow = static_cast<float>(row_count()) * row_pitch - get_height();
        float v = 1.0f;
        if (overflow > 0.0f)
            v = 1.0f - static_cast<float>(std::max(row - 4, 0)) * row_pitch / overflow;
        playlist_->vertical_scrollbar.set_value(std::clamp(v, 0.0f, 1.0f));
    }
    if (active_item_) {
        // The pointer names the row to come, so row - 1 is the one just fired. The property panel
        // follows it within the same column, but stays where it was if that cell is empty.
        const qel_ptr<qel_playlistitem> follow = cell(active_item_->PosCol, row - 1);
        if (follow && follow->Type != qel_playlistitem::type_empty)
            set_active_item(follow);
    }
    notify_playlist();
}

void qel_playlistcontainer::notify_playlist()
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, static_cast<float>(notice_changed)});
}

void qel_playlistcontainer::step_back()
{
    reset_running();
    go_to_row(pointer_ - 1, true);
}

// Matches the start of a comment and takes the first hit from the top, so in a numbered list "2"
// finds row "2" before "20".
bool qel_playlistcontainer::go_to_named_row(const std::string& text, bool scroll)
{
    for (int r = 0; r < row_comment_count(); ++r)
        if (row_comment_text(r).compare(0, text.size(), text) == 0) {
            go_to_row(r + 1, scroll);
            return true;
        }
    return false;
}

// Looks for the latest coded row that the time has reached, and fires each code once until
// reset(). With comments 00:01:00:00 and 00:02:00:00, a code of 00:01:30:00 passes over the second
// and takes the first. True means some row's code was reached, even if nothing new fired.
bool qel_playlistcontainer::apply_timecode(const std::string& code)
{
    if (row_comments_.empty())
        return false;
    std::map<std::string, int> coded;
    for (int r = 0; r < row_comment_count(); ++r) {
        const std::string text = row_comment_text(r);
        if (qel_timecode_is_valid(text))
            coded[text] = r;  // a text met again keeps the later row
    }
    // Walks from the highest text down, so the first code not above the time is the latest one
    // due.
    for (auto it = coded.rbegin(); it != coded.rend(); ++it) {
        if (qel_timecode_compare(code, it->first) < 0)
            continue;
        // Stops here without trying earlier codes; otherwise the next frame would jump back to an
        // older cue.
        if (fired_timecodes_.count(it->first))
            return true;
        // A pointer just past the row means its cue has been fired by hand already, so the code is
        // only marked as used. Otherwise the pointer goes to the row and the playlist is asked to
        // fire it at its next frame.
        if (pointer_ != it->second + 1) {
            go_to_row(it->second, true);
            if (playlist_)
                playlist_->request_go_next();
        }
        fired_timecodes_.insert(it->first);
        return true;
    }
    return false;
}

// Lets a row move the playlist on once, however many of its cells ask: if two cells of row 4 both
// call, the second gets false. Once the pointer moves by other means, the row may do so again.
bool qel_playlistcontainer::advance_once(qel_playlistitem* item)
{
    if (!item || item->PosRow == last_advanced_row_)
        return false;
    go(true);
    // Has to follow go(), which ends in go_to_row() and sets this field back to none.
    last_advanced_row_ = item->PosRow;
    return true;
}

void qel_playlistcontainer::reset()
{
    fired_timecodes_.clear();
    reset_running();
    last_advanced_row_ = none;
    pointer_ = row_count() >= 2 ? 0 : none;
}

void qel_playlistcontainer::reset_all()
{
    active_item_ = nullptr;
    reset();
}

// Unlike stop_items(), which only clears marks, this empties the running map and resets the cells
// of the whole grid, running or not.
void qel_playlistcontainer::reset_running()
{
    running_.clear();
    for (auto& col : columns_)
        for (auto& item : col)
            if (item)
                item->reset_running();
}

void qel_playlistcontainer::stop_items()
{
    for (auto& col : columns_)
        for (auto& item : col)
            if (item)
                item->clear_marks();
}

void qel_playlistcontainer::prime_items()
{
    for (auto& col : columns_)
        for (auto& item : col)
            if (item)
                item->preroll();
}

void qel_playlistcontainer::set_running(qel_playlistitem* item, bool on)
{
    if (!item)
        return;
    const qel_ptr<qel_playlistitem> p(item);
    if (on) {
        // Filed under the column the cell has now, and looked up there again for removal. A PosCol
        // changed in between without rekeying would leave the entry behind.
        running_[item->PosCol].insert(p);
        return;
    }
    auto it = running_.find(item->PosCol);
    if (it == running_.end())
        return;
    it->second.erase(p);
    if (it->second.empty())
        running_.erase(it);
}

// Returns a copy, so the caller may change the running state while walking it. Asking for a column
// with nothing running leaves an empty set in the map, which is why other readers skip empty sets.
std::vector<qel_ptr<qel_playlistitem>> qel_playlistcontainer::running_items(int column)
{
    const item_set& items = running_[column];
    return {items.begin(), items.end()};
}

std::vector<int> qel_playlistcontainer::running_columns() const
{
    std::vector<int> out;
    for (const auto& [col, items] : running_)
        if (!items.empty())
            out.push_back(col);
    return out;
}

// Takes the column's clips off the tracks and reports whether any went. A cell whose layer the
// track manager does not remove keeps its layer and stays in the running map.
bool qel_playlistcontainer::clear_column(int column)
{
    bool any = false;
    for (const qel_ptr<qel_playlistitem>& item : running_items(column)) {
        if (!item || !item->layer)
            continue;
        if (g_trackmanager && g_trackmanager->remove_layer(item->layer.raw())) {
            any = true;
            item->layer = nullptr;
            set_running(item.raw(), false);
        }
    }
    // Removes the empty set that running_items() may have created.
    auto it = running_.find(column);
    if (it != running_.end() && it->second.empty())
        running_.erase(it);
    return any;
}

void qel_playlistcontainer::pause_running(bool hold)
{
    // Gathered first, so that hold() runs without an iterator open on running_.
    std::vector<qel_ptr<qel_playlistitem>> items;
    for (const auto& [col, set] : running_) {
        (void)col;
        items.insert(items.end(), set.begin(), set.end());
    }
    for (const auto& item : items)
        if (item)
            item->hold(hold);
}

// The first column's cell in the row just fired has the say. Before any row has fired, the time
// comes from a running cell in the lowest column that has one, and is 0 when nothing runs.
int qel_playlistcontainer::cue_time()
{
    if (pointer_ >= 1)
        if (const qel_ptr<qel_playlistitem> item = cell(0, pointer_ - 1))
            return item->get_time_ms();
    for (auto& [col, items] : running_) {
        (void)col;
        if (items.empty())
            continue;
        const qel_ptr<qel_playlistitem> first = *items.begin();
        if (!first) {
            // Clearing ends the iteration's validity, so the method returns at once.
            running_.clear();
            return 0;
        }
        return first->get_time_ms();
    }
    return 0;
}

void qel_playlistcontainer::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    // Kind 1 is a button's release. The row just clicked is already in view, so the list does not
    // scroll.
    if (static_cast<int>(e.kind) == 1 && id >= comment_report_base && id < comment_report_base + row_comment_count())
        go_to_row(id - comment_report_base, false);
}

// --- Files -----------------------------------------------------------------------------

void qel_playlistcontainer::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement element("QelvarothPlaylistContainerVersion2");
    for (auto& col : columns_) {
        TiXmlElement column("PlaylistContainerCol");
        for (auto& item : col)
            if (item)
                item->save_xml(&column);
        // InsertEndChild stores a copy, so the column has to be filled before it is inserted; the
        // same goes for the whole element below.
        element.InsertEndChild(column);
    }
    for (int r = 0; r < row_count(); ++r) {
        TiXmlElement comment("PlaylistContainerRowComment");
        comment.SetAttribute("RowComment", row_comment_text(r));
        element.InsertEndChild(comment);
    }
    parent->InsertEndChild(element);
}

// Replaces the grid with the file's; a null element leaves it empty. Reading stops once max_cells
// cells are in, and the column cut short there still counts towards the longest.
void qel_playlistcontainer::load_xml(const TiXmlElement* element, int)
{
    clear();
    if (!element)
        return;
    size_t longest = 0;
    int cells = 0;
    for (const TiXmlElement* col = element->FirstChildElement("PlaylistContainerCol"); col;
         col = col->NextSiblingElement("PlaylistContainerCol")) {
        const int k = column_count();
        columns_.emplace_back();
        for (const TiXmlElement* e = col->FirstChildElement(); e && cells < max_cells; e = e->NextSiblingElement()) {
            qel_playlistitem* item = new_item(k, static_cast<int>(columns_.back().size()));
            columns_.back().emplace_back(item);
            item->load_xml(e, load_generation);
            ++cells;
        }
        longest = std::max(longest, columns_.back().size());
        if (cells >= max_cells)
            break;
    }
    // Every column as long as the longest: firing and passing walk every
    // column at the same rows.
    for (size_t c = 0; c < columns_.size(); ++c)
        while (columns_[c].size() < longest)
            columns_[c].emplace_back(new_item(static_cast<int>(c), static_cast<int>(columns_[c].size())));
    renumber();
    // Comments beyond the last row are ignored, and rows without one get their number from the
    // loop below.
    for (const TiXmlElement* e = element->FirstChildElement("PlaylistContainerRowComment");
         e && row_comments_.size() < longest; e = e->NextSiblingElement("PlaylistContainerRowComment")) {
        qel_editabletextbutton* comment = make_row_comment(row_comment_count());
        comment->set_text(text_attribute(e, "RowComment"));
        row_comments_.emplace_back(comment);
    }
    while (row_comments_.size() < longest)
        row_comments_.emplace_back(make_row_comment(row_comment_count()));
    notify_playlist();
}

void qel_playlistcontainer::load_old_layout(const TiXmlElement* element)
{
    clear();
    if (!element)
        return;
    // At least three columns, since each old entry is spread over three cells, whatever the
    // configured width.
    const int cols = std::clamp(read_grid_setting().cols, 3, 1000);
    columns_.resize(static_cast<size_t>(cols));
    int g = 0;
    // The check is made before each row, so the last row may go slightly over: at 3 columns row
    // 33333 still loads, as 99999 is below 100000.
    for (const TiXmlElement* e = element->FirstChildElement("playlistelement"); e && g * cols < max_cells;
         e = e->NextSiblingElement(), ++g) {
        qel_playlistitem* clip = new_item(0, g);
        clip->load_old_row(e);
        qel_playlistitem* keystone = new_item(1, g);
        keystone->load_old_row(e);
        qel_playlistitem* io = new_item(2, g);
        io->load_old_row(e);
        qel_editabletextbutton* comment = make_row_comment(g);
        comment->set_text(text_attribute(e, "playtitle"));
        row_comments_.emplace_back(comment);
        columns_[0].emplace_back(clip);
        columns_[1].emplace_back(keystone);
        columns_[2].emplace_back(io);
        // Configured columns past the third have nothing in the old layout and get new cells,
        // which keeps all columns equally long.
        for (int c = 3; c < cols; ++c)
            columns_[static_cast<size_t>(c)].emplace_back(new_item(c, g));
    }
    notify_playlist();
}
