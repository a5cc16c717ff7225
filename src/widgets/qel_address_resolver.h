// Turns "/qel/" addresses into widgets and widgets back into addresses.
//
// A stateless reference-counted singleton (acquire/release around each use).
// The walk goes through qel_address_targets: the fixed top-level objects,
// tracks, layers, clips, effects, the preload bank, the playlist, the
// keystone stage and the set's patches as their subsystems offer them; a
// route's controls are named by its two ends. Every address that names
// nothing gives an empty pointer. Main thread only, except acquire/release.
#pragma once
#include "core/qel_singleton.h"
#include "widgets/qel_ptr.h"

#include <string>
#include <vector>

class qel_widget;

// What the resolver walks. Indices are 0-based; -1 selects the active track
// or layer. Each answer is an empty pointer where there is nothing.
class qel_address_targets {
public:
    using widget_ptr = qel_ptr<qel_widget>;
    virtual ~qel_address_targets() = default;

    virtual widget_ptr editor() = 0;
    virtual widget_ptr trackmanager() = 0;
    virtual widget_ptr layermanager() = 0;
    virtual widget_ptr render() = 0;
    virtual widget_ptr set() = 0;

    virtual widget_ptr track(int index) = 0;
    virtual widget_ptr layer(const widget_ptr& track, int slot) = 0;
    // Places an empty layer into the slot (the track becomes the active one).
    virtual widget_ptr add_layer(int track_index, int slot) = 0;
    virtual widget_ptr clip_of(const widget_ptr& layer) = 0;
    // The clip's effect selector of slot e.
    virtual widget_ptr clip_effect_selector(const widget_ptr& clip, int effect) = 0;
    virtual widget_ptr clip_effect_parameter(const widget_ptr& clip, int effect, int param) = 0;
    virtual widget_ptr render_effect_parameter(int param) = 0;
    virtual widget_ptr playlist() = 0;
    // The preload clip of a 0-based place.
    virtual widget_ptr preload_clip(int place) = 0;
    // The n-th (0-based) keystone element of a kind word, and the pivot of an
    // element at 0-based column and row.
    virtual widget_ptr keystone_element(const std::string& kind, int n) = 0;
    virtual widget_ptr keystone_pivot(const widget_ptr& element, int col, int row) = 0;
    // The address of a widget below the tracks; empty when not there.
    virtual std::string address_below_tracks(const widget_ptr& parent, const widget_ptr& widget) = 0;
    // The set's patch at a 0-based index, and the index of a patch of the
    // set (-1 for any other widget). Targets without a set answer nothing.
    virtual widget_ptr patch(int) { return {}; }
    virtual int patch_index(const widget_ptr&) { return -1; }
};

// Targets that answer nothing: what the resolver walks before the
// application installs its own, and the base of targets that answer only
// some branches.
class qel_no_address_targets : public qel_address_targets {
public:
    widget_ptr editor() override { return {}; }
    widget_ptr trackmanager() override { return {}; }
    widget_ptr layermanager() override { return {}; }
    widget_ptr render() override { return {}; }
    widget_ptr set() override { return {}; }
    widget_ptr track(int) override { return {}; }
    widget_ptr layer(const widget_ptr&, int) override { return {}; }
    widget_ptr add_layer(int, int) override { return {}; }
    widget_ptr clip_of(const widget_ptr&) override { return {}; }
    widget_ptr clip_effect_selector(const widget_ptr&, int) override { return {}; }
    widget_ptr clip_effect_parameter(const widget_ptr&, int, int) override { return {}; }
    widget_ptr render_effect_parameter(int) override { return {}; }
    widget_ptr playlist() override { return {}; }
    widget_ptr preload_clip(int) override { return {}; }
    widget_ptr keystone_element(const std::string&, int) override { return {}; }
    widget_ptr keystone_pivot(const widget_ptr&, int, int) override { return {}; }
    std::string address_below_tracks(const widget_ptr&, const widget_ptr&) override { return {}; }
};


class qel_address_resolver : public qel_singleton<qel_address_resolver> {
public:
    using widget_ptr = qel_ptr<qel_widget>;

    widget_ptr resolve(const std::string& address);
    // Empty when the widget has no address.
    std::string address_of(const widget_ptr& widget);
    // A part that reads wholly as a decimal integer n gives n - 1; anything
    // else gives -1.
    static int parse_index(const std::string& part);
    // The example addresses the settings dialogs offer (with separators).
    static const std::vector<std::string>& example_addresses();

    // The targets walked: the application installs its own (the global
    // objects) at start-up, a test its model. Non-owning; with none
    // installed (null) every branch answers nothing.
    static void set_targets(qel_address_targets* targets);

private:
    friend class qel_singleton<qel_address_resolver>;
    qel_address_resolver() = default;
    ~qel_address_resolver() = default;

    class part_reader;
    widget_ptr resolve_keystone(part_reader& parts);
    widget_ptr resolve_in_layer(const widget_ptr& layer, part_reader& parts);
    widget_ptr resolve_route(part_reader& parts);
    // A widget's own address: its name, else address_of.
    std::string address_or_name(const widget_ptr& widget);
    qel_address_targets& targets();
};
