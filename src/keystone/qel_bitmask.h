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

class qel_bitmask : public qel_widget,
                    public qel_filesaveable,
                    public qel_undoable<qel_bitmask_snapshot> {
public:
    // Largest side a mask may have, from a file or a picture.
    static constexpr int max_side = 16384;

    qel_bitmask();
    ~qel_bitmask() override;

    int get_type() override;  // 37
    void save_xml(TiXmlElement* parent) override;
    // Reads parent's "Bitmask"; a damaged one reports "cannot load keystone2
    // bitmask" and keeps the mask as it was.
    void load_xml(const TiXmlElement* parent, int generation) override;
    void undo() override { step_back(); }
    void redo() override { step_forward(); }

    // The file-saveable's save and load: a picture through FreeImage.
    bool save_file(const std::string& file) override { return export_picture(file); }
    bool load_file(const std::string& file) override { return import_picture(file); }
    bool export_picture(const std::string& file);
    // False on every failure, the mask kept as it was.
    bool import_picture(const std::string& file);

    qel_bitmask_snapshot get_state() override;
    // A snapshot of another size is refused.
    void set_state(qel_bitmask_snapshot s) override;

    // The render size, cleared; the history starts afresh.
    void fit_to_render_size();
    // New white pixels and a new mask element; clears the history.
    void set_size(int width, int height);
    // White, a new texture and mask element (GL).
    void clear();
    void upload();
    void upload_region(float x, float y, float w, float h, const uint8_t* data);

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
    int width_ = 0;
    int height_ = 0;
    unsigned texture_ = 0;
    std::vector<uint8_t> pixels_;
    qel_ptr<qel_keystone2element> element_;  // owned
};

// The "data" text of a mask: LZF of the pixels, then Base64. False when
// compression fails.
bool qel_bitmask_encode(const std::vector<uint8_t>& pixels, std::string& out);
// Checks the sizes (each 1..max_side) and that data decompresses to exactly
// width x height x 4 bytes.
bool qel_bitmask_decode(const std::string& data, int width, int height, std::vector<uint8_t>& out);
