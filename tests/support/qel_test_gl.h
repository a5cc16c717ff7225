// A current OpenGL context for tests, of the kind the program uses: GLX on the
// X display (Xvfb in CI), with GLEW initialised. Draw into the back buffer of
// its window (or an FBO) and read pixels back.
#pragma once
#include "support/qel_test_need.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class qel_test_gl {
public:
    // A window of w x h pixels; throws std::runtime_error when no display or
    // no GLX context can be had.
    explicit qel_test_gl(int w = 256, int h = 256);
    ~qel_test_gl();
    qel_test_gl(const qel_test_gl&) = delete;
    qel_test_gl& operator=(const qel_test_gl&) = delete;

    void make_current();
    int width() const { return w_; }
    int height() const { return h_; }

    // RGBA bytes of the current read buffer, bottom-up rows.
    std::vector<uint8_t> read_pixels(int x, int y, int w, int h);
    std::array<uint8_t, 4> pixel(int x, int y);

private:
    struct impl;
    std::unique_ptr<impl> d_;
    int w_, h_;
};

// A new w x h RGBA8 texture holding rgba (w x h x 4 bytes, bottom-up rows),
// sampled nearest or linear; the caller deletes it.
unsigned qel_test_texture(int w, int h, const uint8_t* rgba, bool linear = false);

// A w x h viewport at the origin showing x in [left, right] and y in
// [bottom, top] (depth -10 to 10), with identity model-view: the fixed-
// function view the tests draw and pick in.
void qel_test_ortho_view(int w, int h, double left, double right, double bottom, double top);

// The first w x h texels of level 0 of a texture as BGRA bytes, rows packed
// in the texture's own order (the texture may be larger).
std::vector<uint8_t> qel_read_texture_bgra(unsigned texture, int w, int h);
// A movie's texture as its frame: BGRA rows as above, or for a YUV stream's
// single-channel texture the planar frame (Y, then U, then V, each packed)
// taken back out of the stream's layout.
std::vector<uint8_t> qel_read_movie_texture(unsigned texture, int w, int h);

// Skips the current test when no X display is available, or fails it under
// make test, which always gives one (see support/qel_test_need.h).
#define QEL_REQUIRE_DISPLAY() \
    QEL_SKIP_UNLESS(std::getenv("DISPLAY"), "no X display (DISPLAY is not set); run the tests through make test")
