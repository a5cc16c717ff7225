// One controller picture of the on-screen controller map with its faces: the
// picture "<name>.png" and the face map "<name>.xml" in the skin folder.
// The face map's root carries "iotype" ("keyboard", "midi" or "dmx"), and
// each "face" child one live area: corners "x1", "y1", "x2", "y2" in picture
// pixels (y from the bottom row), the device's key pair "keyA", "keyB", an
// optional "comment" (the label) and, on MIDI maps, "claviature" "white" or
// "black" for piano keys.
//
// Main thread only; the picture becomes a GL texture, so a keymap is made
// and deleted with the GL context current. Owned by the controller map; owns
// its facets.
#pragma once
#include <memory>
#include <string>
#include <vector>

class qel_iobase;
class qel_mapfacet;

// One face as the face map gives it, with the facet kind its shape and
// device choose.
struct qel_face {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int keyA = 0, keyB = 0;
    int kind = 0;
    std::string label;
};

enum class qel_facemap_status {
    loaded,
    no_file,  // missing or not XML: "no keymap file"
    no_type,  // "iotype" missing or unknown: "please specify type of map"
};

struct qel_facemap {
    int device_kind = -1;  // qel_map_device_kind once loaded
    std::vector<qel_face> faces;
};

// The facet kind of a face (qel_facet_kind): every keyboard face is a key,
// every DMX face a channel; a MIDI face is a piano key by its "claviature",
// else a knob when square, a fader when ten times taller than wide, else a
// pad. Width and height may be negative (corners in any order).
int qel_face_kind(int device_kind, int width, int height, const std::string& claviature);
// The largest corner coordinate a face map may give, either sign.
constexpr int qel_face_coordinate_limit = 1 << 20;
// Reads a face map; a face missing one of its six numbers, or with one
// that is no whole number (corners within qel_face_coordinate_limit), is
// skipped; a face without comment gets the default label. Reports nothing.
qel_facemap_status qel_read_facemap(const std::string& path, qel_facemap& out);

class qel_keymap {
public:
    // folder: the skin folder with its trailing separator. Loads the picture
    // and then the faces, reporting what fails.
    qel_keymap(const std::string& name, const std::string& folder);
    ~qel_keymap();
    qel_keymap(const qel_keymap&) = delete;
    qel_keymap& operator=(const qel_keymap&) = delete;

    // Each facet with the colour (0, 0, 0, 0) current, under a transform
    // that maps the picture onto 0..1. Reloads first when one was asked for.
    void draw_facets();

    // Rewrites the face map file: the face that has the new pair loses it
    // (-33, -33), then the face of the old pair gets it. The facets in
    // memory stay as they are (reload). False, reported, when the file
    // cannot be read or written.
    bool reprogram_face(int oldA, int oldB, int newA, int newB);
    // Picture and faces again from the files; the old facets go.
    void reload();
    // reload at the next draw_facets, for callers that run inside a facet.
    void request_reload() { reload_requested_ = true; }

    const std::vector<std::unique_ptr<qel_mapfacet>>& facets() const { return facets_; }
    const std::string& base_path() const { return base_path_; }
    unsigned texture() const { return texture_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    // The picture's part of its texture (whose sides are powers of two).
    float texture_s() const { return texture_width_ ? static_cast<float>(width_) / texture_width_ : 1.0f; }
    float texture_t() const { return texture_height_ ? static_cast<float>(height_) / texture_height_ : 1.0f; }

private:
    void load();
    // GL: the picture into a new texture; false without pixel data.
    bool load_picture(const std::string& file);
    void free_texture();
    void load_faces();

    std::vector<std::unique_ptr<qel_mapfacet>> facets_;
    std::string base_path_;
    unsigned texture_ = 0;
    unsigned width_ = 0, height_ = 0;
    unsigned texture_width_ = 0, texture_height_ = 0;
    bool reload_requested_ = false;
};
