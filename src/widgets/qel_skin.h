// The interface's picture atlas: "skin/default.bmp" beside the program,
// loaded once into one texture, from which controls draw fixed rectangles on
// the unit square; and pictures from the "skin" folder turned into textures.
// Created and deleted by start-up and shutdown on the main thread with the GL
// context current; the media manager's texture pool owns the texture.
#pragma once
#include "widgets/qel_skin_atlas.h"

#include <initializer_list>
#include <string>

// A picture from the skin folder as a texture: its size in pixels and the
// used part (u, v) of its power-of-two texture. All zero when it could not
// be opened.
struct qel_skin_image {
    int texture = 0;
    double width = 0.0, height = 0.0;
    double u = 0.0, v = 0.0;
};

class qel_skin {
public:
    // Loads the atlas at once; a missing atlas is reported and leaves the
    // rectangles drawn as plain white squares.
    qel_skin();
    ~qel_skin() = default;
    qel_skin(const qel_skin&) = delete;
    qel_skin& operator=(const qel_skin&) = delete;

    // Reads the atlas beside the program; reports "cannot load skin
    // texture" on failure.
    void load();
    // Reads the atlas from a path (load() with the usual one).
    void load(const std::string& path);
    // Draws the atlas rectangle (pixels) on the unit square (0,0)-(1,1); the
    // caller places and scales it with the modelview matrix.
    void draw_rect(unsigned x1, unsigned x2, unsigned y1, unsigned y2);
    void draw_rect(const qel_atlas_rect& r) { draw_rect(r.x1, r.x2, r.y1, r.y2); }
    void draw_zoompan_mark() { draw_rect(qel_atlas_zoompan_mark); }
    void draw_bar_437() { draw_rect(qel_atlas_bar_437); }
    void draw_bar_452() { draw_rect(qel_atlas_bar_452); }

    bool is_loaded() const { return loaded_; }
    unsigned texture() const { return texture_; }
    float atlas_width() const { return width_; }

    // The texture coordinates {s1, t1, s2, t2} of an atlas rectangle for an
    // atlas of the given width.
    static void texture_coords(unsigned x1, unsigned x2, unsigned y1, unsigned y2, float width, float out[4]);

    // The picture "skin/<part>/<part>....png" beside the program through the
    // media manager (internal media). Waits a short, bounded time for the
    // picture's size; a picture that is not ready by then is reported.
    static qel_skin_image load_image_texture(std::initializer_list<const char*> parts);
    // The same picture without waiting, for a user that asks again every
    // frame: the media manager finishes the opening between frames, which
    // a wait on the main thread would hold up. While the picture is still
    // opening (or uploading) the answer has no texture and a width of 1; a
    // picture that cannot be opened at all has a width of 0.
    static qel_skin_image image_texture_if_ready(std::initializer_list<const char*> parts);
    // The path load_image_texture opens, relative to the program folder;
    // null parts are skipped.
    static std::string image_path(std::initializer_list<const char*> parts);
    // The used part of a power-of-two texture for a picture side in pixels.
    static double used_extent(double pixels);

private:
    unsigned texture_ = 0;
    float width_ = 0.0f;
    bool loaded_ = false;
};
