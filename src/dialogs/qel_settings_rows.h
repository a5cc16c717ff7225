// One row per setting a settings dialog shows: where the control stands,
// which key it edits with which type, default and range, and when it is
// written. A dialog's table is its one source for building its controls,
// filling them, storing them and for its tests, so a key can never be shown
// from one place and stored to another.
//
// The table lists the rows in page layout order; fill_rank and store_rank
// give the order in which the dialog reads and writes them (the settings
// file's readers rely on the order missing keys are written in).
//
// Main thread only (the controls).
#pragma once
#include <string>
#include <vector>

class qel_settings_store;
class wxNotebook;
class wxWindow;

enum class qel_row_control {
    check,        // bool
    spin,         // int
    text,         // string
    multiline,    // string, several lines
    combo,        // string: editable, the choices offered
    slider,       // int, or real shown times 100 (truncated)
    radio_pair,   // bool: two radio buttons, the second meaning true
    radio_box,    // int: the chosen index
    choice,       // int: the chosen index
    button,       // no value; acts through the dialog's own handler
    label,        // no value; a text
};

enum class qel_row_type { none, boolean, integer, real, text };

// When a row's value reaches the store.
enum class qel_row_write {
    on_ok,    // when the dialog is closed with OK
    at_once,  // the moment the control changes (Cancel keeps it)
    at_once_and_on_ok,
    never,    // shown only; its default is written when missing
};

struct qel_settings_row {
    int page;             // index of the notebook page, as built
    const char* group;    // titled box the row stands in; "" none
    const char* label;
    qel_row_control control;
    const char* path = "";
    const char* key = "";  // "" for buttons and labels
    qel_row_type type = qel_row_type::none;
    int int_default = 0;  // bool 0 / 1, int, index
    double real_default = 0;
    const char* text_default = "";
    int min = 0, max = 0;  // spin and slider range
    qel_row_write write = qel_row_write::on_ok;
    int fill_rank = -1;   // -1: not read by the fill
    int store_rank = -1;  // -1: not written on OK
    const char* choices = "";  // '|' separated
    const char* tooltip = "";
    int id = -1;  // window id; -1 any
    // For defaults known only at run time (the first layer mode, ...).
    std::string (*text_default_now)() = nullptr;
    // A slider that writes on OK only when the user moved it: its shown
    // value is a truncation of the stored one, so writing it back untouched
    // would change the setting.
    bool store_only_when_moved = false;
    // A radio box with its choices side by side instead of one above the
    // other.
    bool across = false;
    // A slider that shows its value and its range as numbers.
    bool value_labels = false;
};

// The rows' controls in a dialog, one per row (null for a row a dialog
// builds itself), and what each showed when filled.
struct qel_settings_controls {
    std::vector<wxWindow*> window;
    // The text before a control that has no label of its own; null when
    // none.
    std::vector<wxWindow*> caption;
    std::vector<int> filled_int;

    // The control of the row for path and key; null when none.
    wxWindow* find(const std::vector<qel_settings_row>& rows, const std::string& path, const std::string& key) const;
    // Its caption; null when none.
    wxWindow* find_caption(const std::vector<qel_settings_row>& rows, const std::string& path,
                           const std::string& key) const;
};

// Builds the rows' controls onto the given page panels (one per page
// index), grouped by their group texts, in table order. A page may hold
// controls of its own after the rows.
void qel_build_setting_rows(const std::vector<qel_settings_row>& rows, const std::vector<wxWindow*>& pages,
                            qel_settings_controls& controls);

// Reads the rows by fill_rank into their controls (a missing key is written
// with its default; an empty text answers its default).
// Only the rows whose fill_rank lies in first..last.
void qel_fill_setting_rows(const std::vector<qel_settings_row>& rows, qel_settings_controls& controls,
                           qel_settings_store& store, int first = 0, int last = 1 << 30);

// Writes the rows by store_rank as their controls show them. skip(i) true
// leaves row i out (a value the dialog does not accept).
void qel_store_setting_rows(const std::vector<qel_settings_row>& rows, const qel_settings_controls& controls,
                            qel_settings_store& store, bool (*skip)(const qel_settings_row&, wxWindow*) = nullptr,
                            int first = 0, int last = 1 << 30);

// Writes row i as its control shows it now.
void qel_store_setting_row(const qel_settings_row& row, wxWindow* control, qel_settings_store& store);

// The row's default text as the store is to get it.
std::string qel_setting_row_text_default(const qel_settings_row& row);

// The indices of the rows in the order of fill_rank / store_rank (rows
// without a rank left out).
std::vector<size_t> qel_setting_rows_by_fill(const std::vector<qel_settings_row>& rows);
std::vector<size_t> qel_setting_rows_by_store(const std::vector<qel_settings_row>& rows);

// A '|' separated list.
std::vector<std::string> qel_split_choices(const char* choices);

// Row makers for the tables (ranks: -1 none).
qel_settings_row qel_row_check(int page, const char* group, const char* label, const char* path, const char* key,
                               bool def, int fill, int store);
qel_settings_row qel_row_spin(int page, const char* group, const char* label, const char* path, const char* key,
                              int def, int min, int max, int fill, int store);
// An int shown on a slider of that range.
qel_settings_row qel_row_slider(int page, const char* group, const char* label, const char* path, const char* key,
                                int def, int min, int max, int fill, int store);
qel_settings_row qel_row_text(int page, const char* group, const char* label, const char* path, const char* key,
                              const char* def, int fill, int store);
// A choice, radio box or radio pair storing its index (a pair: bool).
qel_settings_row qel_row_index(qel_row_control control, int page, const char* group, const char* label,
                               const char* path, const char* key, int def, const char* choices, int fill, int store);
qel_settings_row qel_row_button(int page, const char* group, const char* label, int id = -1);
