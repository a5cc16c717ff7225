// The texture pool the media manager hands GL textures out of: power-of-two
// sizes, reuse by exact shape, a running byte count, and the 1x1 black null
// texture that stands wherever a texture name would otherwise be invalid.
//
// Owned by the media manager. Main thread only, no lock; every operation
// makes the main GL context current itself (qel_gl_scope), so it also works
// outside the frame (start-up, dialogs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

// What a pooled texture is used for; a released texture keeps its class when
// moved by class and gets `released` from release().
namespace qel_usage {
constexpr int released = 0;
constexpr int per_frame = 1;  // valid for the frame it was taken in
constexpr int held = 2;       // kept until its owner gives it back
}
namespace qel_texture_type {
constexpr int dxt1 = 0;
constexpr int dxt5 = 1;
constexpr int raw = 2;
}

struct qel_pooled_texture {
    int type = qel_texture_type::raw;
    int usage_class = qel_usage::released;
    int pot_width = 0, pot_height = 0;
    unsigned name = 0;
    unsigned gl_format = 0;  // as requested; part of the reuse key
};

class qel_texturepool {
public:
    qel_texturepool() = default;
    // Frees every texture (GL current expected, as at the manager's end).
    ~qel_texturepool();
    qel_texturepool(const qel_texturepool&) = delete;
    qel_texturepool& operator=(const qel_texturepool&) = delete;

    // A texture of at least width x height (sized up to powers of two) of
    // that type and format, marked with the class. Reuses a free texture of
    // exactly that shape; a texture whose image could not be specified is
    // deleted again and the null texture comes back instead.
    unsigned get_texture(int width, int height, int usage_class, int type, unsigned gl_format);
    // Gives a held texture back and zeroes the caller's name; an unknown name
    // is left alone, the null texture stays in use.
    void release_texture(unsigned& name);
    void release_textures_of_class(int usage_class);
    void release_scratch_textures() { release_textures_of_class(qel_usage::released); }
    // Deletes free textures of a class below 2.
    void purge_free_textures();
    // Deletes every texture, the null texture too.
    void free_all_textures();
    // False for a name the pool does not know; 0xFFFF counts as GL_BGRA.
    bool texture_matches_format(unsigned name, unsigned gl_format) const;
    // Makes the null texture (first texture of an empty pool).
    void make_null_texture();

    unsigned null_texture() const { return null_texture_; }
    int64_t texture_bytes() const { return texture_bytes_; }
    bool textures_not_resident() const { return not_resident_; }
    void clear_not_resident() { not_resident_ = false; }
    size_t texture_count() const { return all_.size(); }
    size_t free_count() const { return free_.size(); }
    // The record of a pool texture, null when the name is not one.
    const qel_pooled_texture* find(unsigned name) const;

    static int64_t byte_size(const qel_pooled_texture& t);

private:
    void delete_texture(unsigned name);

    std::map<unsigned, qel_pooled_texture> all_;
    // Every texture is in exactly one of these (names only).
    std::map<unsigned, qel_pooled_texture*> in_use_;
    std::map<unsigned, qel_pooled_texture*> free_;
    int64_t texture_bytes_ = 0;
    bool not_resident_ = false;
    unsigned null_texture_ = 0;
};

// Creates one zero-filled texture of that size; 0 when no image could be
// specified (reported). GL current; leaves the texture bound.
unsigned maketexture(int width, int height, int type, unsigned gl_format);
