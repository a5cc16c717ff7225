// Reads a rectangle of the bound 2D texture back into memory: the region is
// drawn into a per-frame pool texture (or a texture of its own without a
// texture pool) of the grab size and read from there. Reads of at most
// 65536 bytes (width x height x 4) go straight into client memory; larger
// ones go through a pixel-pack buffer, drawn by a packing program that
// already puts the bytes in their final order (a region of whole texels is
// read without drawing and packed at the copy-out). grab_into does both
// steps at once, straight into the caller's memory. Whatever the path, copy_pixels
// delivers R, G, B, A (four-byte mode) or R, G, B (three-byte mode) per
// pixel, the row at y0 first, columns from x0 to x1.
//
// Main thread with the GL context current.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

class qel_framebuffer;

class qel_framebuffer_grabber {
public:
    // Reads at most this many bytes through client memory.
    static constexpr size_t client_read_limit = 65536;

    // The GL objects are made on the first grab or pack-buffer size, so
    // that a grabber can be built and loaded without a GL context.
    qel_framebuffer_grabber();
    virtual ~qel_framebuffer_grabber();
    qel_framebuffer_grabber(const qel_framebuffer_grabber&) = delete;
    qel_framebuffer_grabber& operator=(const qel_framebuffer_grabber&) = delete;

    // Sizes the buffers; negative sides count as 0. A side of 0 reads nothing.
    virtual void set_size(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Whether a read of this size goes through the pack buffer.
    static bool uses_pack_buffer(int width, int height);
    bool uses_pack_buffer() const { return uses_pack_buffer(width_, height_); }

    bool four_byte_mode = true;

    // Draws the region (texture coordinates of the bound 2D texture) into
    // the grab target and reads it. Nothing happens at a side of 0.
    void grab(float x0, float y0, float x1, float y1);
    // grab and copy_pixels in one step, reading straight into destination
    // (copy_size() bytes, the same bytes as the two steps give): the bytes
    // pass through neither the client copy nor the pack buffer. A region of
    // whole texels is read without drawing in both modes.
    void grab_into(float x0, float y0, float x1, float y1, unsigned char* destination);
    // Copies the last read out: width x height x 4 bytes in four-byte mode,
    // x 3 in three-byte mode. Nothing at a side of 0.
    void copy_pixels(unsigned char* destination);
    // Bytes copy_pixels writes.
    size_t copy_size() const;
    unsigned program() const { return program_; }

private:
    void make_gl_objects();
    void size_pack_buffer();
    // Reads a region of exactly width x height whole texels of the bound
    // texture directly; false when the region is scaled (or the texture is
    // not plain RGBA), which the drawn path then handles.
    // With a destination the texels go straight there (read_straight).
    bool read_unscaled(unsigned source, float x0, float y0, float x1, float y1, unsigned char* destination);
    // Draws the region into the grab target, left bound for reading; with
    // the packing program when shaded.
    void draw_region(unsigned source, float x0, float y0, float x1, float y1, bool shaded);
    void release_own_texture();
    // Reads width x height from (x, y) of the bound read framebuffer into
    // destination in the copy-out order; three bytes a pixel through
    // band_.
    void read_straight(int x, int y, unsigned char* destination);

    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<qel_framebuffer> framebuffer_;
    unsigned pack_buffer_ = 0;
    size_t pack_bytes_ = 0;  // storage the pack buffer has
    // The pack buffer holds the region's R, G, B, A as read, not the bytes
    // in their final order (a read without drawing).
    bool pack_holds_rgba_ = false;
    std::vector<unsigned char> client_;  // BGRA as read
    std::vector<unsigned char> band_;    // RGBA rows of a three-byte read
    unsigned program_ = 0;
    // Only without a texture pool: the target kept from grab to grab.
    unsigned own_texture_ = 0;
    int own_texture_w_ = 0;
    int own_texture_h_ = 0;
};
