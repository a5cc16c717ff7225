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

// How far a waiting preload clip's work is reduced: 1 for a width of 512 or
// less, else the smallest power of two d >= 2 with width / d <= 512. Its
// effect passes and the layers placing it divide both sides by it.
inline double qel_preload_divisor(double width)
{
    double d = 1.0;
    if (width > 512.0) {
        d = 2.0;
        while (width / d > 512.0)
            d *= 2.0;
    }
    return d;
}
