// Shared GL helpers: the main context outside the frame, the program's colour
// state with the shared interface colours, and small immediate-mode drawing
// helpers. Main thread only: a GLX context is current in one thread, and
// worker threads never call GL (they hand their results to the main thread).
#pragma once
#include "core/qel_main_thread.h"

#include <string>

class wxGLCanvas;
class wxGLContext;
class TiXmlElement;
struct qel_rect;

// --- The main context ------------------------------------------------------

// The main canvas and its context; set by the canvas, cleared by its
// destructor. Non-owning.
void qel_gl_set_main(wxGLCanvas* canvas, wxGLContext* context);
wxGLContext* qel_gl_main_context();
wxGLCanvas* qel_gl_main_canvas();

// Makes the main context current on the main canvas and counts the nesting;
// does nothing when there is no main canvas. Main thread only: called from
// another thread it asserts in debug builds and refuses (returns false).
// Returns whether a context is current afterwards.
bool qel_gl_make_current();
// Lowers the nesting count; the context stays current.
void qel_gl_release();
int qel_gl_nesting();

// Brackets GL work outside the frame so make_current and release can't come
// apart.
class qel_gl_scope {
public:
    qel_gl_scope() : current_(qel_gl_make_current()) {}
    ~qel_gl_scope() { qel_gl_release(); }
    qel_gl_scope(const qel_gl_scope&) = delete;
    qel_gl_scope& operator=(const qel_gl_scope&) = delete;
    bool current() const { return current_; }

private:
    bool current_;
};

// --- Waiting for a pass ----------------------------------------------------

// A point in one context's command stream that this context or another one
// sharing its objects can wait for, so a picture drawn by a pass is read or
// sampled only after the pass has finished. A software rasteriser runs the
// passes on threads of its own and does not always make a later read of
// the drawn texture wait for them. Without sync objects in the driver the
// wait finishes everything sent instead. GL current in every call.
class qel_gl_fence {
public:
    qel_gl_fence() = default;
    ~qel_gl_fence();
    qel_gl_fence(const qel_gl_fence&) = delete;
    qel_gl_fence& operator=(const qel_gl_fence&) = delete;

    // After the commands to wait for; sends them on, so that another
    // context's wait does not wait for ever. Replaces a fence not waited for.
    void place();
    // Returns once the commands before the fence have finished (or after a
    // second, when the driver never signals it, having finished everything
    // sent); does nothing when no fence is pending.
    void wait();
    bool pending() const { return sync_ != nullptr || finish_pending_; }

private:
    void drop();
    struct __GLsync* sync_ = nullptr;
    bool finish_pending_ = false;
};

// --- Per-unit sampling -----------------------------------------------------

// Samples the texture bound on the active unit with these wrap modes (GL
// enums) through a sampler object of that unit's own, leaving the
// texture's parameters alone: two layers that show one texture keep their
// own repeat modes. The texture's filters and border colour are carried
// over. Without sampler objects in the driver the texture's own wrap modes
// are set instead.
void qel_bind_unit_sampler(unsigned wrap_s, unsigned wrap_t);
// The active unit samples with its texture's own parameters again.
void qel_unbind_unit_sampler();

// --- Colour ------------------------------------------------------------------

struct qel_color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

extern const qel_color qel_col_panel;
extern const qel_color qel_col_dark_red;
extern const qel_color qel_col_panel2;
extern const qel_color qel_col_light;
extern const qel_color qel_col_mid;
extern const qel_color qel_col_glyph_dark;
extern const qel_color qel_col_dark;
extern const qel_color qel_col_text;
extern const qel_color qel_col_highlight;
extern const qel_color qel_col_yellow;
extern const qel_color qel_col_black;
extern const qel_color qel_col_white;
extern const qel_color qel_col_clear;

// Sends the colour to GL and makes it the current colour. Passing the
// current-colour record itself sends nothing.
void qel_set_color(const qel_color& c);
// A copy of the current colour, to restore it around nested drawing.
qel_color qel_current_color();
// The colour pulsing with a one-second sawtooth of +-0.15 on r, g and b
// (program clock); the current colour is not updated.
void qel_set_blinking_color(const qel_color& c);
// The blinking offset at a program clock time, ms.
float qel_blink_offset(int clock_ms);
// Child "color" with "r", "g", "b", "a" in the C locale.
void qel_color_save_xml(const qel_color& c, TiXmlElement* parent);
// Reads the attributes that are present; missing ones, and numbers beyond
// what a float holds, keep their value.
void qel_color_load_xml(qel_color& c, const TiXmlElement* color);

// --- Drawing (GUI units) -------------------------------------------------------

void qel_draw_textured_rect(float x1, float y1, float x2, float y2, float u, float v, unsigned texture);
// Where qel_draw_fitted_preview puts its quad: the render output's aspect
// ratio (render_w x render_h) as large as fits, centred in the rectangle
// above a bottom margin. Pure arithmetic, no GL.
qel_rect qel_fitted_preview_rect(const qel_rect& r, float margin, int render_w, int render_h);
// The texture in the render output's aspect ratio (render_w x render_h),
// centred in the rectangle.
void qel_draw_fitted_preview(unsigned texture, float margin, float u, float v, const qel_rect& r, int render_w,
                             int render_h);
// The quad (-1,-1)..(1,1) with texture coordinates on units 0..n-1.
void qel_draw_fullscreen_quad(int units, float s, float t);
// The keystone editor's point marker.
void qel_draw_point_circle(float radius, int segments);

struct qel_saved_gl_buffers {
    int draw_buffer = 0;
    int read_buffer = 0;
};
void qel_push_gl_state(qel_saved_gl_buffers& saved);
void qel_pop_gl_state(const qel_saved_gl_buffers& saved);

struct qel_saved_scissor {
    bool enabled = false;
    float x = 0, y = 0, width = 0, height = 0;
};
void qel_save_scissor(qel_saved_scissor& saved);
// Saves, then scissors to the pixel rectangle {x1, y1, x2, y2}, intersected
// with the saved box when scissoring was on.
void qel_save_scissor_intersect(qel_saved_scissor& saved, const qel_rect& r);
void qel_restore_scissor(const qel_saved_scissor& saved);

void qel_reset_texture_units();
void qel_scoped_attrib_push();
void qel_scoped_attrib_pop();

// --- Pixel buffers, numbers -------------------------------------------------------

// Swaps bytes 0 and 2 of every 4-byte pixel.
void qel_swap_red_blue(unsigned char* buffer, unsigned long length);
// Sets byte 3 of every 4-byte pixel to 255.
void qel_set_alpha_opaque(unsigned char* buffer, unsigned long length);
// The GL state every drawn frame of the interface starts from: viewport
// qel_view_width x qel_view_height, colour and depth cleared, the 17-unit-wide
// orthographic space with y upwards, alpha blending and depth test on,
// texturing off, last frame's pick boxes gone. Main thread, GL current.
void qel_begin_interface_frame();

// The smallest power of two at or above n; 0 gives 0.
unsigned qel_next_power_of_two(unsigned n);
float qel_next_power_of_two_float(unsigned n);
bool qel_isnan(double v);

// --- Frame pacing hook of the output window's paint ----------------------------

// Reads its settings and waits for nothing: the output picture is paced by
// the frame timer alone.
void qel_vsync_wait();

// Lifts the drawing towards the viewer by dz GUI units for its lifetime, so
// a control's details lie in front of its face and the frame is moved back
// even when drawing is left early.
class qel_gl_lift {
public:
    explicit qel_gl_lift(float dz = 0.01f);
    ~qel_gl_lift();
    qel_gl_lift(const qel_gl_lift&) = delete;
    qel_gl_lift& operator=(const qel_gl_lift&) = delete;

private:
    float dz_;
};

// Switches a GL capability off (or on) for its lifetime and then restores the
// state it found.
class qel_gl_capability_scope {
public:
    qel_gl_capability_scope(unsigned capability, bool enabled);
    ~qel_gl_capability_scope();
    qel_gl_capability_scope(const qel_gl_capability_scope&) = delete;
    qel_gl_capability_scope& operator=(const qel_gl_capability_scope&) = delete;

private:
    unsigned capability_;
    bool was_enabled_;
};
