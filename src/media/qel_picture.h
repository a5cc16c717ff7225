// One picture file decoded to 32 bits per pixel through FreeImage: the one
// place that turns an image file into pixels for the media engine (still
// pictures, and whatever else decodes picture files), so the rules for
// recognising, decoding and rescaling a file are the same everywhere.
//
// Pixels are B, G, R, A bytes (the order GL_BGRA uploads), rows bottom row
// first with no gap between them. Any thread; one object per thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct FIBITMAP;

class qel_picture {
public:
    enum class status {
        ok,
        unknown_format,  // neither the contents nor the name say which format
        cannot_open,     // the format is known but no pixels came out
    };

    // How load finds a file's format: from its contents and, failing that,
    // its name; or from its name alone.
    enum class detect {
        contents_then_name,
        name_only,
    };

    // The size of a file's picture and whether it is transparent, as
    // decoded, before any conversion to 32 bits per pixel.
    struct info {
        int width = 0;
        int height = 0;
        bool transparent = false;
    };

    qel_picture();
    ~qel_picture();
    qel_picture(qel_picture&&) noexcept;
    qel_picture& operator=(qel_picture&&) noexcept;
    qel_picture(const qel_picture&) = delete;
    qel_picture& operator=(const qel_picture&) = delete;

    // Finds the format as how says, decodes the file and converts it to 32
    // bits per pixel. Anything held before goes.
    status load(const std::string& file, detect how = detect::contents_then_name);
    // Decodes the file as load does and reports its picture's info without
    // converting or keeping it.
    static status probe(const std::string& file, detect how, info& out);
    // The image library's format number for a file, found as how says; -1
    // (the library's "unknown") when neither tells. The library's lookup by
    // name splits its extension lists with strtok, whose state the whole
    // process shares: every format lookup of the program goes through here,
    // one at a time.
    static int format_of(const std::string& file, detect how);
    // Bilinear rescale to width x height (each at least 1); false when there
    // is no picture or the library refuses.
    bool rescale(int width, int height);

    bool valid() const { return bitmap_ != nullptr; }
    int width() const;
    int height() const;
    // The pixels in place (width x height x 4 bytes); null without a picture.
    const uint8_t* pixels() const;
    // Copies the pixels into out (width x height x 4 bytes).
    void copy_pixels(uint8_t* out) const;
    // Copies the top-left w x h pixels (w, h at most the picture's size),
    // rows bottom row first as above, counted from the picture's bottom row.
    void copy_pixels(uint8_t* out, int w, int h) const;

private:
    struct deleter {
        void operator()(FIBITMAP* b) const;
    };
    std::unique_ptr<FIBITMAP, deleter> bitmap_;
};

// The picture encoded in memory in the library's format number `format`
// with `flags`; empty when the library cannot encode it. A picture file is
// then written whole with qel_save_bytes, never by the library in place.
std::string qel_encode_picture(FIBITMAP* picture, int format, int flags = 0);

// The size that keeps the aspect ratio with the longer edge at most max_edge
// (rounded to the nearest pixel, each edge at least 1); unchanged when it
// already fits or max_edge is 0 or less.
void qel_fit_longer_edge(int& width, int& height, int max_edge);
