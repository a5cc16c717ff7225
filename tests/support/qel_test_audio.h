// A fixture for tests that mix audio without a sound device: audio output is
// switched off in the settings (PortAudio never starts), a fresh audio
// manager is made for each test, and the test builds mixers and runs the
// stream callback's routine itself.
#pragma once
#include "core/qel_configstore.h"
#include "media/qel_audiomanager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class qel_audio_test : public ::testing::Test {
public:
    static constexpr size_t frames = qel_audiomanager::block_frames;
    using block = std::vector<int16_t>;

protected:
    void SetUp() override
    {
        ASSERT_EQ(qel_audiomanager::use_count(), 0) << "a reference leaked from an earlier test";
        config->set_bool("/audiomanager/out/", "open_audio", false);
        audio = qel_audiomanager::acquire();
    }
    void TearDown() override { qel_audiomanager::release(); }

    // One callback: the next block of every channel. The buffers start out
    // as noise, so a channel the callback leaves alone shows.
    std::vector<block> run_block(const int16_t* const* input = nullptr)
    {
        std::vector<block> out(static_cast<size_t>(audio->get_channel_count()), block(frames, 12345));
        std::vector<int16_t*> buffers;
        for (block& b : out)
            buffers.push_back(b.data());
        EXPECT_EQ(audio->process_block(input, buffers.data(), static_cast<int>(buffers.size()), frames), 0);
        return out;
    }

    qel_configref config;
    qel_audiomanager* audio = nullptr;
};
