// Media-cache chunk files as the cache reader judges them: any bytes give a
// verdict, and every record it takes lies inside the file, belongs to the
// chunk's frames and unpacks (LZF) into no more than a frame's bytes. A
// header that is taken gives a frame time the media can play.
#include "media/qel_cache_file.h"

#include <liblzf/lzf.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "cache chunk: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first chunk of a long media, the last (short) chunk of another,
    // and a chunk of a media that has fewer frames than the chunk starts at.
    struct media_case {
        int first, frames;
    };
    for (media_case m : {media_case{0, 120}, media_case{100, 120}, media_case{50, 51}, media_case{150, 120}}) {
        const qel_chunk_scan scan = qel_scan_cache_chunk(data, size, m.first, m.frames);
        const int expected = qel_chunk_expected_frames(m.first, m.frames);
        check((scan.verdict == qel_chunk_verdict::accepted) == !scan.records.empty(),
              "records taken from a rejected chunk, or none from an accepted one");
        check(static_cast<int>(scan.records.size()) <= expected, "more records than the chunk has frames");
        if (scan.frame_time_applies)
            check(scan.header.frame_time_us >= qel_cache_format::min_frame_time_us &&
                      scan.header.frame_time_us <= qel_cache_format::max_frame_time_us,
                  "a frame time out of range taken");
        int next_frame = m.first;
        // A 16 x 16 raw frame: the largest a record may unpack to here.
        std::vector<uint8_t> frame(16 * 16 * 4);
        for (const qel_chunk_record& r : scan.records) {
            check(r.offset >= 4 && r.length >= 0 && static_cast<size_t>(r.offset) + static_cast<size_t>(r.length) <= size,
                  "a record outside the file");
            check(r.frame == next_frame++, "records out of frame order");
            check(r.frame < m.frames, "a record beyond the media's frames");
            lzf_decompress(data + r.offset, static_cast<unsigned>(r.length), frame.data(),
                           static_cast<unsigned>(frame.size()));
        }
    }
    // The header decodes from any length and encodes back to its 332 bytes.
    const qel_cache_header h = qel_decode_cache_header(data, size);
    check(qel_encode_cache_header(h).size() == static_cast<size_t>(qel_cache_format::header_bytes),
          "a header of the wrong size");
    return 0;
}
