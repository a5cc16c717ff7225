// The radix-2 FFT: both precisions against known spectra, the refusals and
// the index helpers.
#include "control/qel_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
// The three vectors must have equal length, because check_spectrum takes n from input and indexes
// re and im up to it. That length must be a power of two from 2 up, or the transform refuses it.
struct spectrum_case {
    const char* name;
    std::vector<double> input;  // real samples
    // The forward result of fft_double (e^(+2 pi i nk/N)); fft_float's
    // forward result of a real input is its complex conjugate.
    std::vector<double> re, im;
};

// The quarter-turn impulse is the one row with a non-zero imaginary part, so it alone pins the
// sign of rotation: a 1 at index 1 of 4 gives e^(2 pi i k/4) = 1, i, -1, -i. The constant row
// shows the forward transform is unscaled: eight samples of 2 put 16 in bin 0.
const spectrum_case spectrum_cases[] = {
    {"two points", {3, 1}, {4, 2}, {0, 0}},
    {"quarter-turn impulse", {0, 1, 0, 0}, {1, 0, -1, 0}, {0, 1, 0, -1}},
    {"constant", {2, 2, 2, 2, 2, 2, 2, 2}, {16, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"impulse at 0", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     std::vector<double>(16, 1.0), std::vector<double>(16, 0.0)},
};

// T is the sample type, so one table of doubles serves both precisions. imag_sign is 1 or -1 and
// flips the expected imaginary part for the transform that turns the other way.
template <class T, class F>
void check_spectrum(const spectrum_case& c, F transform, double imag_sign, double tolerance)
{
    const size_t n = c.input.size();
    std::vector<T> in(c.input.begin(), c.input.end()), re(n), im(n);
    transform(static_cast<unsigned>(n), in.data(), re.data(), im.data());
    for (size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(re[k], c.re[k], tolerance) << c.name << " bin " << k;
        EXPECT_NEAR(im[k], imag_sign * c.im[k], tolerance) << c.name << " bin " << k;
    }
}
}

TEST(Fft, BothPrecisionsGiveTheKnownSpectraWithOppositeSigns)
{
    for (const spectrum_case& c : spectrum_cases) {
        // The null imaginary input stands for all zeros, which is what the table's spectra of real
        // samples assume.
        check_spectrum<double>(
            c, [](unsigned n, const double* in, double* re, double* im) { fft_double(n, false, in, nullptr, re, im); },
            1.0, 1e-12);
        check_spectrum<float>(
            c,
            [](unsigned n, const float* in, float* re, float* im) {
                EXPECT_EQ(fft_float(n, 0, in, nullptr, re, im), 1);
            },
            -1.0, 1e-5);
    }
}

TEST(Fft, ForwardThenInverseGivesTheInputBack)
{
    // Nothing is rescaled between the two calls, so the test also requires the inverse to divide
    // by n. Each precision must invert its own spectrum: with opposite rotation, a mixed pair
    // would return the samples in reversed order.
    const unsigned n = 1024;
    std::vector<double> re(n), im(n), fre(n), fim(n), bre(n), bim(n);
    std::vector<float> fre_f(n), fim_f(n), sre(n), sim(n), bre_f(n), bim_f(n), re_f(n), im_f(n);
    for (unsigned i = 0; i < n; ++i) {
        re[i] = std::sin(i * 0.37) + 0.25 * (i % 7);
        im[i] = std::cos(i * 0.11);
        // The float results are later compared with these rounded inputs, so the conversion from
        // double does not count as transform error.
        re_f[i] = static_cast<float>(re[i]);
        im_f[i] = static_cast<float>(im[i]);
    }
    fft_double(n, false, re.data(), im.data(), fre.data(), fim.data());
    fft_double(n, true, fre.data(), fim.data(), bre.data(), bim.data());
    ASSERT_EQ(fft_float(n, 0, re_f.data(), im_f.data(), sre.data(), sim.data()), 1);
    ASSERT_EQ(fft_float(n, 1, sre.data(), sim.data(), bre_f.data(), bim_f.data()), 1);
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_NEAR(bre[i], re[i], 1e-9);
        EXPECT_NEAR(bim[i], im[i], 1e-9);
        EXPECT_NEAR(bre_f[i], re_f[i], 5e-3) << "the twiddle recurrence in single precision";
        EXPECT_NEAR(bim_f[i], im_f[i], 5e-3);
    }
}

// Every size against a direct sum: odd and even counts of stages, and the
// sizes beyond the precomputed factors, which take another path.
TEST(Fft, EverySizeMatchesTheDirectSum)
{
    const double two_pi = 6.283185307179586476925286766559;
    for (unsigned n = 2; n <= 8192; n *= 2) {
        std::vector<double> re(n), im(n), out_re(n), out_im(n);
        std::vector<float> re_f(n), im_f(n), out_re_f(n), out_im_f(n);
        for (unsigned i = 0; i < n; ++i) {
            re[i] = std::sin(i * 0.37) + 0.25 * (i % 7);
            im[i] = std::cos(i * 0.11) - 0.5 * (i % 3);
            re_f[i] = static_cast<float>(re[i]);
            im_f[i] = static_cast<float>(im[i]);
        }
        fft_double(n, false, re.data(), im.data(), out_re.data(), out_im.data());
        ASSERT_EQ(fft_float(n, 0, re_f.data(), im_f.data(), out_re_f.data(), out_im_f.data()), 1);
        // A few bins are enough at the large sizes: the direct sum is n^2.
        const unsigned step = n > 256 ? n / 16 + 1 : 1;
        // Above 256 the step is odd, so both even and odd bins are visited: n = 8192 gives step
        // 513 and 16 bins, 0 to 7695.
        for (unsigned k = 0; k < n; k += step) {
            double sr = 0, si = 0, fr = 0, fi = 0;
            for (unsigned m = 0; m < n; ++m) {
                // Reducing m * k modulo n keeps the angle below one turn, where sin and cos lose
                // no accuracy to a large argument. For n = 8, m = 5, k = 7 the product 35 becomes
                // 3, or 3/8 of a turn.
                const double a = two_pi * static_cast<double>((static_cast<unsigned long long>(m) * k) % n) / n;
                sr += re[m] * std::cos(a) - im[m] * std::sin(a);
                si += re[m] * std::sin(a) + im[m] * std::cos(a);
                // fft_float turns the other way: e^(-i a).
                fr += re_f[m] * std::cos(a) + im_f[m] * std::sin(a);
                fi += im_f[m] * std::cos(a) - re_f[m] * std::sin(a);
            }
            // The tolerances grow with n because the sums and their rounding errors do: at 8192
            // the double limit is about 8e-6 and the float limit about 1.6.
            EXPECT_NEAR(out_re[k], sr, 1e-9 * n) << "n " << n << " bin " << k;
            EXPECT_NEAR(out_im[k], si, 1e-9 * n) << "n " << n << " bin " << k;
            EXPECT_NEAR(out_re_f[k], fr, 2e-4 * n) << "float, n " << n << " bin " << k;
            EXPECT_NEAR(out_im_f[k], fi, 2e-4 * n) << "float, n " << n << " bin " << k;
        }
    }
}

TEST(Fft, UnusableSizesAndArraysLeaveTheOutputUntouched)
{
    const struct {
        unsigned n;
        // There is no flag for the imaginary input, since null is allowed there. The rows with
        // several nulls fix the order of the checks: only the first missing array is reported.
        bool null_in, null_re_out, null_im_out;
        const char* float_message;
    } cases[] = {
        {0, false, false, false, "Error in fft():  NumSamples=0 is not power of two\n"},
        {1, false, false, false, "Error in fft():  NumSamples=1 is not power of two\n"},
        {6, false, false, false, "Error in fft():  NumSamples=6 is not power of two\n"},
        {4, true, true, true, "Error in fft_float():  RealIn == NULL\n"},
        {4, false, true, true, "Error in fft_float():  RealOut == NULL\n"},
        {4, false, false, true, "Error in fft_float():  ImagOut == NULL\n"},
    };
    for (const auto& c : cases) {
        // Eight elements exceed the largest n used here, and 42 differs from any input sample, so
        // a partial write before the refusal would show.
        std::vector<double> in(8, 1.0), re(8, 42.0), im(8, 42.0);
        std::vector<float> in_f(8, 1.0f), re_f(8, 42.0f), im_f(8, 42.0f);
        fft_double(c.n, false, c.null_in ? nullptr : in.data(), nullptr, c.null_re_out ? nullptr : re.data(),
                   c.null_im_out ? nullptr : im.data());
        // Capture starts after the fft_double call, so the text compared comes from fft_float
        // alone.
        testing::internal::CaptureStderr();
        const int ok = fft_float(c.n, 0, c.null_in ? nullptr : in_f.data(), nullptr,
                                 c.null_re_out ? nullptr : re_f.data(), c.null_im_out ? nullptr : im_f.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.float_message);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(re, std::vector<double>(8, 42.0)) << "n " << c.n;
        EXPECT_EQ(im, std::vector<double>(8, 42.0)) << "n " << c.n;
        EXPECT_EQ(re_f, std::vector<float>(8, 42.0f)) << "n " << c.n;
        EXPECT_EQ(im_f, std::vector<float>(8, 42.0f)) << "n " << c.n;
    }
}

TEST(Fft, IndexHelpers)
{
    EXPECT_DOUBLE_EQ(fft_index_to_frequency(44100, 1024, 512), 22050.0);
    // Indexes above the half stand for negative frequencies: 513 is 1024 - 513 = 511 bins below
    // zero, while 512 itself stays positive.
    EXPECT_DOUBLE_EQ(fft_index_to_frequency(44100, 1024, 513), -(511.0 / 1024.0) * 44100.0);
    EXPECT_DOUBLE_EQ(fft_index_to_frequency(44100, 1024, 1024), 0.0);
    EXPECT_DOUBLE_EQ(fft_index_to_frequency(44100, 1024, 1), 44100.0 / 1024.0);
    // Bit 0 of a 10-bit index moves to bit 9, giving 512; in 3 bits, 110 becomes 011.
    EXPECT_EQ(fft_reverse_bits(1, 10), 512u);
    EXPECT_EQ(fft_reverse_bits(6, 3), 3u);
    EXPECT_EQ(fft_bits_needed(1024), 10u);
    EXPECT_EQ(fft_bits_needed(1), 0u);
    EXPECT_EQ(fft_bits_needed(12), 2u) << "the lowest set bit";
    // One is refused although it equals 2^0, in line with the NumSamples=1 refusal above.
    EXPECT_FALSE(fft_is_power_of_two(1));
    EXPECT_TRUE(fft_is_power_of_two(2));
    EXPECT_FALSE(fft_is_power_of_two(6));
}
