#include "media/qel_dxtthread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <wx/thread.h>

#if defined(__SSE2__) && !defined(QEL_DXT_PLAIN)
#include <emmintrin.h>
#endif

namespace {

// The end points of a block: each byte of the minimum and maximum over the
// block, pulled inwards by a sixteenth of their distance.
struct alignas(16) end_points {
    uint8_t min[4];
    uint8_t max[4];
};

uint16_t color565(const uint8_t* c)
{
    return static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
}

void put16(uint8_t*& out, uint16_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out += 2;
}

void put32(uint8_t*& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    out += 4;
}

// The thresholds between neighbouring alpha palette entries of a block
// whose alpha runs from m to M.
void alpha_thresholds(int m, int M, uint8_t t[7])
{
    const int mid = (M - m) / 14;
    t[0] = static_cast<uint8_t>(m + mid);
    for (int k = 1; k < 7; ++k)
        t[k] = static_cast<uint8_t>(((7 - k) * M + k * m) / 7 + mid);
}

// An end point's colour as the decoder rebuilds it from 565.
void expand565(const uint8_t* c, int out[3])
{
    out[0] = (c[0] & 0xF8) | ((c[0] & 0xF8) >> 5);
    out[1] = (c[1] & 0xFC) | ((c[1] & 0xFC) >> 6);
    out[2] = (c[2] & 0xF8) | ((c[2] & 0xF8) >> 5);
}

#if defined(__SSE2__) && !defined(QEL_DXT_PLAIN)
// The same steps on 128-bit vectors: byte min and max, sums of absolute
// differences for the palette distances, byte compares for the alpha
// thresholds. Bit for bit what the plain steps above give.

// Bits 0..3 spread to bits 0, 2, 4, 6.
constexpr uint8_t spread_bits[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                     0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

void compress_block(const uint8_t* source, int width, uint8_t*& out)
{
    const size_t stride = static_cast<size_t>(width) * 4;
    __m128i rows[4];
    for (int r = 0; r < 4; ++r)
        rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + r * stride));

    // End points: per byte over all 16 pixels, then the inset.
    __m128i lo = _mm_min_epu8(_mm_min_epu8(rows[0], rows[1]), _mm_min_epu8(rows[2], rows[3]));
    __m128i hi = _mm_max_epu8(_mm_max_epu8(rows[0], rows[1]), _mm_max_epu8(rows[2], rows[3]));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128i inset = _mm_and_si128(_mm_srli_epi16(_mm_subs_epu8(hi, lo), 4), _mm_set1_epi8(0x0F));
    lo = _mm_adds_epu8(lo, inset);
    hi = _mm_subs_epu8(hi, inset);
    alignas(16) end_points ends;
    const uint32_t min_word = static_cast<uint32_t>(_mm_cvtsi128_si32(lo));
    const uint32_t max_word = static_cast<uint32_t>(_mm_cvtsi128_si32(hi));
    std::memcpy(ends.min, &min_word, 4);
    std::memcpy(ends.max, &max_word, 4);

    // Alpha: the 16 alpha bytes in pixel order, counted against each
    // threshold.
    *out++ = ends.max[3];
    *out++ = ends.min[3];
    {
        uint8_t t[7];
        alpha_thresholds(ends.min[3], ends.max[3], t);
        const __m128i a01 = _mm_packs_epi32(_mm_srli_epi32(rows[0], 24), _mm_srli_epi32(rows[1], 24));
        const __m128i a23 = _mm_packs_epi32(_mm_srli_epi32(rows[2], 24), _mm_srli_epi32(rows[3], 24));
        const __m128i alpha = _mm_packus_epi16(a01, a23);
        __m128i n = _mm_setzero_si128();
        for (uint8_t threshold : t) {
            const __m128i tv = _mm_set1_epi8(static_cast<char>(threshold));
            n = _mm_sub_epi8(n, _mm_cmpeq_epi8(_mm_max_epu8(alpha, tv), tv));  // +1 where a <= t
        }
        __m128i index = _mm_and_si128(_mm_add_epi8(n, _mm_set1_epi8(1)), _mm_set1_epi8(7));
        const __m128i below_two = _mm_cmplt_epi8(index, _mm_set1_epi8(2));
        index = _mm_xor_si128(index, _mm_and_si128(below_two, _mm_set1_epi8(1)));
        alignas(16) uint8_t idx[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), index);
        uint64_t bits = 0;
        for (int p = 0; p < 16; ++p)
            bits |= static_cast<uint64_t>(idx[p]) << (3 * p);
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<uint8_t>(bits >> (8 * i));
        out += 6;
    }

    put16(out, color565(ends.max));
    put16(out, color565(ends.min));

    // Colour: the palette as the decoder rebuilds it; byte 3 is 0 in the
    // palette and masked off the pixels, which changes every distance alike.
    int p0[3], p1[3];
    expand565(ends.max, p0);
    expand565(ends.min, p1);
    uint32_t entry[4] = {0, 0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        const uint32_t e2 = static_cast<uint32_t>(((2 * p0[c] + p1[c]) * 0x5556) >> 16);
        const uint32_t e3 = static_cast<uint32_t>(((p0[c] + 2 * p1[c]) * 0x5556) >> 16);
        entry[0] |= static_cast<uint32_t>(p0[c]) << (8 * c);
        entry[1] |= static_cast<uint32_t>(p1[c]) << (8 * c);
        entry[2] |= e2 << (8 * c);
        entry[3] |= e3 << (8 * c);
    }
    __m128i palette[4];
    for (int k = 0; k < 4; ++k)
        palette[k] = _mm_set_epi32(0, static_cast<int>(entry[k]), 0, static_cast<int>(entry[k]));
    const __m128i colour_mask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    uint32_t word = 0;
    for (int r = 0; r < 4; ++r) {
        const __m128i pixels = _mm_and_si128(rows[r], colour_mask);
        const __m128i first = _mm_unpacklo_epi32(pixels, zero);   // pixels 0 and 1, one per half
        const __m128i second = _mm_unpackhi_epi32(pixels, zero);  // pixels 2 and 3
        __m128i d[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 a = _mm_castsi128_ps(_mm_sad_epu8(first, palette[k]));
            const __m128 b = _mm_castsi128_ps(_mm_sad_epu8(second, palette[k]));
            d[k] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        }
        const __m128i b0 = _mm_cmpgt_epi32(d[0], d[3]);
        const __m128i b1 = _mm_cmpgt_epi32(d[1], d[2]);
        const __m128i b2 = _mm_cmpgt_epi32(d[0], d[2]);
        const __m128i b3 = _mm_cmpgt_epi32(d[1], d[3]);
        const __m128i b4 = _mm_cmpgt_epi32(d[2], d[3]);
        const __m128i x0 = _mm_and_si128(b1, b2);
        const __m128i x1 = _mm_and_si128(b0, b3);
        const __m128i x2 = _mm_and_si128(b0, b4);
        const int low_bits = _mm_movemask_ps(_mm_castsi128_ps(x2));
        const int high_bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(x0, x1)));
        word |= static_cast<uint32_t>(spread_bits[low_bits] | (spread_bits[high_bits] << 1)) << (8 * r);
    }
    put32(out, word);
}
#else
// The steps one byte at a time, as the vectors above do them.
// One 4 x 4 block of pixels, row after row; pixel p is at row p / 4,
// column p % 4.
struct alignas(16) block_pixels {
    uint8_t bytes[64];
};

void extractBlock(const uint8_t* source, int width, block_pixels& block)
{
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int row = 0; row < 4; ++row)
        std::memcpy(block.bytes + row * 16, source + row * stride, 16);
}

void getMinMaxColors(const block_pixels& block, end_points& ends)
{
    uint8_t lo[4] = {255, 255, 255, 255};
    uint8_t hi[4] = {0, 0, 0, 0};
    for (int p = 0; p < 16; ++p) {
        for (int c = 0; c < 4; ++c) {
            const uint8_t v = block.bytes[p * 4 + c];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    }
    for (int c = 0; c < 4; ++c) {
        const uint8_t inset = static_cast<uint8_t>((hi[c] - lo[c]) >> 4);
        ends.min[c] = static_cast<uint8_t>(lo[c] + inset);
        ends.max[c] = static_cast<uint8_t>(hi[c] - inset);
    }
}

int absdiff(int a, int b)
{
    return a > b ? a - b : b - a;
}

void emitAlphaIndices(const block_pixels& block, uint8_t min_alpha, uint8_t max_alpha, uint8_t*& out)
{
    // Once per block.
    uint8_t t[7];
    alpha_thresholds(min_alpha, max_alpha, t);
    uint64_t bits = 0;
    for (int p = 0; p < 16; ++p) {
        const uint8_t a = block.bytes[p * 4 + 3];
        int n = 0;
        for (int k = 0; k < 7; ++k)
            n += a <= t[k];
        int index = (n + 1) & 7;
        // 0 and 1 swap: at or below the lowest threshold is alpha1 (the
        // minimum), above every threshold alpha0 (the maximum).
        index ^= index < 2;
        bits |= static_cast<uint64_t>(index) << (3 * p);
    }
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    out += 6;
}

void emitColorIndices(const block_pixels& block, const end_points& ends, uint8_t*& out)
{
    // The end points as the decoder will see them after 565 rounding.
    int palette[4][3];
    expand565(ends.max, palette[0]);
    expand565(ends.min, palette[1]);
    for (int c = 0; c < 3; ++c) {
        // A third by multiply-high: 0x5556 is 65536 / 3 rounded up.
        palette[2][c] = ((2 * palette[0][c] + palette[1][c]) * 0x5556) >> 16;
        palette[3][c] = ((palette[0][c] + 2 * palette[1][c]) * 0x5556) >> 16;
    }
    uint32_t word = 0;
    for (int p = 0; p < 16; ++p) {
        const uint8_t* px = block.bytes + p * 4;
        // Byte 3 of every palette entry is 0, so the pixel's byte 3 adds the
        // same to all four distances and changes no comparison.
        int d[4];
        for (int k = 0; k < 4; ++k)
            d[k] = absdiff(px[0], palette[k][0]) + absdiff(px[1], palette[k][1]) + absdiff(px[2], palette[k][2]);
        const int b0 = d[0] > d[3];
        const int b1 = d[1] > d[2];
        const int b2 = d[0] > d[2];
        const int b3 = d[1] > d[3];
        const int b4 = d[2] > d[3];
        const int x0 = b1 & b2;
        const int x1 = b0 & b3;
        const int x2 = b0 & b4;
        const uint32_t index = static_cast<uint32_t>(x2 | ((x0 | x1) << 1));
        word |= index << (2 * p);
    }
    put32(out, word);
}

void compress_block(const uint8_t* source, int width, uint8_t*& out)
{
    block_pixels block;
    end_points ends;
    extractBlock(source, width, block);
    getMinMaxColors(block, ends);
    *out++ = ends.max[3];
    *out++ = ends.min[3];
    emitAlphaIndices(block, ends.min[3], ends.max[3], out);
    put16(out, color565(ends.max));
    put16(out, color565(ends.min));
    emitColorIndices(block, ends, out);
}
#endif

// A joinable worker that runs one function on one band.
class qel_dxtthread : public wxThread {
public:
    qel_dxtthread() : wxThread(wxTHREAD_JOINABLE) {}
    DxtBand* band = nullptr;  // non-owning; outlives the thread's run
    void (*function)(DxtBand&) = nullptr;

protected:
    ExitCode Entry() override
    {
        if (band && function)
            function(*band);
        return 0;
    }
};

void compress_band(DxtBand& band)
{
    compressDxt5(band.source, band.destination, band.width, band.rows, band.bytes_written);
}

}  // namespace

void compressDxt5(const uint8_t* source, uint8_t* destination, int width, int rows, int& bytes_written)
{
    bytes_written = 0;
    if (rows <= 0 || width <= 0)
        return;
    uint8_t* out = destination;
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y + 4 <= rows; y += 4) {
        const uint8_t* row = source + static_cast<size_t>(y) * stride;
        for (int x = 0; x + 4 <= width; x += 4)
            compress_block(row + static_cast<size_t>(x) * 4, width, out);
    }
    bytes_written = static_cast<int>(out - destination);
}

std::vector<DxtBand> qel_plan_dxt_bands(const uint8_t* source, uint8_t* destination, int width, int height,
                                        int threads)
{
    std::vector<DxtBand> bands(static_cast<size_t>(std::max(threads, 0)));
    width -= width % 4;
    const int rows = threads > 0 ? height / threads / 4 * 4 : 0;
    const size_t source_bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(rows);
    const size_t destination_bytes = source_bytes / 4;
    const int all_rows = height - height % 4;
    for (int k = 0; k < threads; ++k) {
        DxtBand& band = bands[static_cast<size_t>(k)];
        band.width = width;
        band.rows = k == threads - 1 ? all_rows - (threads - 1) * rows : rows;
        band.source = source + static_cast<size_t>(k) * source_bytes;
        band.destination = destination + static_cast<size_t>(k) * destination_bytes;
    }
    return bands;
}

// Every toolkit thread takes, at its end, a lock that the toolkit makes when
// the first thread needs it. Made by a worker at its end, the next worker
// takes a lock whose making the thread checker cannot see it follow (the
// toolkit's code is not instrumented) and reports a race. One thread run to
// its end and joined before the first of ours starts makes the lock where
// every later thread follows it. Once per process.
void qel_run_one_toolkit_thread_first()
{
    static const bool done = [] {
        class nothing : public wxThread {
        public:
            nothing() : wxThread(wxTHREAD_JOINABLE) {}

        protected:
            ExitCode Entry() override { return 0; }
        };
        nothing thread;
        if (thread.Run() == wxTHREAD_NO_ERROR)
            thread.Wait();
        return true;
    }();
    (void)done;
}

int compressDxtBands(const uint8_t* source, uint8_t* destination, int width, int height, int kind, int threads)
{
    (void)kind;  // DXT5 from every caller
    if (threads != 1 && threads != 2 && threads != 4) {
        static const char message[] = "DXT> Errror, number of thread should be 1, 2 or 4\n";
        std::fwrite(message, 1, sizeof message - 1, stderr);
        threads = threads / 2 * 2;
    }
    if (threads < 1)
        return 0;
    qel_run_one_toolkit_thread_first();
    std::vector<DxtBand> bands = qel_plan_dxt_bands(source, destination, width, height, threads);
    std::vector<std::unique_ptr<qel_dxtthread>> workers;
    workers.reserve(bands.size());
    for (DxtBand& band : bands) {
        auto worker = std::make_unique<qel_dxtthread>();
        worker->band = &band;
        worker->function = compress_band;
        if (worker->Create() != wxTHREAD_NO_ERROR) {
            // No thread to be had: this band runs on the caller.
            compress_band(band);
            continue;
        }
        worker->SetPriority(10);
        if (worker->Run() != wxTHREAD_NO_ERROR) {
            compress_band(band);
            continue;
        }
        workers.push_back(std::move(worker));
    }
    for (auto& worker : workers)
        worker->Wait();
    int total = 0;
    for (const DxtBand& band : bands)
        total += band.bytes_written;
    return total;
}
