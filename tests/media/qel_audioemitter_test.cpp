// The audio emitter: rate conversion, channel routing and the push rules,
// with synthetic samples, into mixers driven through the stream callback's
// routine (no stream, no PortAudio).
#include "media/qel_audioemitter.h"
#include "support/qel_test_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

class AudioEmitter : public qel_audio_test {
protected:
    size_t written(const qel_audioemitter& e, int channel)
    {
        auto v = audio->inspect(channel, e.id());
        return v ? v->bytes_written + v->queued_bytes : 0;
    }

    // Frames where channel c holds value(c) for every frame.
    static std::vector<int16_t> interleaved(int channels, size_t n, int16_t (*value)(int))
    {
        std::vector<int16_t> out;
        for (size_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                out.push_back(value(c));
        return out;
    }
};

TEST_F(AudioEmitter, StaysSilentWithoutAStreamAndBeforeInit)
{
    qel_audioemitter e;
    EXPECT_EQ(e.sync_type(), 2);
    const auto samples = interleaved(2, 100, [](int) -> int16_t { return 1000; });
    e.push(samples.data(), 100, 0, 1.0);  // before init: nothing, and no fault
    EXPECT_FALSE(e.init(48000, 2)) << "no mixers: no stream";
    EXPECT_FALSE(e.is_ready());

    audio->build_mixers(2, 44100, 0.0116);
    e.push(samples.data(), 100, 0, 1.0);
    EXPECT_EQ(written(e, 0), 0u) << "pushes wait for a completed init";

    struct row { int rate, channels; };
    for (row bad : {row{0, 2}, row{48000, 0}, row{48000, 9}, row{-1, 1}}) {
        qel_audioemitter other;
        EXPECT_FALSE(other.init(bad.rate, bad.channels)) << bad.rate << " " << bad.channels;
    }

    ASSERT_TRUE(e.init(48000, 2)) << "a stream opened since: init works now";
    EXPECT_TRUE(e.is_ready());
    EXPECT_EQ(e.output_rate(), 44100);
    e.push(samples.data(), 100, 0, 1.0);
    EXPECT_GT(written(e, 0), 0u);
}

TEST_F(AudioEmitter, ReadsItsSyncTypeFromTheSettingsUntilInitSetsIt)
{
    config->set_int("/audiomanager/audioemitter/", "synctype", 0);
    qel_audioemitter e;
    EXPECT_EQ(e.sync_type(), 0);
    audio->build_mixers(1, 44100, 0.0116);
    ASSERT_TRUE(e.init(44100, 1));
    EXPECT_EQ(e.sync_type(), 2);
}

// 1536-byte stereo chunks at 48 kHz on a 44.1 kHz stream: 384 frames become
// about 352.8, written to channels c and c + 1.
TEST_F(AudioEmitter, ResamplesFortyEightKilohertzToTheStreamRate)
{
    audio->build_mixers(4, 44100, 0.5);  // rings large enough to take it all
    qel_audioemitter e;
    ASSERT_TRUE(e.init(48000, 2));
    std::vector<int16_t> chunk(384 * 2);
    size_t frame = 0;
    std::vector<size_t> per_push;
    for (int push = 0; push < 50; ++push) {
        for (size_t f = 0; f < 384; ++f, ++frame) {
            const double s = std::sin(2 * pi * 1000.0 * static_cast<double>(frame) / 48000.0);
            chunk[2 * f] = static_cast<int16_t>(10000 * s);
            chunk[2 * f + 1] = static_cast<int16_t>(-10000 * s);
        }
        const size_t before = written(e, 1);
        e.push(chunk.data(), 384, 1, 1.0);
        per_push.push_back((written(e, 1) - before) / 2);
    }
    // The filter holds a few samples back at first; then each chunk gives
    // 352 or 353 frames.
    for (size_t i = 5; i < per_push.size(); ++i) {
        EXPECT_GE(per_push[i], 352u) << i;
        EXPECT_LE(per_push[i], 353u) << i;
    }
    const double total = static_cast<double>(written(e, 1)) / 2;
    EXPECT_NEAR(total, 50 * 384 * 44100.0 / 48000.0, 40);
    EXPECT_EQ(written(e, 1), written(e, 2));
    EXPECT_EQ(written(e, 0), 0u);
    EXPECT_EQ(written(e, 3), 0u);

    // The tone keeps its pitch: 1 kHz at 44.1 kHz crosses zero upwards
    // about once per 44.1 samples. Channel 2 carries the inverted tone.
    std::vector<int16_t> ch1, ch2;
    for (int i = 0; i < 24; ++i) {
        auto out = run_block();
        ch1.insert(ch1.end(), out[1].begin(), out[1].end());
        ch2.insert(ch2.end(), out[2].begin(), out[2].end());
    }
    // Past the ring's starting silence (8192 samples) and up to the end of
    // what was pushed.
    const size_t from = 9216, to = ch1.size();
    int upward = 0, peak = 0;
    for (size_t i = from + 1; i < to; ++i) {
        upward += ch1[i - 1] < 0 && ch1[i] >= 0;
        peak = std::max(peak, std::abs(int(ch1[i])));
        ASSERT_NEAR(ch1[i], -ch2[i], 2) << i;
    }
    const double expected = (to - from) * 1000.0 / 44100.0;
    EXPECT_NEAR(upward, expected, 2);
    EXPECT_NEAR(peak, 10000, 300) << "the cut-off at 0.8 keeps a 1 kHz tone whole";
}

TEST_F(AudioEmitter, SixChannelsAtTheStreamRateGoToSixConsecutiveOutputs)
{
    audio->build_mixers(8, 44100, 0.0116);
    qel_audioemitter e;
    ASSERT_TRUE(e.init(44100, 6));
    const auto samples = interleaved(6, frames, [](int c) -> int16_t { return static_cast<int16_t>(1000 * (c + 1)); });
    e.push(samples.data(), frames, 2, 1.0);
    run_block();  // the rings' silence
    const auto out = run_block();
    for (int c = 0; c < 8; ++c) {
        const int16_t want = c >= 2 ? static_cast<int16_t>(1000 * (c - 1)) : 0;
        EXPECT_EQ(out[static_cast<size_t>(c)], std::vector<int16_t>(frames, want)) << "output " << c;
    }
    // Same rate, 16 bits in: copied, not filtered.
    EXPECT_EQ(written(e, 2), frames * 2);
}

TEST_F(AudioEmitter, AMonoSourceOnChannelThreeWritesOnlyChannelThree)
{
    audio->build_mixers(6, 44100, 0.0116);
    qel_audioemitter e;
    ASSERT_TRUE(e.init(22050, 1));
    std::vector<int16_t> samples(2048, 3000);
    e.push(samples.data(), samples.size(), 3, 1.0);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(audio->inspect(c, e.id()).has_value(), c == 3) << c;
    EXPECT_NEAR(static_cast<double>(written(e, 3)) / 2, 4096, 40);
}

TEST_F(AudioEmitter, ChannelsBeyondTheStreamAreDropped)
{
    audio->build_mixers(2, 44100, 0.0116);
    qel_audioemitter e;
    ASSERT_TRUE(e.init(44100, 2));
    const auto samples = interleaved(2, 256, [](int c) -> int16_t { return static_cast<int16_t>(c + 1); });
    e.push(samples.data(), 256, 1, 1.0);
    EXPECT_FALSE(audio->inspect(0, e.id()));
    EXPECT_EQ(written(e, 1), 512u);
}

TEST_F(AudioEmitter, PlanarFloatBecomesSixteenBitSamples)
{
    audio->build_mixers(2, 44100, 0.0116);
    qel_audioemitter e;
    ASSERT_TRUE(e.init(44100, 2, qel_audioemitter::sample_layout::float_planar));
    std::vector<float> left(frames, 0.5f), right(frames, -1.5f);  // the right one clips
    const float* planes[] = {left.data(), right.data()};
    e.push_planar(planes, frames, 0, 1.0);
    e.push(nullptr, frames, 0, 1.0);  // the wrong layout for this emitter: ignored
    run_block();
    const auto out = run_block();
    EXPECT_EQ(out[0], std::vector<int16_t>(frames, 16384));
    EXPECT_EQ(out[1], std::vector<int16_t>(frames, -32768));
}

TEST_F(AudioEmitter, CarriesTheVolumeAndLeavesEveryChannelWhenDeleted)
{
    audio->build_mixers(2, 44100, 0.0116);
    qel_audio_source id = 0;
    {
        qel_audioemitter e;
        id = e.id();
        ASSERT_TRUE(e.init(44100, 2));
        const auto samples = interleaved(2, 3 * frames, [](int) -> int16_t { return 8000; });
        e.push(samples.data(), 3 * frames, 0, 0.25);
        EXPECT_DOUBLE_EQ(e.volume(), 0.25);
        run_block();
        EXPECT_EQ(run_block()[1], std::vector<int16_t>(frames, 2000));
    }
    run_block();  // fades it out
    EXPECT_FALSE(audio->inspect(0, id));
    EXPECT_FALSE(audio->inspect(1, id));
    // A new emitter never meets the old one's state.
    qel_audioemitter next;
    EXPECT_NE(next.id(), id);
}

}  // namespace

// Set up once: a stream reopened at another rate leaves the emitter at the
// rate it was made for, and a second init changes nothing.
TEST_F(AudioEmitter, KeepsItsRateWhenTheStreamReopensAtAnother)
{
    audio->build_mixers(2, 44100, 0.5);
    qel_audioemitter e;
    ASSERT_TRUE(e.init(48000, 1));
    audio->build_mixers(2, 48000, 0.5);
    EXPECT_TRUE(e.init(48000, 1));
    EXPECT_EQ(e.output_rate(), 44100);
    EXPECT_EQ(e.channels(), 1);
    const std::vector<int16_t> chunk(384, 2000);
    for (int push = 0; push < 20; ++push)
        e.push(chunk.data(), chunk.size(), 0, 1.0);
    // Still converted to 44.1 kHz: about 352.8 frames a chunk, not 384.
    EXPECT_NEAR(static_cast<double>(written(e, 0)) / 2, 20 * 384 * 44100.0 / 48000.0, 40);
}
