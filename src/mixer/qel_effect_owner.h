// What an effect asks of the widget it runs for (its owner), beyond the
// widget itself. The clip and the preload clip implement it; the effect finds
// it with dynamic_cast, and an owner without it (the render output) counts
// as standing at frame 0 and live. Main thread only.
#pragma once

class qel_effect_owner {
public:
    virtual ~qel_effect_owner() = default;

    // The owner's current frame in its media, fractional and not wrapped:
    // the "framenumber" input and the base of the neighbour frames
    // (qel_tex_plus_N / qel_tex_minus_N).
    virtual float effect_frame() const = 0;

    // A preload clip answers its live flag: false while it waits in its
    // place untriggered, when its passes are rendered at most 512 pixels
    // wide. Every other owner is live.
    virtual bool preload_is_live() const { return true; }
};
