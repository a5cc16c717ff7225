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
// The shared butterfly passes. The twiddle factors advance by the
// three-term recurrence cos(k d) = 2 cos(d) cos((k-1) d) - cos((k-2) d), so
// each stage costs four sines and cosines rather than one pair per
// butterfly. Outputs are written through restrict pointers: the caller's
// two output arrays never overlap.
template <class T>
void transform(unsigned n, T numerator, const T* real_in, const T* imag_in, T* __restrict re, T* __restrict im,
               bool scale)
{
    const unsigned bits = fft_bits_needed(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = fft_reverse_bits(i, bits);
        re[j] = real_in[i];
        im[j] = imag_in ? imag_in[i] : T(0);
    }
    unsigned block_end = 1;
    for (unsigned block = 2; block <= n; block <<= 1) {
        const T delta = numerator / static_cast<T>(block);
        const T sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
        const T cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
        const T w = 2 * cm1;
        // The k-th twiddle factor is the same in every block of a stage, so
        // it is advanced once per k and applied to all blocks.
        T ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
        for (unsigned k0 = 0; k0 < block_end; ++k0) {
            const T ar0 = w * ar1 - ar2;
            ar2 = ar1;
            ar1 = ar0;
            const T ai0 = w * ai1 - ai2;
            ai2 = ai1;
            ai1 = ai0;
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
    if (scale) {
        for (unsigned i = 0; i < n; ++i) {
            re[i] /= static_cast<T>(n);
            im[i] /= static_cast<T>(n);
        }
    }
}

constexpr double two_pi = 6.283185307179586476925286766559;
}

void fft_double(unsigned n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out)
{
    if (!real_in || !real_out || !imag_out || !fft_is_power_of_two(n))
        return;
    transform<double>(n, inverse ? -two_pi : two_pi, real_in, imag_in, real_out, imag_out, inverse);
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
    const float numerator = static_cast<float>(inverse ? two_pi : -two_pi);
    transform<float>(n, numerator, real_in, imag_in, real_out, imag_out, inverse != 0);
    return 1;
}
