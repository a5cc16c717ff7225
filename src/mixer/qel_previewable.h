// A small picture of what an owner shows (clips and layers), drawn into a
// held pool texture through one framebuffer shared by every previewable.
// Main thread, GL current.
#pragma once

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

protected:
    int preview_width_ = 0;
    int preview_height_ = 0;
    unsigned preview_texture_ = 0;
};
