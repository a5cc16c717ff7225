// The generator panel's analyser and tempo, fed blocks and taps directly
// (there is no sound card here): bands, levels, gains, the three tempo
// sources, the beat slider and the tempo detector.
#include "control/qel_linksunten.h"

#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widget_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
// Plays the part of sound card, mouse and MIDI input for one qel_linksunten panel. Samples go in
// through the static audio_callback, apply_levels then brings the results to the sliders, and the
// tests read sliders, gains and tempo. Time is the global qel_clock_ms, which moves only when a
// test sets it. Channel count and detector are settled when the panel is made, so their settings
// have to be written first, whereas the tempo source may be changed afterwards.
constexpr double rate_hz = 44100.0;
constexpr int block = qel_linksunten::block_samples;

class Analyser : public ::testing::Test {
protected:
    // Writes the settings but makes no panel, so that a test can still change them before it does.
    Analyser()
    {
        qel_configref config;
        config->set_bool("/generators/", "openaudioanalyzer", true);
        config->set_int("/generators/", "audiocontrols", 16);
        config->set_double("/generators/", "dampvalue", 0.5);
        config->set_int("/generators/", "beatdetectiontype", 0);
        qel_clock_ms = 0;
    }
    // The clock is global and would otherwise carry the time of this test into the next.
    ~Analyser() override { qel_clock_ms = 0; }

    // The values used here are 0 for the detector, 1 for the tap button and 2 for the MIDI clock.
    static void set_source(int type)
    {
        qel_configref config;
        config->set_int("/generators/", "beatdetectiontype", type);
    }

    // Blocks of a sine (amplitude 0 is silence), fed through the callback.
    void feed_sine(double hz, double amplitude, int blocks)
    {
        // fed_ counts blocks across calls, so the sine goes on where the last block stopped. A
        // jump in phase at a block border would spread energy into other bands.
        std::vector<int16_t> samples(block);
        for (int b = 0; b < blocks; ++b, ++fed_) {
            for (int i = 0; i < block; ++i)
                samples[static_cast<size_t>(i)] = static_cast<int16_t>(
                    amplitude * std::sin(2.0 * M_PI * hz * (fed_ * block + i) / rate_hz));
            qel_linksunten::audio_callback(samples.data(), samples.size());
        }
        // The callback alone does not move the sliders, so levels read without this call would be
        // old ones.
        panel->apply_levels();
    }

    // Channels count from 1 like the sliders, because slider 0 is the damp controller.
    float level(int channel) { return panel->analyser_slider(static_cast<size_t>(channel))->get_value(); }

    // Declared before panel and therefore destroyed after it, so the registry is still there while
    // the panel and its sliders go.
    registry_fixture registry;
    std::unique_ptr<qel_linksunten> panel;
    long fed_ = 0;
};
}

TEST_F(Analyser, SixteenBandsSpanTheLowerHalfOfTheSpectrum)
{
    panel = std::make_unique<qel_linksunten>();
    ASSERT_EQ(panel->analyser_slider_count(), 17u) << "the damp controller and 16 channels";
    // The first five widths add up to 22 bins, so channel 6 begins at bin 23.
    const int widths[] = {1, 2, 4, 6, 9, 13, 17, 22, 28, 35, 42, 50, 58, 68, 78, 88};
    for (int m = 1; m <= 16; ++m)
        EXPECT_EQ(panel->band_width(m), widths[m - 1]) << "channel " << m;
    EXPECT_EQ(panel->analyser_slider(0)->get_name(), "/qel/audiochannel/dampcontroller");
    // The names count from 0 and the sliders from 1, so slider 1 carries the name of channel 0.
    EXPECT_EQ(panel->analyser_slider(1)->get_name(), "/qel/audiochannel0");
    EXPECT_EQ(panel->analyser_slider(16)->get_name(), "/qel/audiochannel15");
}

TEST_F(Analyser, ChannelCountAboveTheTablesIsHeldAtTheLimitWithOneReport)
{
    {
        qel_configref config;
        config->set_int("/generators/", "audiocontrols", 600);
    }
    // Has to be in place before the panel is made, because the report comes from its constructor.
    qel_report_capture reports;
    panel = std::make_unique<qel_linksunten>();
    // 511 channels and the damp controller, instead of the 600 asked for.
    EXPECT_EQ(panel->analyser_slider_count(), 512u);
    ASSERT_EQ(reports.lines().size(), 1u);
    EXPECT_NE(reports.lines()[0].find("511"), std::string::npos);
    feed_sine(1000.0, 8000.0, 2);  // every band inside the tables
}

TEST_F(Analyser, AToneRaisesTheChannelOfItsBandMost)
{
    panel = std::make_unique<qel_linksunten>();
    // 1 kHz at 44.1 kHz lies in bin 23, the first bin of channel 6; soft
    // enough that no channel reaches the top.
    feed_sine(1000.0, 300.0, 8);
    int loudest = 1;
    for (int m = 2; m <= 16; ++m)
        if (level(m) > level(loudest))
            loudest = m;
    EXPECT_EQ(loudest, 6);
    EXPECT_GT(level(6), 0.1f);
    EXPECT_LT(level(6), 1.0f);
    EXPECT_EQ(panel->blocks_heard(), 8);
}

TEST_F(Analyser, DampZeroFreezesTheChannels)
{
    panel = std::make_unique<qel_linksunten>();
    // The order matters: the slider is set, apply_levels passes the value on, and only then is
    // sound fed. Without the middle step the first blocks would still be damped with 0.5 and the
    // levels would leave zero.
    panel->analyser_slider(0)->set_value(0.0f);
    panel->apply_levels();  // the audio side learns the damp value here
    feed_sine(1000.0, 8000.0, 10);
    for (int m = 1; m <= 16; ++m)
        EXPECT_EQ(level(m), 0.0f) << "channel " << m;
}

TEST_F(Analyser, SilenceKeepsLevelsAtZeroAndGainsUnderTheCap)
{
    panel = std::make_unique<qel_linksunten>();
    feed_sine(1000.0, 0.0, 1500);  // more than half a minute
    for (int m = 1; m <= 16; ++m) {
        EXPECT_EQ(level(m), 0.0f) << "channel " << m;
        EXPECT_LE(panel->gain(m), qel_linksunten::max_gain) << "channel " << m;
        EXPECT_GT(panel->gain(m), 9.0f) << "silence raises the gain up to the cap";
    }
}

TEST_F(Analyser, ALoudChannelLosesGainAndComesBackFromTheCapWithinTwoSeconds)
{
    panel = std::make_unique<qel_linksunten>();
    feed_sine(1000.0, 0.0, 1000);
    // Makes sure that the fall measured below starts from the cap itself.
    ASSERT_FLOAT_EQ(panel->gain(6), qel_linksunten::max_gain);
    // About two seconds of loud input: 100 blocks are 2.1 s at 48 kHz.
    feed_sine(1000.0, 30000.0, 100);
    EXPECT_LE(panel->gain(6), 1.0f);
    EXPECT_GE(panel->gain(6), 0.0f);
}

TEST_F(Analyser, TappedTempo)
{
    panel = std::make_unique<qel_linksunten>();
    set_source(1);
    qel_mouse_event press;
    press.kind = qel_mouse_press;
    // Half a second apart, these would be 120 bpm. Five taps are still too few, so the tempo stays
    // at its initial 60.
    const int taps_ms[] = {1000, 1500, 2000, 2500, 3000};
    for (int t : taps_ms) {
        qel_clock_ms = t;
        panel->tap_button().handle_mouse_event(press);
    }
    qel_mouse_event release;
    release.kind = qel_mouse_release;
    panel->tap_button().handle_mouse_event(release);
    EXPECT_EQ(panel->tap_count(), 5u) << "releases are no taps";
    EXPECT_FLOAT_EQ(panel->get_bpm(), 60.0f) << "five taps keep the tempo";

    // 3000 ms over 5 intervals is 600 ms a beat, and 60000 / 600 gives 100.
    qel_clock_ms = 4000;  // the sixth tap: 5 intervals over 3000 ms
    panel->tap_button().handle_mouse_event(press);
    EXPECT_FLOAT_EQ(panel->get_bpm(), 100.0f);

    // 10001 ms after the last tap. The first get_bpm answers from the old taps and clears them, so
    // the count has to be read after it, and the second call returns the tempo that was kept.
    qel_clock_ms = 14001;  // a pause of more than 10 s
    EXPECT_FLOAT_EQ(panel->get_bpm(), 100.0f) << "the old taps still answer once";
    EXPECT_EQ(panel->tap_count(), 0u);
    EXPECT_FLOAT_EQ(panel->get_bpm(), 100.0f);
}

TEST_F(Analyser, TapsAtOneInstantLeaveTheTempo)
{
    panel = std::make_unique<qel_linksunten>();
    set_source(1);
    qel_mouse_event press;
    press.kind = qel_mouse_press;
    qel_clock_ms = 500;
    // Enough taps for a tempo, but 0 ms between the first and the last, so dividing by the elapsed
    // time must be avoided.
    for (int i = 0; i < 8; ++i)
        panel->tap_button().handle_mouse_event(press);
    EXPECT_FLOAT_EQ(panel->get_bpm(), 60.0f);
}

TEST_F(Analyser, MidiClockTempo)
{
    panel = std::make_unique<qel_linksunten>();
    set_source(2);
    // At 120 bpm and 24 ticks per beat a tick comes every 20.83 ms.
    for (int i = 0; i < 23; ++i)
        panel->add_clock_tick(static_cast<float>(i * 60000.0 / 120.0 / 24.0));
    EXPECT_EQ(panel->get_bpm(), 0.0f) << "fewer than 24 ticks";
    panel->add_clock_tick(static_cast<float>(23 * 60000.0 / 120.0 / 24.0));
    // The 24 ticks span 23 intervals, or 479.17 ms. Taking that span for a whole beat would give
    // about 125 bpm, so the result has to rest on the length of one interval.
    EXPECT_EQ(panel->get_bpm(), 120.0f);
}

TEST_F(Analyser, BeatSliderRunsOncePerBeatAndWraps)
{
    panel = std::make_unique<qel_linksunten>();
    set_source(2);
    for (int i = 0; i < 24; ++i)
        panel->add_clock_tick(static_cast<float>(i * 60000.0 / 120.0 / 24.0));
    qel_slider& beat = panel->beat_slider();
    panel->step_beat();  // at clock 0: nothing elapsed
    EXPECT_FLOAT_EQ(beat.get_value(), 0.0f);
    // A beat lasts 500 ms at 120 bpm, so 40 ms move the slider by 0.08, and twelve steps reach
    // 0.96 without wrapping.
    for (int frame = 1; frame <= 12; ++frame) {
        qel_clock_ms = 40 * frame;
        panel->step_beat();
        EXPECT_NEAR(beat.get_value(), 0.08f * frame, 1e-4f) << "frame " << frame;
    }
    qel_clock_ms = 40 * 13;
    panel->step_beat();
    EXPECT_NEAR(beat.get_value(), 0.04f, 1e-4f) << "1.04 wraps";
    EXPECT_EQ(beat.get_label(), "bpm 120.00");
}

TEST_F(Analyser, TheDetectorFindsTheTempoOfAClickTrack)
{
    panel = std::make_unique<qel_linksunten>();
    ASSERT_TRUE(panel->has_detector());
    EXPECT_EQ(panel->get_bpm(), 0.0f) << "nothing heard yet";
    // 20 s of short 2 kHz clicks every 500 ms.
    const long total = static_cast<long>(20 * rate_hz);
    // 22050 samples are half a second, which makes 120 beats a minute. A click takes the first 882
    // of them.
    const long beat_samples = static_cast<long>(rate_hz / 2);
    const long click_samples = static_cast<long>(rate_hz * 0.02);
    std::vector<int16_t> samples(block);
    for (long start = 0; start < total; start += block) {
        for (int i = 0; i < block; ++i) {
            // Counts samples over the whole track, so a click that falls across a block border
            // stays in one piece.
            const long n = start + i;
            const long in_beat = n % beat_samples;
            // The sine fades linearly from 20000 to nothing, so that a click has one sharp edge at
            // its start and none at its end. apply_levels is not needed, as the tempo does not
            // pass through the sliders.
            samples[static_cast<size_t>(i)] =
                in_beat < click_samples
                    ? static_cast<int16_t>(20000.0 * std::sin(2.0 * M_PI * 2000.0 * n / rate_hz) *
                                           (1.0 - static_cast<double>(in_beat) / click_samples))
                    : 0;
        }
        qel_linksunten::audio_callback(samples.data(), samples.size());
    }
    EXPECT_NEAR(panel->get_bpm(), 120.0f, 2.0f);
}

TEST_F(Analyser, SwitchedOffItHearsNothingAndHasNoDetector)
{
    {
        qel_configref config;
        config->set_bool("/generators/", "openaudioanalyzer", false);
    }
    panel = std::make_unique<qel_linksunten>();
    EXPECT_EQ(panel->analyser_slider_count(), 0u);
    EXPECT_FALSE(panel->has_detector());
    // The callback is static and can be called with the analyser off. It must then drop the
    // samples, and apply_levels must cope with having no sliders.
    feed_sine(1000.0, 8000.0, 2);
    EXPECT_EQ(panel->get_bpm(), 0.0f);
}

TEST_F(Analyser, TheDampValueIsStoredWhenThePanelGoes)
{
    panel = std::make_unique<qel_linksunten>();
    panel->analyser_slider(0)->set_value(0.25f);
    // Destroying the panel is what writes the value, so the configuration is read only afterwards.
    // The fixture stored 0.5, hence 0.25 can only come from the slider.
    panel.reset();
    qel_configref config;
    EXPECT_DOUBLE_EQ(config->get_double("/generators/", "dampvalue", 0.5), 0.25);
}
