// The generator panel hears the sound input's first channel while it lives.
#include "control/qel_linksunten.h"
#include "support/qel_test_audio.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class GeneratorPanelSound : public qel_audio_test {};
}

TEST_F(GeneratorPanelSound, HearsTheFirstInputChannelOnlyWhileItLives)
{
    audio->build_mixers(2, 44100, 0.0116);
    block in0(frames, 7), in1(frames, 8);
    const int16_t* input[] = {in0.data(), in1.data()};
    auto panel = std::make_unique<qel_linksunten>();
    run_block(input);
    run_block(nullptr);  // an output-only stream has nothing to hear
    run_block(input);
    EXPECT_EQ(panel->blocks_heard(), 2);
    panel.reset();
    run_block(input);  // nobody listens, and nothing reaches the freed panel
}
