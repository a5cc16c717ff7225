// A small picture of what an owner shows (clips and layers), drawn into a
// held pool texture through one framebuffer shared by every previewable.
// Main thread, GL current.
//
// Every previewable is counted while it exists; the shared framebuffer is
// made at the first preview and deleted when the last previewable goes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct qel_osc_argument;

class qel_previewable {
public:
    qel_previewable();
    // Gives the preview texture back to the pool.
    virtual ~qel_previewable();
    qel_previewable(const qel_previewable&) = delete;
    qel_previewable& operator=(const qel_previewable&) = delete;

    // Brings the preview up to date (the owner renders, then render_preview).
    virtual void update_preview() = 0;
    // Draws the whole of texture (coordinates 0..1) into the owner's own
    // width x height preview texture, a held pool texture taken at the first
    // call and again whenever the size changes. Restores the framebuffer
    // binding, viewport and matrices it found. Nothing happens without the
    // media manager or framebuffer objects (reported once).
    void render_preview(unsigned texture, int width, int height);
    // The preview texture; 0 before any preview was made.
    unsigned get_preview_texture() const { return preview_texture_; }
    // Answers a remote preview request (the received arguments and message
    // id text) with a JPEG of the preview cropped to u x v of its size, as an
    // OSC reply. The last argument is not read; callers pass 80.
    void send_preview(const std::vector<qel_osc_argument>& message, const std::string& text, double u, double v,
                      int quality);
    int get_preview_width() const { return preview_width_; }
    int get_preview_height() const { return preview_height_; }

    // Previewables alive now.
    static size_t count();

protected:
    int preview_width_ = 0;
    int preview_height_ = 0;
    unsigned preview_texture_ = 0;

private:
    // GL side (qel_previewable_gl.cpp).
    void release_preview_texture();
    static void delete_shared_framebuffer();
};
