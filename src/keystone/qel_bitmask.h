// The keystone mask: a picture of (normally) the render size whose level
// multiplies the warped output, black blanking and white keeping it, shown
// and composited through its own 2 x 2 surface element that spans the
// output. Pixels are kept bottom row first, B G R A bytes each, the same in
// memory, the texture, snapshots, picture files and the "Bitmask" XML
// (LZF, then Base64). Main thread only; a member of the keystone stage.
#pragma once
#include "core/qel_filesaveable.h"
#include "keystone/qel_keystone2element.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One undo snapshot: the pixels with the size they belong to.
struct qel_bitmask_snapshot {
    int width = 0;
    int height = 0;
    std::shared_ptr<std::vector<uint8_t>> pixels;
};

// A mask read from a "Bitmask" element and checked whole, not yet in use:
// the keystone file builds everything aside and swaps it in only once the
// whole file has loaded.
struct qel_bitmask_content {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    // The mask element as the file describes it (the file's own corners).
    std::unique_ptr<qel_keystone2element> element;
};

class qel_bitmask : public qel_widget,
                    public qel_filesaveable,
                    public qel_undoable<qel_bitmask_snapshot> {
public:
    // Largest side a mask may have, from a file or a picture.
    static constexpr int max_side = 16384;

    qel_bitmask();
    ~qel_bitmask() override;

    int get_type() override;  // 37
    // Appends "Bitmask"; a mask whose pixels cannot be compressed is left
    // out (see write_xml).
    void save_xml(TiXmlElement* parent) override;
    // Appends "Bitmask" with the mask element inside; false, with nothing
    // appended and the text "cannot save keystone2 bitmask" reported, when
    // the pixels cannot be compressed. A save must fail then rather than
    // write a file without its mask.
    bool write_xml(TiXmlElement* parent);
    // Reads parent's "Bitmask" (none: nothing happens); a damaged one
    // reports "cannot load keystone2 bitmask" and keeps the mask as it was.
    void load_xml(const TiXmlElement* parent, int generation) override;

    enum class read_result { absent, read, damaged };
    // Reads and checks parent's "Bitmask" into out without touching any
    // mask: sizes each 1..max_side, data that unpacks to exactly
    // width x height x 4 bytes, a mask element that loads (its points under
    // this load's generation, where the animation controller read in the
    // same load looks them up). A damaged one is reported as load_xml
    // reports it.
    static read_result read_xml(const TiXmlElement* parent, int generation, qel_bitmask_content& out);
    // Makes content the mask: its size, pixels and element; a new texture
    // (GL); the history starts afresh.
    void take(qel_bitmask_content&& content);

    void undo() override { step_back(); }
    void redo() override { step_forward(); }

    // The file-saveable's save and load: a picture through FreeImage.
    bool save_file(const std::string& file) override { return export_picture(file); }
    bool load_file(const std::string& file) override { return import_picture(file); }
    // The format from the file name; false for an unknown format, an empty
    // mask or a file that could not be written.
    bool export_picture(const std::string& file);
    // The format from the file name; the picture's size becomes the mask's
    // (GL). False on every failure (unknown format, unreadable picture, a
    // side beyond 1..max_side), the mask kept as it was.
    bool import_picture(const std::string& file);

    qel_bitmask_snapshot get_state() override;
    // A snapshot of another size is refused; with the main context current
    // around the upload, since undo can run outside the frame (GL).
    void set_state(qel_bitmask_snapshot s) override;

    // The render size, cleared; the history starts afresh with the clear
    // mask as its first state (GL).
    void fit_to_render_size();
    // New white pixels and a new texture and mask element (GL); clears the
    // history, whose snapshots belong to the old size. A side outside
    // 1..max_side leaves an empty mask: no pixels and no texture.
    void set_size(int width, int height);
    // White, a new texture and mask element (GL). Once a mask element
    // exists the state before is remembered first.
    void clear();
    // The whole mask into its texture (GL).
    void upload();
    // The part x, y, w, h of the mask (truncated, clipped to the mask) into
    // its texture; data points at the part's first pixel inside pixels (GL).
    void upload_region(float x, float y, float w, float h, const uint8_t* data);

    // Whether the mask's texture is white everywhere, so multiplying by it
    // changes nothing. Looked at once after each upload.
    bool is_clear() const;

    int get_width() const { return width_; }
    int get_height() const { return height_; }
    unsigned get_texture() const { return texture_; }
    std::vector<uint8_t>& pixels() { return pixels_; }
    qel_keystone2element* mask_element() { return element_.raw(); }

    int mode = 0;
    float preview_opacity = 1.0f;
    int pen_weight = 100;
    int pen_size = 10;
    int sharpness = 10;
    int level = 0;
    double cursor_x = 0.0, cursor_y = 0.0;
    double picked_x = 0.0, picked_y = 0.0;

private:
    // A new texture of the mask's size (the old one goes) and the whole
    // mask uploaded (GL).
    void rebuild_texture();
    void replace_element(qel_keystone2element* element);

    int width_ = 0;
    int height_ = 0;
    unsigned texture_ = 0;
    std::vector<uint8_t> pixels_;
    // Whether the texture is known white (1), known not (0) or not looked
    // at since the last upload (-1).
    mutable int clear_ = -1;
    qel_ptr<qel_keystone2element> element_;  // owned
};

// The mask element of a width x height mask: a 2 x 2 surface spanning the
// output, its texture coordinates in rectangle-texture pixels.
qel_keystone2element* qel_new_mask_element(int width, int height);

// The "data" text of a mask: LZF of the pixels, then Base64. The output
// buffer is sized to liblzf's worst case, so any pixels fit; false when
// compression fails all the same. Empty pixels give empty text.
bool qel_bitmask_encode(const std::vector<uint8_t>& pixels, std::string& out);
// Checks the sizes (each 1..max_side) and that data decompresses to exactly
// width x height x 4 bytes; the stream is walked before anything is
// allocated for it.
bool qel_bitmask_decode(const std::string& data, int width, int height, std::vector<uint8_t>& out);
