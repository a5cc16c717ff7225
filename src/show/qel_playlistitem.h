// One cue cell of a playlist container: its settings, its "PlaylistItem"
// element, copying one cell onto another, the older row format, and what the
// cell does when its row runs (start a preload clip with a fade, fade the
// column, step on after a time, clear the column, send an IO command, load a
// keystone file, test the time or date and jump). Created and owned by its
// container, which keeps PosCol/PosRow current and decides when cells run;
// main thread only. The operations the container calls are virtual, so tests
// put recording items in its place.
#pragma once
#include "widgets/qel_ptr.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget_types.h"

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TiXmlElement;
class qel_clip;
class qel_layer;
class qel_playlistcontainer;
class qel_preloadclip;
class wxMenu;
class wxPoint;
class wxWindow;
struct qel_playlistitem_controls;

class qel_playlistitem : public qel_textbutton, public wxEvtHandler {
public:
    // The kinds of cue (Type).
    enum kind : int {
        type_empty = 0,
        type_trigger_clip = 1,
        type_fade_clip = 2,
        type_auto_advance = 3,
        type_clear_clip = 4,
        type_io_command = 5,
        type_load_keystone = 6,
        type_time_condition = 7,
        type_date_condition = 8,
    };
    // The report ids of the timed events a cell arms on its clip or itself.
    enum timed_event : int {
        event_clip_end = 17,      // fade out; "auto" moves the cue on
        event_remove_layer = 18,  // the layer leaves its track
        event_auto_advance = 19,  // the delay of an auto step is over
        event_end_clip = 20,      // "manual, end clip": the held go runs now
    };
    static constexpr int none = -33;
    static constexpr int64_t default_time_ms = 86399000;  // 23:59:59

    // owner is non-owning: the container outlives its items.
    qel_playlistitem(qel_playlistcontainer* owner, int column, int row);
    ~qel_playlistitem() override;
    int get_type() override { return qel_type_playlistitem; }

    // The wall clock (ms since 1970) for the "now" of a fresh date and for
    // conditions when there is no timer device; empty: the system clock.
    static std::function<int64_t()> wall_clock_hook;

    // Items alive now; the first creates the shared property controls and
    // the last destroys them.
    static int live_count();

    // The defaults of a fresh cell, both pool texts emptied; the action
    // token and the layer stay.
    virtual void reset();
    // Appends one "PlaylistItem" element to parent.
    void save_xml(TiXmlElement* parent) override;
    // Reads one "PlaylistItem" element; missing attributes leave fields as
    // they are.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Takes the settings of one row of the older "playlistelement" format
    // for this cell's column (0 clip, 1 keystone load, 2 IO command; other
    // columns stay default).
    void load_old_row(const TiXmlElement* row);
    // A dragged cell dropped on this one: after a Yes to "Copy/Move
    // entry?" this cell takes source's settings and label; source is reset
    // unless Shift is held (a move). Answers whether anything was copied.
    bool copy_from(qel_playlistitem* source);

    // The condition words are stored in English and shown translated. The
    // English word for text (English or the current translation of
    // "Before", "After", "Go back", "Go forward"); empty for anything else.
    static std::string condition_word(const std::string& text);
    // The word as the lists show it (the current translation).
    static std::string shown_condition_word(const std::string& english);

    // --- What the container calls ------------------------------------------------
    // The row runs: the cue of Type.
    virtual void execute();
    // A later row of the column runs.
    virtual void leave();
    // Let the preload's media prepare its decoders.
    virtual void preroll();
    // Drop pending timed events; no longer waiting.
    virtual void clear_marks();
    // The cell's layer leaves the tracks and is forgotten; timed events of
    // the cell itself go, the auto step is disarmed.
    virtual void reset_running();
    // Hold or resume the running clip.
    virtual void hold(bool on);
    // End the running clip when it reaches its end; the held go then runs.
    virtual void arm_clip_end();
    virtual bool is_manual_end_clip() const { return ClipTriggerMode == "manual, end clip"; }
    // Whether the cell's clip is still on a layer.
    virtual bool has_layer() const;
    // The cursor rests on this cell's row (nothing to do).
    virtual void on_current_row() {}
    // The time shown for the cue (ms).
    virtual int get_time_ms();
    // Timed events 17..20; ids 0..16 are the property controls.
    void on_child_changed(const qel_value_event& e) override;
    // Fill the property controls from the fields and store back what the
    // number fields clamp.
    virtual void bind_properties();
    // The cell in its grid place, in the current colour (GL).
    virtual void draw_cell();
    // The property page in the item's box (GL).
    virtual void draw_properties();

    // --- The cue actions ------------------------------------------------------------
    void trigger_clip();
    void start_fade();
    void start_auto_advance();
    void load_keystone();
    void test_time_condition();
    void test_date_condition();
    // Moves the cursor so that the row CondJumpAmount away runs next and
    // asks the playlist for a go at its next frame.
    void jump();
    // The condition text armed on the clip for an event (17, 18 or 20),
    // still_picture for media without frames to count.
    std::string clip_condition(int event, bool still_picture) const;
    // The clip on the cell's layer; null without one.
    qel_clip* get_clip() const;
    // The preload place PreloadIndex names (counted from 1); null outside.
    qel_preloadclip* preload() const;
    // Actions nothing in the program calls on their own.
    void send_io_command();
    void clear_column();
    void roll_preload_index();
    void roll_jump_amount();

    qel_playlistcontainer* get_owner() const { return owner; }

private:
    qel_playlistcontainer* owner;  // non-owning; the container owns this item

    void on_clip_end();
    void remove_layer();
    // Whether the time or date condition holds now.
    bool condition_met() const;
    // Tests the condition again at the next frame.
    void arm_retest();
    // Ids 0..16 from the shared property controls.
    void on_property_changed(int id, int kind);
    static void create_shared_controls();
    static void destroy_shared_controls();

public:
    int PosCol = 0;
    int PosRow = 0;
    qel_ptr<qel_layer> layer;
    int Type = type_empty;
    int FadeInTime = 1000;
    int FadeOutTime = 1000;
    int RepeatPlayback = 0;
    bool ClearOnEnd = true;
    std::string ClipPlayMode = "oneshot";
    std::string ClipTriggerMode = "manual";
    std::string IOCommand;
    std::string KeystoneFilename;
    int PreloadIndex = none;
    std::string PreloadIndexString;
    int CondJumpAmount = 0;
    std::string CondJumpAmountString;
    int auto_start_ms = 0;
    int FadeTargetTime = 1000;
    double FadeTargetValue = 0.0;
    std::string CondSwitchToken = "Before";  // English: "Before" or "After"
    std::string CondActionToken;
    std::string CondBackforthToken = "Go back";  // English: "Go back" or "Go forward"
    int64_t CondDateToken = 0;  // ms since 1970-01-01 00:00 UTC
    int64_t CondTimeToken = default_time_ms;  // ms after midnight
    bool fired = false;
    bool waiting = false;

    // --- The editing side (property panel, cell, mouse and menu) -----------------
    // Press and right press select the cell (binding the panel); a release
    // over the deletion area clears it, over another cell copies or moves
    // it there; a right release opens the popup menu.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Draws text through the shared label button at width (in the panel's
    // grey, outlined) and moves the drawing position right by width.
    static void draw_label(const std::string& text, float width);
    // What the cell shows for its type: the preload's file name (type 1
    // with media), else the type's name; the fraction 0..1 of its bar.
    std::string cell_text();
    float progress();

    // The popup menu's commands.
    enum menu_id : int {
        menu_trigger_clip = 20000,
        menu_fade_clip = 20001,
        menu_clear_clip = 20002,
        menu_auto_advance = 20003,
        menu_io_command = 20004,
        menu_load_keystone = 20005,
        menu_time_condition = 20006,
        menu_date_condition = 20007,
        menu_insert_cell = 20008,
        menu_insert_row = 20009,
        menu_remove_cell = 20010,
        menu_remove_row = 20011,
        menu_insert_column = 20012,
        menu_remove_column = 20013,
        menu_clear = 20014,
    };
    // One line of the menu in its order; a null text is a separator.
    struct menu_entry {
        int id;
        const char* text;
        const char* help;
        bool first_column_only;
    };
    static const std::vector<menu_entry>& menu_entries();
    void build_menu(wxMenu& menu) const;
    // Shows the menu over the main window at the mouse; the cell is on the
    // window's handler chain only meanwhile.
    void popup_menu();
    void run_menu_command(int id);
    // Shows the built menu and returns after the choice; empty: the
    // window's own PopupMenu. Tests choose in place of the user.
    static std::function<void(wxWindow& frame, wxMenu& menu, const wxPoint& at)> show_popup;

private:
    void ask_date();
    void ask_time();
    void draw_trigger_panel(qel_playlistitem_controls& c);
    void on_menu(wxCommandEvent& e);
    wxDECLARE_EVENT_TABLE();
};

// The text a cell shows for its type ("Trigger Clip", ...); empty for 0.
const char* qel_playlistitem_type_name(int type);
