// A Flash movie (kind 5): an SWF file played by our SWF kit, each frame
// rendered into a per-frame pool texture through a framebuffer object.
//
// What it shows: the kit clears each frame to the movie's background colour
// and draws nothing else (no shapes, bitmaps or text; no ActionScript runs).
// open logs what of the movie is left out, so a plain colour is never taken
// for the movie's picture.
//
// Rendering: getTexture renders once per frame counter (qel_frame_count),
// so every clip that shows the movie in one frame gets that frame's picture
// (the first caller's frame position counts). The movie's clock starts at
// its first render.
//
// Threads: constructed with the main GL context current (the framebuffer);
// open on the opening thread; loadFrame, getTexture and mouseInput on the
// main thread, GL current. Owned by the media manager.
#pragma once
#include "media/qel_cached_media.h"

#include <memory>

class qel_framebuffer;
class qel_swf_movie;
class qel_swf_movie_definition;

class qel_cached_swf : public qel_cached_media {
public:
    qel_cached_swf();
    ~qel_cached_swf() override;

    int getKind() override;
    bool open(const std::string& path) override;
    // Renders the movie into a fresh per-frame texture: movies longer than
    // "/media/swf/" "ASlimit" frames first jump to frame i; every movie then
    // advances by the program clock since its last render.
    void loadFrame(int i, int unused = 4) override;
    // Renders (once per frame counter), then hands out the texture; the null
    // texture before the movie is loaded or when nothing could be drawn.
    void getTexture(int& frame, qel_media_client* client, int flag) override;
    // x to the right, y upwards, both 0..1 of the picture; kind is the
    // widget toolkit's mouse kind (0 press, 3 leaving: ignored).
    void mouseInput(float x, float y, int kind) override;

    // The playing instance, null until open loaded it (tests, the clip's
    // information lines).
    qel_swf_movie* movie_instance() const { return movie_.get(); }
    // What of the movie is not drawn ("3 shapes, 1 ActionScript block"),
    // empty when nothing is left out.
    std::string undrawn() const;

private:
    int last_clock_ms_ = 0;
    bool clock_started_ = false;
    int rendered_frame_count_ = 0;
    bool rendered_ = false;
    unsigned texture_ = 0;
    std::unique_ptr<qel_framebuffer> framebuffer_;
    bool loaded_ = false;
    std::shared_ptr<qel_swf_movie_definition> movie_definition_;
    std::shared_ptr<qel_swf_movie> movie_;
};
