// A layer: puts one clip's picture on one slot of a track with its transform,
// opacity and blend mode. Main thread only.
//
// The clip and the tracks are written against this interface; the layer
// itself is being built.
#pragma once
#include "mixer/qel_previewable.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

class qel_clip;
class qel_track;

class qel_layer : public virtual qel_widget, public virtual qel_previewable {
public:
    qel_layer();
    ~qel_layer() override;
    int get_type() override { return qel_type_layer; }

    // The Opacity output (0..1).
    float get_opacity();
    // The track that holds the layer; null for a free layer.
    qel_ptr<qel_track> get_track() const { return track_; }
    bool shows_clip(const qel_clip* clip) const;

protected:
    qel_ptr<qel_clip> clip_;
    qel_ptr<qel_track> track_;
};
