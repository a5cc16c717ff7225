// An effect read from an effect pack: a zip archive holding the shader
// source ("effects/*.qef", the first match) and the pictures it samples
// ("textures/*.*"). Made and owned by the effect registry's scan, which sets
// the path and loads it at once.
//
// Main thread with the GL context current. A load that fails is remembered:
// the pack stays unloaded, and says so without a new report, until the next
// scan makes a new pack.
#pragma once
#include "mixer/qel_effectbase.h"

#include <optional>
#include <string>

class qel_fxpack : public qel_effectbase {
public:
    explicit qel_fxpack(const std::string& name) : qel_effectbase(name) {}

    // Extracts the pictures into the picture folder, then reads, scans and
    // compiles the source. True when loaded (now or before); a pack without
    // source reports "No shader source in effect pack " + path once.
    bool load() override;
    // Scans and compiles a source text; pictures are looked up in the
    // picture folder under the effect's name.
    void scan_source(const std::string& text);

    void set_path(const std::string& path) { path_ = path; }
    const std::string& path() const { return path_; }
    bool loaded() const { return state_ == state::loaded; }
    bool failed() const { return state_ == state::failed; }

private:
    // Copies the pack's pictures into the picture folder.
    void extract_pictures();
    // The text of the first "effects/*.qef"; none when there is none.
    std::optional<std::string> read_source() const;

    enum class state { untried, loaded, failed };
    std::string path_;
    state state_ = state::untried;
};

// The steps of a load that read the archive (no GL, so tests and fuzzing
// reach them without an effect): the pack's pictures copied into the
// picture folder under the effect's name, and the text of the first
// "effects/*.qef" (none when there is none).
void qel_extract_pack_pictures(const std::string& pack_path, const std::string& effect_name);
std::optional<std::string> qel_read_pack_source(const std::string& pack_path);

// The private folder (made with mkdtemp on first use, removed with its
// contents at process end) that pack pictures are extracted into, with a
// trailing "/"; the picture noise.png of the effect ripple becomes
// folder + "ripplenoise.png". Empty when it cannot be made.
const std::string& qel_effect_picture_folder();
