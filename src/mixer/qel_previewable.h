// A small picture of what an owner shows (clips, layers, tracks, the render
// output), drawn into a held pool texture through one framebuffer shared by
// every previewable, and sent as a JPEG to remote controllers that ask.
// Main thread, GL current.
//
// Every previewable is counted while it exists; the shared framebuffer is
// made at the first preview and deleted when the last previewable goes.
#pragma once
#include <cstddef>
#include <cstdint>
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
    // binding, viewport and matrices it found. Nothing happens for texture 0
    // or the pool's null texture, nor without the media manager or
    // framebuffer objects (reported once).
    void render_preview(unsigned texture, int width, int height);
    // The preview texture; 0 before any preview was made.
    unsigned get_preview_texture() const { return preview_texture_; }
    // Whether GL still knows the preview texture.
    bool has_preview_texture() const;
    // Answers a remote preview request (the received arguments and message
    // id text) with a fresh preview: its used part u x v (fractions of the
    // width and height holding the picture) as a JPEG in a "/qel/reply"
    // message to the OSC controller, naming the address the request used.
    // Nothing without an OSC controller, with replies switched off, or
    // without a preview. The preview is made at most once per frame; later
    // requests in that frame get the same JPEG. quality is not read (the
    // JPEG steps down on its own); callers pass 80.
    void send_preview(const std::vector<qel_osc_argument>& message, const std::string& text, double u, double v,
                      int quality);

    // The reply's JPEG: the used part u x v of a width x height picture of
    // bottom-up BGR rows, scaled to the render aspect with its longest side
    // that of the picture, encoded at quality 75, else 50, 25 and 10 while
    // it is larger than 4096 bytes. Empty when it cannot be made.
    static std::string preview_jpeg(const std::vector<uint8_t>& bgr, int width, int height, double u, double v,
                                    int render_width, int render_height);
    // The reply packet: a bundle with the immediate time tag holding one
    // "/qel/reply" message: the message-id text (when not empty), the
    // request's address, a time tag 1, the JPEG as a blob. Empty when it
    // cannot be built.
    static std::string preview_reply(const std::string& text, const std::string& address, const std::string& jpeg);
    int get_preview_width() const { return preview_width_; }
    int get_preview_height() const { return preview_height_; }

    // Previewables alive now.
    static size_t count();

protected:
    // Gives the preview texture back to the pool: an owner whose picture
    // changed wholly (a clip given other media) shows no preview until the
    // next one is made, rather than the old one.
    void release_preview_texture();

    int preview_width_ = 0;
    int preview_height_ = 0;
    unsigned preview_texture_ = 0;

private:
    // The JPEG last made for a reply, with the frame and used part it was
    // made for.
    int reply_frame_ = -1;
    double reply_u_ = 0, reply_v_ = 0;
    std::string reply_jpeg_;

    // GL side (qel_previewable_gl.cpp).
    // The preview's width x height pixels as bottom-up BGR rows; false
    // without a preview texture.
    bool read_preview(std::vector<uint8_t>& bgr);
    static void delete_shared_framebuffer();
};
