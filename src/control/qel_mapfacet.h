// One live area of a controller picture: a key, pad, knob, fader, piano key
// or DMX channel, bound to one key pair of one IO device. It glows when the
// device dispatches on its pair, shows knob and fader values and thumbnails
// of what its pair triggers, plays the control from the mouse (source 1),
// and programs its pair for widgets dropped on it (make_iomapline).
//
// Main thread only. Owned by its keymap (qel_keymap); bound to its device
// for its whole life: it leaves the device when it goes, and a device that
// goes first forgets it (device_gone).
#pragma once
#include "control/qel_iobase.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <functional>
#include <vector>

class qel_keymap;

// Device kinds of a face map's "iotype".
enum qel_map_device_kind : int {
    qel_map_keyboard = 0,
    qel_map_midi = 1,
    qel_map_dmx = 2,
};

// Facet kinds, chosen by the face map's shapes (see qel_keymap).
enum qel_facet_kind : int {
    qel_facet_key = 0,  // key or pad
    qel_facet_dmx_channel = 1,
    qel_facet_knob = 2,
    qel_facet_fader = 3,
    qel_facet_white_key = 4,
    qel_facet_black_key = 5,
};

class qel_mapfacet : public qel_widget, public qel_iofacet {
public:
    // device: non-owning, may be null (the facet then only draws);
    // keymap: non-owning, the keymap that owns the facet, may be null.
    qel_mapfacet(qel_iobase* device, int device_kind, int kind, int keyA, int keyB, qel_keymap* keymap);
    ~qel_mapfacet() override;

    int get_type() override { return qel_type_mapfacet; }
    // Press 1.0 and release 0.0 for keys and piano keys, drags as the
    // height fraction for every kind, dispatched at once with source 1; a
    // hover restarts the glow and the thumbnail cycle; a right press opens
    // the facet's reprogramming. With Shift held only a release counts:
    // over the deletion area it removes every line of the pair.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Expects the colour (0, 0, 0, 0) current (the keymap sets it) and a
    // transform that maps the picture onto 0..1.
    void draw() override;

    // qel_iofacet
    void show_event(float value) override;
    void device_gone() override { device_ = nullptr; }

    // Programs the facet's key pair for a widget dropped on it: one map line
    // with the widget as receiver, delta, time and type by device kind and
    // widget type. A widget without an address adds nothing; dropping the
    // same widget again replaces its line.
    static void make_iomapline(qel_mapfacet& facet, qel_widget& widget);
    // Fills the toolkit's facet linker (buttons, sliders, tracks and patches
    // call it when released over a facet) with make_iomapline.
    static void install_linker();

    // The number of a patch (type 8) dropped on a facet; installed by the
    // start-up owner, which knows patches. Empty: io_no_key.
    static std::function<int(qel_widget& patch)> patch_number;
    // What a right press does; empty opens the "Facet Assignment" dialog
    // (qel_reprogram_facet). Tests replace it.
    static std::function<void(qel_mapfacet&)> reprogram;

    qel_iobase* device() const { return device_; }
    int device_kind() const { return device_kind_; }
    int kind() const { return kind_; }
    int keyA() const { return keyA_; }
    int keyB() const { return keyB_; }
    qel_keymap* keymap() const { return keymap_; }
    float last_value() const { return last_value_; }
    const std::vector<io_preview>& previews() const { return previews_; }

private:
    void dispatch(float value);
    // 1 right after an event or hover, fading to 0 within a second, times
    // the kind's factor.
    float glow_intensity() const;
    void draw_glow(float intensity);
    void draw_knob();
    void draw_fader_level();
    void draw_dmx_bar();
    void draw_programmed_mark();
    // The depth it moved nearer.
    float draw_thumbnails();

    qel_iobase* device_;  // non-owning; null once the device has gone
    int device_kind_;
    int kind_;
    int keyA_, keyB_;
    qel_keymap* keymap_;  // non-owning; owns this facet
    bool lit_ = false;    // an event or hover has happened
    int last_event_ms_ = 0;
    int hover_ms_ = 0;
    float last_value_ = 0.0f;
    std::vector<io_preview> previews_;
};
