// A fader bound to a layer: a change is copied to the same fader of every
// other layer chained with this one in its track, once per change. Main
// thread only.
#pragma once
#include "widgets/qel_slider.h"

class qel_layerslider;

// What a track offers its layer faders: copy a fader's value to the same
// control of the other layers chained with the fader's layer (by calling
// their set_value, which then does not propagate again).
class qel_slider_chain {
public:
    virtual ~qel_slider_chain() = default;
    virtual void propagate_chained_value(qel_layerslider& from) = 0;
};

class qel_layerslider : public qel_slider {
public:
    qel_layerslider() = default;

    // As the slider's, then the chained layers follow.
    void set_value(float v) override;
    // The layer pointer becomes the receiver when that is a layer.
    void set_receiver(const qel_ptr<qel_widget>& r, int id) override;

    // The track whose chained layers share this fader's changes (a widget
    // that is a qel_slider_chain); set by the layer and track code.
    void set_track(const qel_ptr<qel_widget>& t) { track = t; }
    const qel_ptr<qel_widget>& get_layer() const { return layer; }

private:
    qel_ptr<qel_widget> layer;
    qel_ptr<qel_widget> track;
};
