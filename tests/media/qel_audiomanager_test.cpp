// The audio manager's mixing, driven through the stream callback's routine
// (process_block) on mixers built without a stream, and its clock without a
// stream. Runs with audio output switched off in the settings, so the test
// program never starts PortAudio; the device paths are in
// qel_audiodevice_test.cpp, in processes of their own.
#include "support/qel_test_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using block = qel_audio_test::block;

block constant(size_t n, int16_t value)
{
    return block(n, value);
}

class AudioMixing : public qel_audio_test {
protected:
    // Mixers as a 44100 Hz stream with 11.6 ms output latency would get
    // them: rings of 8192 bytes that start with 2048 bytes of silence.
    void use_channels(int n) { audio->build_mixers(n, 44100, 0.0116); }

    void write(qel_audio_source source, const block& samples, int channel = 0, double volume = 1.0)
    {
        audio->write_samples(source, samples.data(), samples.size(), channel, volume);
    }
};

TEST_F(AudioMixing, WithoutAStreamTheClockIsAStopwatchAndNothingIsMixed)
{
    EXPECT_FALSE(audio->has_stream());
    EXPECT_EQ(audio->get_channel_count(), 0);
    EXPECT_EQ(audio->get_samplerate(), 0);
    EXPECT_TRUE(audio->get_device_names(false).empty());
    EXPECT_TRUE(audio->get_supported_samplerates(false, 0).empty());
    EXPECT_EQ(audio->open_default_devices(), -10000);  // PortAudio never started

    const double t0 = audio->get_time_ms();
    EXPECT_GE(t0, 0);
    EXPECT_LT(t0, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const double t1 = audio->get_time_ms();
    EXPECT_GE(t1 - t0, 55);
    EXPECT_LT(t1 - t0, 1000);

    // Writes go nowhere; a callback with buffers but no mixers writes silence.
    write(1, constant(100, 1000));
    EXPECT_FALSE(audio->inspect(0, 1));
    block out(frames, 77);
    int16_t* buffers[] = {out.data()};
    EXPECT_EQ(audio->process_block(nullptr, buffers, 1, frames), 0);
    EXPECT_EQ(out, block(frames, 0));
}

TEST_F(AudioMixing, RingsHoldTheStreamLatencyWithA50msFloor)
{
    struct row { double rate, latency_s; size_t ring; };
    for (row r : {row{44100, 0.0116, 8192},   // 0.05 s floor: 4410 bytes
                  row{48000, 0.1, 16384},     // 9600 bytes
                  row{44100, 0.0, 8192},
                  row{96000, 0.5, 131072}}) { // 96000 bytes
        EXPECT_EQ(qel_outputmixer::ring_bytes_for(r.rate, r.latency_s), r.ring) << r.rate << " " << r.latency_s;
    }

    use_channels(1);
    write(7, constant(100, 500));
    auto v = audio->inspect(0, 7);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ring_bytes, 8192u);
    EXPECT_EQ(v->readable_bytes, 2048u + 200u);  // the starting silence, then the samples
    EXPECT_EQ(v->bytes_written, 200u);
    EXPECT_EQ(v->queued_chunks, 0u);
}

// One source through its life: the starting silence, full gain, an underrun
// that fades out, a fade-in when samples come back, a partial block that
// fades out, and a volume change ramped over one block.
TEST_F(AudioMixing, GainRampsOverOneBlock)
{
    use_channels(1);
    write(1, constant(frames, 8000));

    block b = run_block()[0];  // the ring's silence, gain ramping 0 to 1
    EXPECT_EQ(b, block(frames, 0));
    EXPECT_DOUBLE_EQ(audio->inspect(0, 1)->gain, 1.0);

    b = run_block()[0];
    EXPECT_EQ(b, block(frames, 8000));

    b = run_block()[0];  // nothing left: an underrun
    EXPECT_EQ(b, block(frames, 0));
    EXPECT_DOUBLE_EQ(audio->inspect(0, 1)->gain, 0.0);
    EXPECT_TRUE(audio->inspect(0, 1)) << "an underrun keeps the source";

    write(1, constant(2 * frames, 8000));
    b = run_block()[0];  // fade-in from 0
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[frames / 2], 4000);
    EXPECT_EQ(b[frames - 1], 7992);  // 8000 * 1023 / 1024, truncated
    for (size_t i = 1; i < frames; ++i)
        ASSERT_GE(b[i], b[i - 1]) << i;

    write(1, constant(frames / 2, 8000));  // 1.5 blocks queued now
    b = run_block()[0];
    EXPECT_EQ(b, block(frames, 8000));
    b = run_block()[0];  // half a block: fades out over the whole block
    EXPECT_EQ(b[0], 8000);
    EXPECT_EQ(b[frames / 4], 6000);
    EXPECT_EQ(b[frames / 2 - 1], 4007);
    EXPECT_EQ(b[frames / 2], 0);

    // Volume: the ramp goes to the volume of the last write.
    write(1, constant(frames, 8000), 0, 1.0);
    write(1, constant(frames, 8000), 0, 1.0);
    run_block();  // fade-in
    write(1, constant(frames, 8000), 0, 0.5);
    b = run_block()[0];
    EXPECT_EQ(b[0], 8000);
    EXPECT_EQ(b[frames / 2], 6000);
    b = run_block()[0];
    EXPECT_EQ(b, block(frames, 4000));
}

TEST_F(AudioMixing, SourcesOnOneChannelAreSummedAndSaturated)
{
    use_channels(2);
    struct row { int16_t a, b, sum; };
    const row rows[] = {{10000, 5000, 15000}, {20000, 20000, 32767}, {-20000, -20000, -32768},
                        {30000, -30000, 0}, {32767, 1, 32767}};
    qel_audio_source source = 100;
    for (const row& r : rows) {
        const qel_audio_source a = ++source, b = ++source;
        // Both ramps have settled after two blocks (silence, then full gain).
        write(a, constant(frames, r.a), 1);
        write(b, constant(frames, r.b), 1);
        run_block();
        const std::vector<block> out = run_block();
        EXPECT_EQ(out[1], block(frames, r.sum)) << r.a << " + " << r.b;
        EXPECT_EQ(out[0], block(frames, 0)) << "channel 0 has no source";
        audio->unregister_emitter(a);
        audio->unregister_emitter(b);
        run_block();
    }
}

TEST_F(AudioMixing, UnregisteringFadesOutAndRemovesFromEveryChannelInOneBlock)
{
    use_channels(3);
    for (int channel : {0, 2}) {
        write(5, constant(3 * frames, 6000), channel);
        write(6, constant(3 * frames, 1000), channel);
    }
    run_block();
    run_block();

    audio->unregister_emitter(5);
    write(5, constant(frames, 6000), 0);  // dropped: the source is going
    EXPECT_EQ(audio->inspect(0, 5)->queued_chunks, 0u);
    const std::vector<block> out = run_block();
    for (int channel : {0, 2}) {
        const block& b = out[static_cast<size_t>(channel)];
        EXPECT_EQ(b[0], 7000) << channel;
        EXPECT_EQ(b[frames / 2], 1000 + 3000) << channel;
        EXPECT_FALSE(audio->inspect(channel, 5)) << channel;
        EXPECT_TRUE(audio->inspect(channel, 6)) << channel;
    }
    EXPECT_EQ(run_block()[0], block(frames, 1000));

    // Writing again after the removal starts a fresh state (silence first).
    write(5, constant(frames, 6000), 0);
    auto v = audio->inspect(0, 5);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->readable_bytes, 2048u + 2 * frames);
}

// The ring takes 3072 samples after its silence; more waits in the overflow
// queue. When the queue holds 10 chunks, its two halves are cross-faded into
// one half's length.
TEST_F(AudioMixing, BacklogIsMergedIntoHalfItsLengthWithACrossFade)
{
    use_channels(1);
    write(1, constant(3072, 500));
    EXPECT_EQ(audio->inspect(0, 1)->queued_chunks, 0u);
    for (int i = 0; i < 9; ++i)
        write(1, constant(100, i < 5 ? 1000 : 3000));
    auto v = audio->inspect(0, 1);
    EXPECT_EQ(v->queued_chunks, 9u) << "an odd count is never merged";
    write(1, constant(100, 3000));
    v = audio->inspect(0, 1);
    EXPECT_EQ(v->queued_bytes, 1000u);
    EXPECT_EQ(v->queued_chunks, 2u);  // 512 and 488 bytes
    EXPECT_EQ(v->merged_chunks, 2u);

    // Play it out: the silence, the ring's 500s, then the merge. Writes move
    // queued chunks into the ring; 524 more samples make the merge's block
    // a full one.
    run_block();
    write(1, constant(524, 7));
    v = audio->inspect(0, 1);
    EXPECT_EQ(v->queued_chunks, 0u);
    EXPECT_EQ(v->merged_chunks, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run_block()[0], block(frames, 500)) << i;
    const block b = run_block()[0];
    // out[k] = 0.5 * (1000 * (1 - k/500) + 3000 * k/500)
    EXPECT_EQ(b[0], 500);
    EXPECT_EQ(b[250], 1000);
    EXPECT_EQ(b[499], 1498);
    for (size_t k = 1; k < 500; ++k)
        ASSERT_GE(b[k], b[k - 1]) << k;
    EXPECT_EQ(b[500], 7);
    EXPECT_EQ(b[frames - 1], 7);
}

TEST_F(AudioMixing, TheLongerHalfOfTheBacklogKeepsItsSurplusUnmergedInFront)
{
    use_channels(1);
    write(1, constant(3072, 0));
    for (int i = 0; i < 10; ++i)
        write(1, constant(i < 5 ? 120 : 100, i < 5 ? 1000 : 3000));
    const auto v = audio->inspect(0, 1);
    // 100 samples of the first half's front stay as they are, in one chunk
    // cut from its first chunk; the remaining 500 + 500 merge into 500.
    EXPECT_EQ(v->queued_bytes, 200u + 1000u);
    EXPECT_EQ(v->queued_chunks, 1u + 2u);
    EXPECT_EQ(v->merged_chunks, 2u);
}

TEST_F(AudioMixing, AChunkLongerThanTheRingStillGetsThrough)
{
    use_channels(1);
    write(1, constant(3072, 0));          // ring full
    write(1, constant(20000, 100));       // queued whole
    EXPECT_EQ(audio->inspect(0, 1)->queued_chunks, 1u);
    size_t played = 0;
    for (int i = 0; i < 40 && audio->inspect(0, 1)->queued_chunks > 0; ++i) {
        run_block();
        write(1, {});
        ++played;
    }
    EXPECT_EQ(audio->inspect(0, 1)->queued_chunks, 0u) << "after " << played << " blocks";
}

TEST_F(AudioMixing, TheFirstInputChannelGoesToTheListenerOnlyWhenThereIsInput)
{
    static std::vector<int16_t> heard;
    heard.clear();
    qel_audiomanager::set_input_listener([](const int16_t* samples, size_t n) { heard.assign(samples, samples + n); });
    use_channels(1);
    block in0(frames, 42), in1(frames, 43);
    const int16_t* input[] = {in0.data(), in1.data()};
    run_block(input);
    EXPECT_EQ(heard, in0);
    heard.clear();
    run_block(nullptr);  // an output-only stream
    EXPECT_TRUE(heard.empty());
    qel_audiomanager::set_input_listener(nullptr);
    run_block(input);
    EXPECT_TRUE(heard.empty());
}

TEST_F(AudioMixing, CallbackAsksToAbortOnceShutdownBegins)
{
    use_channels(1);
    audio->begin_shutdown();
    block out(frames);
    int16_t* buffers[] = {out.data()};
    EXPECT_EQ(audio->process_block(nullptr, buffers, 1, frames), 2);
}

TEST_F(AudioMixing, SamplesForChannelsWithoutAMixerAreDropped)
{
    use_channels(2);
    write(1, constant(frames, 100), 2);
    write(1, constant(frames, 100), -1);
    EXPECT_FALSE(audio->inspect(0, 1));
    EXPECT_FALSE(audio->inspect(1, 1));
    // More buffers than mixers: the extra ones are silent.
    std::vector<block> out(3, block(frames, 99));
    int16_t* buffers[] = {out[0].data(), out[1].data(), out[2].data()};
    audio->process_block(nullptr, buffers, 3, frames);
    EXPECT_EQ(out[2], block(frames, 0));
}

// Writers on two threads and the callback on a third, with an unregister
// racing the callback's removal; run under ThreadSanitizer too. The blocks go
// on until the steady writer is heard: on a loaded machine its thread may not
// run at all during a fixed count of blocks, which take only milliseconds.
TEST_F(AudioMixing, WritersAndTheCallbackRunTogether)
{
    use_channels(2);
    std::atomic<bool> stop{false};
    std::atomic<int> writes[3] = {{0}, {0}, {0}};
    auto writer = [&](qel_audio_source source) {
        const block samples = constant(300, 1000);
        while (!stop.load()) {
            for (int channel : {0, 1})
                write(source, samples, channel);
            if (source == 2)
                audio->unregister_emitter(source);
            ++writes[source];
            std::this_thread::yield();
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((writes[1].load() < 10 || writes[2].load() < 10) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    bool heard = false;
    for (int i = 0; (i < 2000 || !heard) && std::chrono::steady_clock::now() < give_up; ++i)
        heard |= run_block()[0] != block(frames, 0);
    stop = true;
    a.join();
    b.join();
    EXPECT_TRUE(heard);
}

}  // namespace

// A listener taken away while the callback is inside it: the change waits
// until the call has returned, so its owner may go right after.
TEST_F(AudioMixing, TakingTheListenerAwayWaitsForTheCallInProgress)
{
    static std::atomic<bool> inside{false}, release{false};
    inside = false;
    release = false;
    qel_audiomanager::set_input_listener([](const int16_t*, size_t) {
        inside = true;
        while (!release)
            std::this_thread::yield();
    });
    use_channels(1);
    block in0(frames, 1);
    const int16_t* input[] = {in0.data()};
    std::thread callback([&] { run_block(input); });
    while (!inside)
        std::this_thread::yield();
    std::atomic<bool> taken{false};
    std::thread change([&] {
        qel_audiomanager::set_input_listener(nullptr);
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load()) << "the listener was replaced while it ran";
    release = true;
    callback.join();
    change.join();
    EXPECT_TRUE(taken.load());
}
