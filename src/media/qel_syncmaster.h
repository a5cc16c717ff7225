// What a movie's decoder thread asks of the client it decodes for: where the
// client is in media time, where to seek after a wrap, which frame it wants,
// how loud its sound is, on which output channel it goes and how far the
// sound may run ahead of the picture.
//
// Threads: every operation may be called from any thread (decoder threads
// call them on every turn while the main thread plays the client). An
// implementation answers from values that are consistent within one call;
// it never makes the caller wait for the main thread's frame. A movie finds
// the interface on its client by dynamic_cast from qel_media_client.
#pragma once
#include "media/qel_media_client.h"

class qel_syncmaster : public qel_media_client {
public:
    ~qel_syncmaster() override = default;

    // The gain for each block of the client's sound, 0..1.
    virtual double get_audio_volume() = 0;
    // Seconds the sound is pushed ahead of the play time:
    // "/audiomanager/syncmaster/" "audio_skew_default_in_seconds", read on
    // every call.
    virtual double get_audio_skew();
    // time_ms: the media time of the play position. seek_ms: where to seek
    // now, or -1 for no seek. frame: the first frame wanted (not written
    // while the client has no media).
    virtual void get_play_window(double& time_ms, double& seek_ms, double& frame) = 0;
    // The audio output channel index, 0 for the first.
    virtual int get_audio_channel() = 0;

    // The object a decoder thread calls for this client (asked on the main
    // thread when a decoder is attached). A client whose destructor leaves
    // its media returns a member of a final type here: the decoder's calls
    // until then never read a virtual table that the destructors of the
    // client's classes are rewriting. The client itself by default.
    virtual qel_syncmaster* decoder_side() { return this; }
};
