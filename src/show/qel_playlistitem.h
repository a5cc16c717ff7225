// One cue cell of a playlist container: its settings, its "PlaylistItem"
// element and the operations the container calls when rows fire. Created and
// owned by its container, which keeps PosCol/PosRow current; main thread only.
//
// The cue actions themselves (starting clips, fades, conditions) come with
// the item's own execution; until then they say "not built yet" and the
// container's cue logic runs against what the item reports. Every operation
// the container calls is virtual, so tests put recording items in its place.
#pragma once
#include "widgets/qel_ptr.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget_types.h"

#include <cstdint>
#include <string>

class TiXmlElement;
class qel_layer;
class qel_playlistcontainer;

class qel_playlistitem : public qel_textbutton {
public:
    // The kinds of cue (Type).
    enum kind : int {
        empty = 0,
        trigger_clip = 1,
        fade_clip = 2,
        auto_advance = 3,
        clear_clip = 4,
        io_command = 5,
        load_keystone = 6,
        time_condition = 7,
        date_condition = 8,
    };
    static constexpr int none = -33;
    static constexpr int64_t default_time_ms = 86399000;  // 23:59:59

    // owner is non-owning: the container outlives its items.
    qel_playlistitem(qel_playlistcontainer* owner, int column, int row);
    ~qel_playlistitem() override = default;
    int get_type() override { return qel_type_playlistitem; }

    // The defaults of a fresh cell; pool texts, the action token and the
    // layer stay.
    virtual void reset();
    // Appends one "PlaylistItem" element to parent.
    void save_xml(TiXmlElement* parent) override;
    // Reads one "PlaylistItem" element; missing attributes leave fields as
    // they are.
    void load_xml(const TiXmlElement* element, int generation) override;

    // --- What the container calls ------------------------------------------------
    // The row fired: run the cue by type.
    virtual void execute();
    // A later row of the column fired.
    virtual void leave();
    // Let the preload's media prepare its decoders.
    virtual void preroll();
    // Drop pending timers and conditions; forget the end request.
    virtual void clear_marks();
    // The cell's layer leaves the tracks and is forgotten.
    virtual void reset_running();
    // Hold or resume the running clip.
    virtual void hold(bool on);
    // End the running clip when it reaches its end; the cell then moves the
    // cue on itself.
    virtual void arm_clip_end();
    virtual bool is_manual_end_clip() const { return ClipTriggerMode == "manual, end clip"; }
    // Whether the cell's clip is still on a layer.
    virtual bool has_layer() const;
    // The time shown for the cue (ms).
    virtual int get_time_ms();
    // Fill the property controls from the fields.
    virtual void bind_properties();
    // The cell in its grid place, in the current colour (GL).
    virtual void draw_cell();
    // The property page in the item's box (GL).
    virtual void draw_properties();

    qel_playlistcontainer* get_owner() const { return owner; }

    int PosCol = 0;
    int PosRow = 0;
    qel_ptr<qel_layer> layer;
    int Type = empty;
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
    std::string CondSwitchToken;
    std::string CondActionToken;
    std::string CondBackforthToken;
    int64_t CondDateToken_ms = 0;  // ms since 1970-01-01 00:00 UTC
    int64_t CondTimeToken_ms = default_time_ms;  // ms after midnight
    bool fired = false;
    bool waiting = false;
    bool end_requested = false;

private:
    qel_playlistcontainer* owner;  // non-owning; the container owns this item
};

// The text a cell shows for its type ("Trigger Clip", ...); empty for 0.
const char* qel_playlistitem_type_name(int type);
