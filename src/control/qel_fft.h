// A decimation-in-time FFT (radix-2 butterflies, two stages to a pass)
// (free functions, any thread, no allocation). The audio analyser transforms
// each 1024-sample block with fft_double.
//
// Input arrays are only read; the outputs receive the input in bit-reversed
// order and are transformed in place, so an input and an output must not be
// the same array.
#pragma once

// True when x >= 2 and has a single bit set.
bool fft_is_power_of_two(unsigned x);
// 0 below 2, else the position of the lowest set bit (log2 of a power of two).
unsigned fft_bits_needed(unsigned n);
// The lowest `bits` bits of index in reverse order.
unsigned fft_reverse_bits(unsigned index, unsigned bits);
// The frequency in Hz of bin `index` of an n-point transform at `rate`:
// 0 from n on, negative above n / 2.
double fft_index_to_frequency(unsigned rate, unsigned n, unsigned index);

// X[k] = sum x[n] e^(+2 pi i nk/N) forward, unscaled; the inverse uses the
// opposite sign and divides by N. imag_in may be null (zeros). Does nothing
// at all when real_in, real_out or imag_out is null or n is not a power of two
// of at least 2.
void fft_double(unsigned n, bool inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out);
// The single-precision twin with the conventional signs: forward
// e^(-2 pi i nk/N), inverse e^(+2 pi i nk/N) divided by N. Returns 1, or 0
// after one line on stderr when n or an array is unusable (outputs untouched).
int fft_float(unsigned n, int inverse, const float* real_in, const float* imag_in, float* real_out,
              float* imag_out);
