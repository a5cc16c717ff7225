#include "control/qel_fft.h"

#include <cmath>
#include <cstdio>

bool fft_is_power_of_two(unsigned x)
{
    return x >= 2 && (x & (x - 1)) == 0;
}

unsigned fft_bits_needed(unsigned n)
{
    if (n < 2)
        return 0;
    unsigned bits = 0;
    while (!(n & (1u << bits)))
        ++bits;
    return bits;
}

unsigned fft_reverse_bits(unsigned index, unsigned bits)
{
    unsigned reversed = 0;
    for (unsigned i = 0; i < bits; ++i, index >>= 1)
        reversed = (reversed << 1) | (index & 1u);
    return reversed;
}

double fft_index_to_frequency(unsigned rate, unsigned n, unsigned index)
{
    if (index >= n)
        return 0.0;
    if (index <= n / 2)
        return static_cast<double>(index) / n * rate;
    return -static_cast<double>(n - index) / n * rate;
}

namespace {
constexpr double two_pi = 6.283185307179586476925286766559;

// Twiddle factors e^(2 pi i k / b) for every stage up to table_size points,
// stage by stage: the b / 2 factors of the stage with blocks of b lie
// contiguous from index b / 2 - 1, so a stage's inner loop reads them in
// order (and the compiler can vectorise it). Made once, exactly (no
// recurrence error), in static storage: the transform allocates nothing.
constexpr unsigned table_size = 4096;

template <class T>
struct twiddle_table {
    T cos_[table_size - 1];
    T sin_[table_size - 1];
    twiddle_table()
    {
        for (unsigned half = 1; half < table_size; half <<= 1)
            for (unsigned k = 0; k < half; ++k) {
                const double angle = two_pi * k / (2.0 * half);
                cos_[half - 1 + k] = static_cast<T>(std::cos(angle));
                sin_[half - 1 + k] = static_cast<T>(std::sin(angle));
            }
    }
};

template <class T>
const twiddle_table<T>& twiddles()
{
    static const twiddle_table<T> table;
    return table;
}

// Copies the input in bit-reversed order. The reversed index is counted
// along (a carry running from the top bit down) rather than reversed anew
// for each element.
template <class T>
void reorder(unsigned n, const T* real_in, const T* imag_in, T* __restrict re, T* __restrict im)
{
    unsigned j = 0;
    for (unsigned i = 0; i < n; ++i) {
        re[j] = real_in[i];
        im[j] = imag_in ? imag_in[i] : T(0);
        unsigned bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

// One stage's butterflies with the factors of `cos_`, `sin_` (index k of a
// block), sin's sign given by `sign`.
template <class T>
void stage(unsigned n, unsigned block, const T* __restrict cos_, const T* __restrict sin_, T sign,
           T* __restrict re, T* __restrict im)
{
    const unsigned half = block / 2;
    for (unsigned j0 = 0; j0 < n; j0 += block) {
        T* __restrict r0 = re + j0;
        T* __restrict i0 = im + j0;
        T* __restrict r1 = r0 + half;
        T* __restrict i1 = i0 + half;
#pragma GCC ivdep
        for (unsigned k = 0; k < half; ++k) {
            const T wr = cos_[k], wi = sign * sin_[k];
            const T tr = wr * r1[k] - wi * i1[k];
            const T ti = wr * i1[k] + wi * r1[k];
            r1[k] = r0[k] - tr;
            i1[k] = i0[k] - ti;
            r0[k] += tr;
            i0[k] += ti;
        }
    }
}

// Two stages at once (blocks of 2 half and 4 half): each group of four
// points is loaded and stored once for both, and the second stage's factor
// for the upper pair is the lower pair's times sign * i.
template <class T>
void double_stage(unsigned n, unsigned half, const T* __restrict cos_a, const T* __restrict sin_a,
                  const T* __restrict cos_b, const T* __restrict sin_b, T sign, T* __restrict re, T* __restrict im)
{
    for (unsigned j0 = 0; j0 < n; j0 += 4 * half) {
        T* __restrict ar = re + j0;
        T* __restrict ai = im + j0;
        T* __restrict br = ar + half;
        T* __restrict bi = ai + half;
        T* __restrict cr = br + half;
        T* __restrict ci = bi + half;
        T* __restrict dr = cr + half;
        T* __restrict di = ci + half;
#pragma GCC ivdep
        for (unsigned k = 0; k < half; ++k) {
            const T war = cos_a[k], wai = sign * sin_a[k];
            const T tbr = war * br[k] - wai * bi[k], tbi = war * bi[k] + wai * br[k];
            const T tdr = war * dr[k] - wai * di[k], tdi = war * di[k] + wai * dr[k];
            const T a1r = ar[k] + tbr, a1i = ai[k] + tbi;
            const T b1r = ar[k] - tbr, b1i = ai[k] - tbi;
            const T c1r = cr[k] + tdr, c1i = ci[k] + tdi;
            const T d1r = cr[k] - tdr, d1i = ci[k] - tdi;
            const T wbr = cos_b[k], wbi = sign * sin_b[k];
            const T tcr = wbr * c1r - wbi * c1i, tci = wbr * c1i + wbi * c1r;
            // (wb * sign * i) * d1
            const T ur = wbr * d1r - wbi * d1i, ui = wbr * d1i + wbi * d1r;
            const T tr = -sign * ui, ti = sign * ur;
            ar[k] = a1r + tcr;
            ai[k] = a1i + tci;
            cr[k] = a1r - tcr;
            ci[k] = a1i - tci;
            br[k] = b1r + tr;
            bi[k] = b1i + ti;
            dr[k] = b1r - tr;
            di[k] = b1i - ti;
        }
    }
}

// The first two stages together: their factors are 1 and sign * i, so a
// group of four needs no multiplication.
template <class T>
void first_stages(unsigned n, T sign, T* __restrict re, T* __restrict im)
{
    for (unsigned j = 0; j + 3 < n; j += 4) {
        const T ar = re[j] + re[j + 1], ai = im[j] + im[j + 1];
        const T br = re[j] - re[j + 1], bi = im[j] - im[j + 1];
        const T cr = re[j + 2] + re[j + 3], ci = im[j + 2] + im[j + 3];
        const T dr = re[j + 2] - re[j + 3], di = im[j + 2] - im[j + 3];
        // d times sign * i.
        const T er = -sign * di, ei = sign * dr;
        re[j] = ar + cr;
        im[j] = ai + ci;
        re[j + 2] = ar - cr;
        im[j + 2] = ai - ci;
        re[j + 1] = br + er;
        im[j + 1] = bi + ei;
        re[j + 3] = br - er;
        im[j + 3] = bi - ei;
    }
}

// The butterfly passes for sizes beyond the table. The twiddle factors
// advance by the three-term recurrence cos(k d) = 2 cos(d) cos((k-1) d) -
// cos((k-2) d), so each stage costs four sines and cosines rather than one
// pair per butterfly.
template <class T>
void recurrence_stages(unsigned n, double numerator, T* __restrict re, T* __restrict im)
{
    unsigned block_end = 1;
    for (unsigned block = 2; block <= n; block <<= 1) {
        // In double also for float data: the recurrence's error grows with
        // the number of steps.
        const double delta = numerator / block;
        const double sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
        const double cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
        const double w = 2 * cm1;
        // The k-th twiddle factor is the same in every block of a stage, so
        // it is advanced once per k and applied to all blocks.
        double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
        for (unsigned k0 = 0; k0 < block_end; ++k0) {
            const double wr = w * ar1 - ar2;
            ar2 = ar1;
            ar1 = wr;
            const double wi = w * ai1 - ai2;
            ai2 = ai1;
            ai1 = wi;
            const T ar0 = static_cast<T>(wr), ai0 = static_cast<T>(wi);
            for (unsigned j = k0; j < n; j += block) {
                const unsigned k = j + block_end;
                const T tr = ar0 * re[k] - ai0 * im[k];
                const T ti = ar0 * im[k] + ai0 * re[k];
                re[k] = re[j] - tr;
                im[k] = im[j] - ti;
                re[j] += tr;
                im[j] += ti;
            }
        }
        block_end = block;
    }
}

// The shared transform: X[k] = sum x[m] e^(sign 2 pi i mk/N), divided by N
// when scale is set. Outputs are written through restrict pointers: the
// caller's two output arrays never overlap.
template <class T>
void transform(unsigned n, T sign, const T* real_in, const T* imag_in, T* __restrict re, T* __restrict im,
               bool scale)
{
    reorder(n, real_in, imag_in, re, im);
    if (n > table_size) {
        recurrence_stages(n, sign * two_pi, re, im);
    } else {
        unsigned block = 2;
        if (n >= 4) {
            first_stages(n, sign, re, im);
            block = 8;
        }
        const twiddle_table<T>& table = twiddles<T>();
        for (; block * 2 <= n; block <<= 2) {
            const unsigned half = block / 2;
            double_stage(n, half, table.cos_ + half - 1, table.sin_ + half - 1, table.cos_ + block - 1,
                         table.sin_ + block - 1, sign, re, im);
        }
        if (block <= n)
            stage(n, block, table.cos_ + block / 2 - 1, table.sin_ + block / 2 - 1, sign, re, im);
    }
    if (scale) {
        const T factor = T(1) / static_cast<T>(n);
        for (unsigned i = 0; i < n; ++i) {
            re[i] *= factor;
            im[i] *= factor;
        }
    }
}

}

void fft_double(unsigned n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out)
{
    if (!real_in || !real_out || !imag_out || !fft_is_power_of_two(n))
        return;
    transform<double>(n, inverse ? -1.0 : 1.0, real_in, imag_in, real_out, imag_out, inverse);
}

int fft_float(unsigned n, int inverse, const float* real_in, const float* imag_in, float* real_out,
              float* imag_out)
{
    if (!fft_is_power_of_two(n)) {
        std::fprintf(stderr, "Error in fft():  NumSamples=%u is not power of two\n", n);
        return 0;
    }
    const struct {
        const void* array;
        const char* name;
    } required[] = {{real_in, "RealIn"}, {real_out, "RealOut"}, {imag_out, "ImagOut"}};
    for (const auto& r : required) {
        if (!r.array) {
            std::fprintf(stderr, "Error in fft_float():  %s == NULL\n", r.name);
            return 0;
        }
    }
    transform<float>(n, inverse ? 1.0f : -1.0f, real_in, imag_in, real_out, imag_out, inverse != 0);
    return 1;
}
