// Effect packs as the effect registry loads them, up to the GL compile: the
// archive's pictures are extracted into the private picture folder, its
// shader source is read and scanned. Any bytes either give a source or none;
// the scan's tables agree with each other; nothing is written outside the
// picture folder.
#include "media/qel_cached_media.h"
#include "mixer/qel_effect_source.h"
#include "mixer/qel_fxpack.h"

#include "fuzz_scratch.h"

#include <cstdio>
#include <filesystem>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "effect pack: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_fuzz::quiet_settings();
    const std::string path = qel_fuzz::write_input("fuzz.fxpack", data, size);
    qel_extract_pack_pictures(path, "fuzz");
    const std::string& folder = qel_effect_picture_folder();
    check(!folder.empty(), "no picture folder");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        check(entry.path().filename().string().rfind("fuzz", 0) == 0, "a picture not named after its effect");
        check(!entry.is_symlink(), "a link in the picture folder");
        std::filesystem::remove(entry.path(), ec);
    }
    const std::optional<std::string> source = qel_read_pack_source(path);
    if (!source)
        return 0;
    // Eight draw buffers, as common drivers give.
    const qel_effect_tables t = qel_scan_effect_source(*source, "fuzz", 8);
    size_t sources = 0;
    for (const qel_effect_sampler& s : t.samplers) {
        if (s.kind != qel_sampler_kind::picture)
            ++sources;
        if (s.kind == qel_sampler_kind::neighbour)
            check(s.value >= -qel_max_neighbour_offset && s.value <= qel_max_neighbour_offset,
                  "a neighbour frame beyond the bound");
        if (s.kind == qel_sampler_kind::accumulation)
            check(s.value >= 0 && s.value <= 6, "an accumulation buffer beyond the draw buffers");
    }
    check(sources == t.sources.size(), "sources and samplers disagree");
    check(t.draw_buffers.size() <= 8, "more draw buffers than there are");
    return 0;
}
