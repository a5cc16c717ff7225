// DMX pixel patches as other people's tools write them: the first two bytes
// of the input choose the grab size (0 to 63 pixels each way), the rest is
// the patch file. Whatever it holds, every entry that is kept lies inside
// the grab and inside the largest block, the block holds every entry, a
// frame builds the block without leaving it, and a changed grab size never
// keeps an entry that no longer fits.
#include "fuzz_scratch.h"

#include "keystone/qel_dmx_patch.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_table(const qel_dmx_patch& patch, int w, int h)
{
    const int64_t input_limit = static_cast<int64_t>(w) * h * 4;
    int64_t largest = 0;
    for (const auto& [index, px] : patch.table()) {
        (void)index;
        if (px.InputOffset < 0 || px.InputOffset + px.input_size > input_limit)
            fail("an entry reads outside the grab");
        if (px.OutputOffset < 0 || px.OutputOffset + px.output_size > qel_dmx_patch::max_block)
            fail("an entry writes outside the largest block");
        largest = std::max<int64_t>(largest, px.OutputOffset + 4);
    }
    // Every entry read counts, also one a later entry for its pixel
    // replaced: the block may be longer than the kept entries need.
    if (patch.outsize() < largest || patch.outsize() > qel_dmx_patch::max_block)
        fail("the block length does not hold the entries or exceeds the largest block");
    if (patch.empty() != (patch.outsize() == 0))
        fail("a block length without entries, or entries without one");
}

// One frame at w x h: a grab buffer and a block of exactly their sizes, so
// the address sanitizer sees any byte written or read beyond them.
void frame(qel_dmx_patch& patch, int w, int h)
{
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4, 0x5A);
    std::vector<unsigned char> block(static_cast<size_t>(patch.outsize()));
    const bool had_entries = !patch.empty();
    const bool kept = patch.build_block(rgba.data(), rgba.size(), block.data(), block.size());
    if (had_entries && !kept)
        fail("a checked patch was dropped by the frame");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        qel_fuzz::quiet_settings();
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    const int w = data[0] % 64;
    const int h = data[1] % 64;
    const std::string path = qel_fuzz::write_input("input.qeldmxpatch", data + 2, size - 2);
    qel_dmx_patch patch;
    patch.read_file(path, w, h);
    check_table(patch, w, h);
    frame(patch, w, h);

    // The grab grows by a column, then shrinks back by two.
    patch.grab_size_changed(w + 1, h);
    check_table(patch, w + 1, h);
    frame(patch, w + 1, h);
    const int smaller = w > 0 ? w - 1 : 0;
    patch.grab_size_changed(smaller, h);
    check_table(patch, smaller, h);
    frame(patch, smaller, h);
    return 0;
}
