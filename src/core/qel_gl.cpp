/*
 * Keeps the main canvas and its GL context for the rest of the program and does the interface's
 * fixed-function drawing, with helpers for colours, scissor boxes, saved state, samplers, fences
 * and pixel data. File-level variables hold the borrowed canvas and context, the count of
 * make-current calls and a copy of the last colour set, which can be read back without asking GL.
 * The save and restore functions work in pairs and must nest like brackets. Whatever issues GL
 * calls expects a current context.
 */
#include "core/qel_gl.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "core/qel_rect.h"
#include "core/qel_performance_settings.h"

#include <GL/glew.h>
#include <cfloat>
#include <cmath>
#include <tinyxml.h>
#include <vector>
#include <wx/glcanvas.h>

namespace {
wxGLCanvas* main_canvas = nullptr;
wxGLContext* main_context = nullptr;
int nesting = 0;
// Follows qel_set_color only: a direct glColor4f or a glPopAttrib changes GL's colour and leaves
// this copy as it was.
qel_color current_color;
int texture_coord_units = -1;  // GL's count minus one, queried once

// Both flags stay false until GLEW is initialised, so before that callers take the path without
// samplers.
bool have_sampler_objects()
{
    return GLEW_VERSION_3_3 || GLEW_ARB_sampler_objects;
}
}

void qel_gl_set_main(wxGLCanvas* canvas, wxGLContext* context)
{
    main_canvas = canvas;
    main_context = context;
}

wxGLContext* qel_gl_main_context()
{
    return main_context;
}

wxGLCanvas* qel_gl_main_canvas()
{
    return main_canvas;
}

bool qel_gl_make_current()
{
    // A GLX context is current in one thread only; making it current here
    // would steal it from the main thread in the middle of a frame.
    if (!qel_is_main_thread()) {
        wxFAIL_MSG("qel_gl_make_current called outside the main thread");
        return false;
    }
    if (!main_canvas || !main_context)
        return false;
    // Counted before the canvas is tested for visibility, so a call that returns false for a
    // hidden canvas still raises the nesting by one.
    ++nesting;
    // Before GTK has realised the canvas there is no X window to bind to.
    if (!main_canvas->IsShownOnScreen())
        return false;
    return main_canvas->SetCurrent(*main_context);
}

// Only lowers the count, never below 0; the context stays current.
void qel_gl_release()
{
    if (nesting > 0)
        --nesting;
}

int qel_gl_nesting()
{
    return nesting;
}

// --- Colour ------------------------------------------------------------------

const qel_color qel_col_panel{0.15f, 0.15f, 0.15f, 1.0f};
const qel_color qel_col_dark_red{0.3f, 0.0f, 0.0f, 1.0f};
const qel_color qel_col_panel2{0.15f, 0.15f, 0.15f, 1.0f};
const qel_color qel_col_light{0.75f, 0.75f, 0.75f, 1.0f};
const qel_color qel_col_mid{0.35f, 0.35f, 0.35f, 1.0f};
const qel_color qel_col_glyph_dark{0.05f, 0.05f, 0.05f, 1.0f};
const qel_color qel_col_dark{0.25f, 0.25f, 0.25f, 1.0f};
const qel_color qel_col_text{0.95f, 0.95f, 0.95f, 1.0f};
const qel_color qel_col_highlight{0.6f, 0.0f, 0.0f, 1.0f};
const qel_color qel_col_yellow{1.0f, 1.0f, 0.0f, 1.0f};
const qel_color qel_col_black{0.0f, 0.0f, 0.0f, 1.0f};
const qel_color qel_col_white{1.0f, 1.0f, 1.0f, 1.0f};
const qel_color qel_col_clear{0.0f, 0.0f, 0.0f, 0.0f};

void qel_set_color(const qel_color& c)
{
    if (&c == &current_color)
        return;
    current_color = c;
    glColor4f(c.r, c.g, c.b, c.a);
}

qel_color qel_current_color()
{
    return current_color;
}

// Runs from -0.15 up to just under +0.15 once a second, then jumps back: 0 ms gives -0.15, 500 ms
// gives 0 and 750 ms gives +0.075.
float qel_blink_offset(int clock_ms)
{
    return static_cast<float>(((clock_ms % 1000) - 500) * 0.001 * 0.3);
}

void qel_set_blinking_color(const qel_color& c)
{
    // Goes straight to GL, so qel_current_color still returns the colour set before the blinking
    // one. Alpha does not blink.
    const float x = qel_blink_offset(qel_clock_ms);
    glColor4f(c.r + x, c.g + x, c.b + x, c.a);
}

void qel_color_save_xml(const qel_color& c, TiXmlElement* parent)
{
    TiXmlElement color("color");
    writeDoubleAttribute(&color, "r", c.r);
    writeDoubleAttribute(&color, "g", c.g);
    writeDoubleAttribute(&color, "b", c.b);
    writeDoubleAttribute(&color, "a", c.a);
    // TinyXML inserts a copy, so the local element may go out of scope here.
    parent->InsertEndChild(color);
}

// Takes the color element itself, not its parent. The parts are read one by one, so a missing "g"
// leaves c.g alone while the others still load. Finite values outside 0 to 1 pass through
// unclamped.
void qel_color_load_xml(qel_color& c, const TiXmlElement* color)
{
    if (!color)
        return;
    // A number a float cannot hold would turn into infinity, which is no
    // colour and is not read back as one: such a part keeps its value.
    auto read = [color](const char* name, float& part) {
        double v = 0.0;
        if (readDoubleAttribute(color, name, &v) && std::isfinite(v) && std::fabs(v) <= FLT_MAX)
            part = static_cast<float>(v);
    };
    read("r", c.r);
    read("g", c.g);
    read("b", c.b);
    read("a", c.a);
}

// --- Drawing -------------------------------------------------------------------

void qel_draw_textured_rect(float x1, float y1, float x2, float y2, float u, float v, unsigned texture)
{
    // The fill is lifted by 0.01 and the outline by another 0.01, so that depth testing does not
    // hide one behind the other; the last translation takes back the whole 0.02. The lifts go to
    // the current matrix, which must be the modelview matrix.
    glTranslatef(0.0f, 0.0f, 0.01f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // White keeps the texture's own colours where GL multiplies texture and current colour. The
    // function ends with qel_col_dark as the current colour, so a caller needing another must set
    // it again.
    qel_set_color(qel_col_white);
    glBegin(GL_POLYGON);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x1, y1);
    glTexCoord2f(0.0f, v);
    glVertex2f(x1, y2);
    glTexCoord2f(u, v);
    glVertex2f(x2, y2);
    glTexCoord2f(u, 0.0f);
    glVertex2f(x2, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glTranslatef(0.0f, 0.0f, 0.01f);
    qel_set_color(qel_col_dark);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x1, y1);
    glVertex2f(x1, y2);
    glVertex2f(x2, y2);
    glVertex2f(x2, y1);
    glEnd();
    glTranslatef(0.0f, 0.0f, -0.02f);
}

// Fits an rw by rh picture into r above a strip of height b, keeping its proportions. For r from
// (0, 0) to (4, 3), b = 0.5 and 640 by 480, the half extents start at 2 and 1.5; the height 3
// exceeds the free 2.5, so both shrink by 2.5 / 3 to about 1.67 and 1.25. Centred at (2, 1.75),
// the quad runs from about (0.33, 0.5) to (3.67, 3). A width rw of 0 falls back to the ratio 0.75.
qel_rect qel_fitted_preview_rect(const qel_rect& r, float b, int rw, int rh)
{
    const float w = r.x2 - r.x1;
    const float h = r.y2 - r.y1;
    const float ratio = rw > 0 ? static_cast<float>(rh) / static_cast<float>(rw) : 0.75f;
    float qx, qy;  // half extents of the quad
    if (rh < rw) {
        qx = w / 2.0f;
        qy = w * ratio / 2.0f;
    } else {
        qy = h / 2.0f;
        qx = h / (2.0f * ratio);
    }
    const float quad_h = 2.0f * qy;
    // Both extents take the same factor, which keeps the ratio. The second test avoids dividing by
    // a height of 0.
    if (quad_h > h - b && quad_h > 0.0f) {
        const float s = (h - b) / quad_h;
        qx *= s;
        qy *= s;
    }
    const float cx = r.x1 + w / 2.0f, cy = r.y1 + b + (h - b) / 2.0f;
    return {cx - qx, cy - qy, cx + qx, cy + qy};
}

void qel_draw_fitted_preview(unsigned texture, float b, float u, float v, const qel_rect& r, int rw, int rh)
{
    const qel_rect q = qel_fitted_preview_rect(r, b, rw, rh);
    glPushMatrix();
    qel_draw_textured_rect(q.x1, q.y1, q.x2, q.y2, u, v, texture);
    glPopMatrix();
}

// The corners are clip coordinates, so the quad fills the viewport only while the projection and
// modelview matrices are identity, as qel_push_gl_state leaves them. s and t are the texture
// coordinates of the far corner.
void qel_draw_fullscreen_quad(int units, float s, float t)
{
    static const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    const float coords[4][2] = {{0, 0}, {0, t}, {s, t}, {s, 0}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        // Texture coordinates must come before glVertex2f, which takes the values current at that
        // moment. Each of the units gets the same pair.
        for (int unit = 0; unit < units; ++unit)
            glMultiTexCoord2f(GL_TEXTURE0 + unit, coords[i][0], coords[i][1]);
        glVertex2f(corners[i][0], corners[i][1]);
    }
    glEnd();
}

void qel_draw_point_circle(float radius, int segments)
{
    // Read before black is set below: the outer dot and the circle use the caller's colour, the
    // smaller dot on top is black, and the caller's colour is current again at the end.
    const qel_color remembered = qel_current_color();
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    // Point size cannot change between glBegin and glEnd, so the two dots need separate batches.
    glPointSize(5.0f);
    glBegin(GL_POINTS);
    glVertex2f(0.0f, 0.0f);
    glEnd();
    qel_set_color(qel_col_black);
    glPointSize(3.0f);
    glBegin(GL_POINTS);
    glVertex2f(0.0f, 0.0f);
    glEnd();
    glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
    glPointSize(15.0f);
    qel_set_color(remembered);
    glLineWidth(3.0f);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < segments; ++i) {
        // Sine gives x and cosine gives y, so the circle starts at the top and runs clockwise with
        // y upwards: 4 segments give (0, r), (r, 0), (0, -r) and (-r, 0) for radius r. The line
        // loop closes it, so the first point is not repeated.
        const double a = static_cast<double>(i) / segments * 2.0 * 3.1415927;
        glVertex2f(static_cast<float>(radius * std::sin(a)), static_cast<float>(radius * std::cos(a)));
    }
    glEnd();
    glLineWidth(1.0f);
    glDisable(GL_POINT_SMOOTH);
}

// Needs a matching qel_pop_gl_state with the same `saved`: this leaves one entry on the attribute
// stack and one each on the projection and modelview stacks, all of limited depth.
void qel_push_gl_state(qel_saved_gl_buffers& saved)
{
    glGetIntegerv(GL_DRAW_BUFFER, &saved.draw_buffer);
    glGetIntegerv(GL_READ_BUFFER, &saved.read_buffer);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
}

void qel_pop_gl_state(const qel_saved_gl_buffers& saved)
{
    glDrawBuffer(static_cast<GLenum>(saved.draw_buffer));
    glReadBuffer(static_cast<GLenum>(saved.read_buffer));
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // Comes last because the matrix pops above switch the matrix mode; the attribute pop puts back
    // the mode that was current at the push.
    glPopAttrib();
}

// With the test off only `enabled` is written; the box fields keep what they held, and
// qel_restore_scissor does not read them then.
void qel_save_scissor(qel_saved_scissor& saved)
{
    saved.enabled = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (saved.enabled) {
        GLint box[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        saved.x = static_cast<float>(box[0]);
        saved.y = static_cast<float>(box[1]);
        saved.width = static_cast<float>(box[2]);
        saved.height = static_cast<float>(box[3]);
    }
}

void qel_save_scissor_intersect(qel_saved_scissor& saved, const qel_rect& r)
{
    qel_save_scissor(saved);
    qel_rect box = r;
    // GL keeps a corner and a size, qel_rect two corners: a saved box at (10, 10) of 100 by 50
    // becomes (10, 10) to (110, 60). Intersecting keeps a nested area from drawing outside its
    // parent's.
    if (saved.enabled)
        box = r.intersection(qel_rect(saved.x, saved.y, saved.x + saved.width, saved.y + saved.height));
    else
        glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(box.x1), static_cast<GLint>(box.y1), static_cast<GLsizei>(box.x2 - box.x1),
              static_cast<GLsizei>(box.y2 - box.y1));
}

void qel_restore_scissor(const qel_saved_scissor& saved)
{
    if (!saved.enabled) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(saved.x), static_cast<GLint>(saved.y), static_cast<GLsizei>(saved.width),
              static_cast<GLsizei>(saved.height));
}

void qel_reset_texture_units()
{
    // Queried on the first call, since it needs a context, then kept for the whole run. A count of
    // 8 is stored as 7, the highest unit.
    if (texture_coord_units < 0) {
        GLint n = 1;
        glGetIntegerv(GL_MAX_TEXTURE_COORDS, &n);
        texture_coord_units = n > 0 ? n - 1 : 0;
    }
    const bool samplers = have_sampler_objects();
    glMatrixMode(GL_TEXTURE);
    for (int unit = texture_coord_units; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        // A sampler left bound would override the wrapping and filtering of whatever texture the
        // unit gets next.
        if (samplers)
            glBindSampler(static_cast<GLuint>(unit), 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glLoadIdentity();
    }
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_MODELVIEW);
}

void qel_scoped_attrib_push()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
}

void qel_scoped_attrib_pop()
{
    glPopAttrib();
    // GLEW leaves this function pointer null where GL has no shader programs. The attribute stack
    // does not cover the program in use, so it is reset by hand.
    if (glUseProgram)
        glUseProgram(0);
    // The pop has changed GL's colour behind the remembered copy; setting one here makes the two
    // agree again.
    qel_set_color(qel_col_highlight);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    qel_reset_texture_units();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

// --- Per-unit sampling ---------------------------------------------------------------

namespace {
// One sampler per texture unit, made on first use. A context made after
// the last one went (tests make one per case) has none of the old names.
std::vector<GLuint> unit_samplers;

GLuint sampler_of_unit(unsigned unit)
{
    // Grows to the highest unit asked for: unit 5 on an empty vector makes six entries, and the
    // zeros below it get a sampler only when their unit is used.
    if (unit_samplers.size() <= unit)
        unit_samplers.resize(unit + 1, 0);
    GLuint& sampler = unit_samplers[unit];
    if (!sampler || !glIsSampler(sampler))
        glGenSamplers(1, &sampler);
    return sampler;
}

unsigned active_unit()
{
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return static_cast<unsigned>(active - GL_TEXTURE0);
}
}

// Sets how the active unit wraps its 2D texture. Without sampler objects the modes go into the
// bound texture itself and stay there after qel_unbind_unit_sampler.
void qel_bind_unit_sampler(unsigned wrap_s, unsigned wrap_t)
{
    if (!have_sampler_objects()) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_s));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_t));
        return;
    }
    const unsigned unit = active_unit();
    const GLuint sampler = sampler_of_unit(unit);
    // A bound sampler replaces all of the texture's sampling settings, not just the wrapping, so
    // filters and border colour are copied from the bound texture first. The texture must
    // therefore be bound before this call, and filters changed on it later have no effect until
    // the next one.
    GLint min_filter = GL_LINEAR, mag_filter = GL_LINEAR;
    GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min_filter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag_filter);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap_s));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap_t));
    glBindSampler(unit, sampler);
}

void qel_unbind_unit_sampler()
{
    if (have_sampler_objects())
        glBindSampler(active_unit(), 0);
}

// --- Waiting for a pass -------------------------------------------------------------

namespace {
bool have_sync_objects()
{
    return GLEW_VERSION_3_2 || GLEW_ARB_sync;
}
}

// Deleting a sync object is a GL call, so a fence that is still placed needs a current context
// when it is destroyed.
qel_gl_fence::~qel_gl_fence()
{
    drop();
}

void qel_gl_fence::drop()
{
    if (sync_)
        glDeleteSync(sync_);
    sync_ = nullptr;
    finish_pending_ = false;
}

// Marks the end of the commands issued so far; placing again forgets the earlier mark. Without
// sync objects, or when GL returns none, wait falls back to glFinish.
void qel_gl_fence::place()
{
    drop();
    if (have_sync_objects())
        sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    finish_pending_ = sync_ == nullptr;
    // Sends the commands on their way now, so the GPU can work on them before anyone waits.
    glFlush();
}

// Drops the mark at the end, so a second wait without a new place returns at once.
void qel_gl_fence::wait()
{
    if (sync_) {
        constexpr GLuint64 second_ns = 1000000000u;
        const GLenum result = glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, second_ns);
        // A timeout after one second or a failed wait ends up here, and glFinish then blocks until
        // the GPU is done.
        if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED)
            glFinish();
    } else if (finish_pending_) {
        glFinish();
    }
    drop();
}

// --- Pixel buffers, numbers -----------------------------------------------------------

void qel_swap_red_blue(unsigned char* buffer, unsigned long length)
{
    // Works on whole four-byte pixels only: with a length of 10 it handles those at 0 and 4 and
    // leaves the last two bytes alone. The sum on the left also avoids the wrap that length - 3
    // would have for short buffers.
    for (unsigned long i = 0; i + 3 < length; i += 4)
        std::swap(buffer[i], buffer[i + 2]);
}

void qel_set_alpha_opaque(unsigned char* buffer, unsigned long length)
{
    for (unsigned long i = 0; i + 3 < length; i += 4)
        buffer[i + 3] = 255;
}

unsigned qel_next_power_of_two(unsigned n)
{
    if (n == 0)
        return 0;
    unsigned p = 1;
    // Stops at 2^31, because one more shift would make p 0 and the loop would never end; a larger
    // n thus gets 2^31. Otherwise 5 gives 8, and 8 stays 8.
    while (p < n && p < (1u << 31))
        p <<= 1;
    return p;
}

float qel_next_power_of_two_float(unsigned n)
{
    return static_cast<float>(qel_next_power_of_two(n));
}

bool qel_isnan(double v)
{
    return std::isnan(v);
}

void qel_vsync_wait()
{
    if (!qel_setting_vsync())
        return;
    // The output picture is paced by the frame timer; holding the paint
    // would only add latency to the operator's interface.
}

// The destructor translates back instead of popping a matrix, so the matrix mode and any scaling
// or rotation must be the same again by then.
qel_gl_lift::qel_gl_lift(float dz) : dz_(dz)
{
    glTranslatef(0.0f, 0.0f, dz_);
}

qel_gl_lift::~qel_gl_lift()
{
    glTranslatef(0.0f, 0.0f, -dz_);
}

qel_gl_capability_scope::qel_gl_capability_scope(unsigned capability, bool enabled)
    : capability_(capability), was_enabled_(glIsEnabled(capability) == GL_TRUE)
{
    if (enabled)
        glEnable(capability_);
    else
        glDisable(capability_);
}

qel_gl_capability_scope::~qel_gl_capability_scope()
{
    // Back to the state found, not to the opposite of the one set: a button
    // drawn where depth testing was already off must leave it off.
    if (was_enabled_)
        glEnable(capability_);
    else
        glDisable(capability_);
}

void qel_begin_interface_frame()
{
    glViewport(0, 0, qel_view_width, qel_view_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The interface is 17 units wide at any window size and its height follows the window's shape,
    // so units stay square: 1920 by 1080 gives 17 by 9.5625. The depth range of -100 to 100 leaves
    // room for the small z lifts used in drawing.
    glOrtho(0.0, 17.0, 0.0, 17.0 * qel_view_height / qel_view_width, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
}
