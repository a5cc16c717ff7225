// DMX fixture files as a user or a show archive hands them over: any bytes
// either load or are refused. A refused file leaves the profile as it was;
// a loaded one is written and read again to the same profile and the same
// text, and the layout dialog's rules (the counts it shows, the preview, a
// fixture built from what it shows) work on whatever numbers it brought.
#include "fuzz_scratch.h"

#include "keystone/qel_dialogdmxgrabber.h"
#include "keystone/qel_dmx_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool same(const qel_dmx_fixture& a, const qel_dmx_fixture& b)
{
    return a.Manufacturer == b.Manufacturer && a.IdCode == b.IdCode && a.Homepage == b.Homepage &&
           a.Shortname == b.Shortname && a.Name == b.Name && a.Weight == b.Weight && a.Power == b.Power &&
           a.Comment == b.Comment && a.Matrix_XSiyze == b.Matrix_XSiyze && a.Matrix_YSiyze == b.Matrix_YSiyze &&
           a.Matrix_DMX_Start == b.Matrix_DMX_Start && a.subfixtures == b.subfixtures;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        qel_fuzz::quiet_settings();
        return true;
    }();
    (void)ready;
    const std::string path = qel_fuzz::write_input("input.qel_dmx_fixture", data, size);
    auto make = [] {
        qel_dmx_fixture f;
        f.Name = "before";
        f.Matrix_XSiyze = 1;
        f.subfixtures.resize(1);
        return f;
    };
    qel_dmx_fixture fixture = make();
    const qel_dmx_fixture before = make();
    if (!fixture.load_file(path)) {
        if (!same(fixture, before))
            fail("a refused file changed the profile");
        return 0;
    }
    const std::string first = qel_fuzz::scratch_folder() + "/first.qel_dmx_fixture";
    const std::string second = qel_fuzz::scratch_folder() + "/second.qel_dmx_fixture";
    if (!fixture.save_file(first))
        fail("a loaded profile cannot be written");
    qel_dmx_fixture again;
    if (!again.load_file(first))
        fail("a written profile does not load");
    if (!same(again, fixture))
        fail("a written profile loads other values");
    if (!again.save_file(second) || read_text(second) != read_text(first))
        fail("a profile is not written the same twice");

    qel_fixture_layout layout;
    if (qel_fixture_layout_of(fixture, layout)) {
        qel_preview_cells cells;
        qel_fixture_preview(layout, cells);
        // Building what the dialog would show, but small: the dialog's own
        // controls keep the matrix within 20 x 20.
        layout.size_x = std::min(std::max(layout.size_x, 0), 20);
        layout.size_y = std::min(std::max(layout.size_y, 0), 20);
        qel_dmx_fixture built;
        qel_fixture_build(built, layout);
        qel_fixture_layout shown;
        const bool fits = static_cast<int64_t>(layout.before) + layout.after + 3 <=
                          static_cast<int64_t>(qel_dmx_fixture::max_channels);
        if (fits && !built.subfixtures.empty() &&
            (!qel_fixture_layout_of(built, shown) || shown.before != layout.before || shown.after != layout.after))
            fail("a built fixture does not show its own layout");
    }
    std::vector<unsigned char> pixels(16, 0x33);
    fixture.set_pixels(pixels.data(), pixels.size(), fixture.Matrix_DMX_Start);
    return 0;
}
