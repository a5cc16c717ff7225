// The real-time DXT5 coder that still pictures use while they load: fast
// rather than good, and deterministic to the bit, whatever the number of
// worker threads.
//
// A picture is width x height pixels of 4 bytes (R, G, B, A), rows one after
// the other with no gap; width and height are multiples of 4. The output is
// one 16-byte DXT5 block per 4 x 4 pixels in raster order, as
// GL_COMPRESSED_RGBA_S3TC_DXT5_EXT expects: w x h bytes for w x h pixels.
//
// Threads: compressDxtBands blocks its caller (any thread, never GL) until
// its workers are done. Workers run at the toolkit's priority 10 of 100, each
// on its own rows of the source and its own range of the destination.
#pragma once
#include <cstdint>
#include <vector>

// One worker's share of a picture.
struct DxtBand {
    int width = 0;
    int rows = 0;
    int bytes_written = 0;  // 0 until the worker is done
    const uint8_t* source = nullptr;  // the band's first pixel; non-owning
    uint8_t* destination = nullptr;   // the band's first block; non-owning
};

// Compression kinds; DXT5 is the only one.
namespace qel_dxt_kind {
constexpr int dxt5 = 2;
}

// Compresses the picture on `threads` workers and returns the bytes written.
// Thread counts other than 1, 2 or 4 are reported on stderr and rounded
// toward zero to an even number (3 -> 2, 8 stays 8); a count that ends below
// 1 compresses nothing and returns 0. The rows are split into bands of
// height / threads rows rounded down to a multiple of 4; the last band takes
// what is left. A width that is not a multiple of 4 is rounded down and used
// as the row length too.
int compressDxtBands(const uint8_t* source, uint8_t* destination, int width, int height, int kind, int threads);

// Runs one toolkit thread to its end and joins it, once per process (later
// calls return at once). Called before starting the toolkit threads of ours:
// see the definition for why.
void qel_run_one_toolkit_thread_first();

// The bands compressDxtBands gives its workers for a thread count already
// checked (1 or more): every band of height / threads rows rounded down to
// a multiple of 4, the last one with the rest of the picture's block rows.
std::vector<DxtBand> qel_plan_dxt_bands(const uint8_t* source, uint8_t* destination, int width, int height,
                                        int threads);

// Compresses rows x width pixels from source into destination on the calling
// thread; bytes_written is what it produced (0 for rows of 0 or less).
void compressDxt5(const uint8_t* source, uint8_t* destination, int width, int rows, int& bytes_written);
