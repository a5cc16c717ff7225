// A controller map's faces (skin/*.xml, a file anybody may edit): any bytes
// either give no map or faces whose corners lie within the bound, whose
// widths and heights are ints, and whose kind is one the map draws.
#include "control/qel_keymap.h"
#include "control/qel_mapfacet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::string map_file;

void remove_map_file()
{
    std::error_code ec;
    fs::remove(map_file, ec);
}

// One file for the whole run, rewritten for each input, removed at exit.
const std::string& write_input(const uint8_t* data, size_t size)
{
    if (map_file.empty()) {
        std::string pattern = (fs::temp_directory_path() / "qel_fuzz_facemap_XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        map_file = pattern;
        std::atexit(remove_map_file);
    }
    std::ofstream(map_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return map_file;
}

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "face map: %s\n", what);
        std::abort();
    }
}

bool within(int v)
{
    return v >= -qel_face_coordinate_limit && v <= qel_face_coordinate_limit;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_facemap map;
    if (qel_read_facemap(write_input(data, size), map) != qel_facemap_status::loaded) {
        check(map.faces.empty(), "faces without a map");
        return 0;
    }
    check(map.device_kind == qel_map_keyboard || map.device_kind == qel_map_midi || map.device_kind == qel_map_dmx,
          "unknown device");
    for (const qel_face& f : map.faces) {
        check(within(f.x1) && within(f.y1) && within(f.x2) && within(f.y2), "a corner beyond the bound");
        check(f.kind >= qel_facet_key && f.kind <= qel_facet_black_key, "unknown facet kind");
        check(!f.label.empty(), "a face without a label");
        // What the map does with the corners: fractions of its picture.
        const float w = 640.0f, h = 480.0f;
        volatile float fraction = f.x1 / w + f.y1 / h + f.x2 / w + f.y2 / h;
        (void)fraction;
    }
    return 0;
}
