// The keystone mask: a picture of (normally) the render size whose level
// multiplies the warped output, black blanking and white keeping it, shown
// and composited through its own 2 x 2 surface element that spans the
// output. Pixels are kept bottom row first, B G R A bytes each, the same in
// memory, the texture, snapshots, picture files and the "Bitmask" XML
// (LZF, then Base64). Main thread only; a member of the keystone stage.
#pragma once
#include "core/qel_filesaveable.h"
#include "core/qel_rect.h"
#include "keystone/qel_keystone2element.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"

#include <cstdint>
#include <memory>
#include <optional>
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

    // --- Painting ------------------------------------------------------
    // The painter view, drawn by the keystone editor while the mask page
    // shows, in the mask's own coordinates (its box is the unit square):
    // the picking pass for the pixel under the mouse, the current output
    // picture, the mask on its surface with the outline and corners, and
    // the open polygon (GL).
    void draw() override;
    // Hover and drag move the cursor; a press starts a stroke, drags and the
    // release dab (brush and crosshair), the release stamps the comment or
    // adds or closes a polygon point; a double click drops the polygon.
    void handle_mouse_event(const qel_mouse_event& e) override;

    // The picking pass alone, reading the pixel at (x, y) of the current
    // target (pixels from the bottom left): picked becomes the mask
    // coordinate 0..1 there, or (-1, -1) off the mask surface (GL).
    void pick_at(int x, int y);

    void set_pen_size(int size) { pen_size = size; }
    void set_pen_weight(int weight) { pen_weight = weight; }
    void set_sharpness(int s) { sharpness = s; }
    // 1..100 onto the paint level 0..255.
    void set_brightness(int brightness);
    void clear_polygon();
    // Appends the picked position and the cursor as the next polygon point.
    void add_polygon_point();
    // Whether the cursor is within 40 screen pixels of the first polygon
    // point, measured along the view's width.
    bool is_near_first_point() const;
    const std::vector<double>& polygon_mask_points() const { return polygon_mask_; }

    // One dab at the picked position into pixels, nothing at (-1, -1) or
    // on an empty mask; the part of the mask it touched (x1, y1, x2, y2 in
    // mask pixels, x2 and y2 past the end), all zero when none.
    qel_rect dab_pixels();
    // One dab and the upload of the part it touched (GL).
    void paint_at_cursor();
    // Draws through callback into the mask: the mask as a picture in a
    // frame buffer, the callback's drawing in mask coordinates 0..1 on top,
    // read back into pixels and uploaded (GL). Remembers the state before
    // first, unless the caller did.
    void render_into_mask(void (qel_bitmask::*callback)(), bool remember_before = true);
    // Callbacks of render_into_mask: the polygon in the paint level, the
    // comment text in red at the picked position (GL).
    void draw_polygon_fill();
    void draw_comment();

    // The stroke's start: the state as it is now becomes a restore point
    // unless it already is the one at the history's position.
    void remember_before_change();
    // The state after a change, for redo and the next undo.
    void remember_change();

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
    int pen_size = 150;
    int sharpness = 10;
    int level = 0;
    double cursor_x = 0.0, cursor_y = 0.0;
    double picked_x = 0.0, picked_y = 0.0;

private:
    // The picking program, built on first use and again when its name is
    // no longer a program (a new context).
    unsigned picking_program_ = 0;
    // Polygon points as x, y pairs: the picked mask positions and the
    // cursor positions, always equally long.
    std::vector<double> polygon_mask_;
    std::vector<double> polygon_cursor_;
    // The view's on-screen width in pixels, from the last hover or drag.
    double view_width_px_ = 0.0;
    // Whether the stroke under way has its restore point.
    bool stroke_started_ = false;
    // Where the last picking pass read (GL view pixels), once one ran. A
    // release elsewhere came before a frame could pick under it (the
    // interface was busy): it waits for the next pass.
    bool picked_once_ = false;
    int picked_at_x_ = 0, picked_at_y_ = 0;
    std::optional<qel_mouse_event> waiting_release_;
    void handle_release(const qel_mouse_event& e);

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
