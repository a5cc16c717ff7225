// A small picture of what an owner shows (clips and layers), drawn into a
// held pool texture through one framebuffer shared by every previewable.
// Main thread, GL current.
#pragma once
#include <string>
#include <vector>

struct qel_osc_argument;

class qel_previewable {
public:
    qel_previewable();
    virtual ~qel_previewable();
    qel_previewable(const qel_previewable&) = delete;
    qel_previewable& operator=(const qel_previewable&) = delete;

    // Brings the preview up to date (the owner renders, then render_preview).
    virtual void update_preview() = 0;
    // Draws texture into the owner's own width x height preview texture.
    void render_preview(unsigned texture, int width, int height);
    // The preview texture; 0 before any preview was made.
    unsigned get_preview_texture() const { return preview_texture_; }
    // Answers a remote preview request (the received arguments and message
    // id text) with a JPEG of the preview cropped to u x v of its size, as an
    // OSC reply. The last argument is not read; callers pass 80.
    void send_preview(const std::vector<qel_osc_argument>& message, const std::string& text, double u, double v,
                      int quality);

protected:
    int preview_width_ = 0;
    int preview_height_ = 0;
    unsigned preview_texture_ = 0;
};
