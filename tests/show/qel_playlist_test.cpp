// What the playlist takes from other threads before its cues exist.
#include "show/qel_playlist.h"

#include "core/qel_remote_log.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widget_fixture.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
void start_toolkit()
{
    static const bool toolkit = [] {
        qel_keep_toolkit_started();
        return true;
    }();
    (void)toolkit;
}
}

TEST(Playlist, RewindAndTimeCodeArriveFromOtherThreads)
{
    start_toolkit();
    registry_fixture registry;
    qel_playlist playlist;
    EXPECT_FALSE(playlist.rewind_requested());
    EXPECT_EQ(playlist.external_timecode(), qel_playlist::no_timecode);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&playlist, i] {
            for (int frame = 0; frame < 20; ++frame)
                playlist.set_external_timecode("01:02:03:" + std::to_string(10 + i));
            playlist.request_rewind();
        });
    for (std::thread& t : senders)
        t.join();
    EXPECT_TRUE(playlist.rewind_requested());
    const std::string last = playlist.external_timecode();
    EXPECT_EQ(last.size(), 11u) << last;
    EXPECT_EQ(last.rfind("01:02:03:1", 0), 0u) << last;
}

// Time code arrives 25 to 30 times a second for as long as a show runs: the
// playlist keeps the latest but says so in the log only now and then.
TEST(Playlist, TimeCodeAtFrameRateWritesALineNowAndThen)
{
    start_toolkit();
    registry_fixture registry;
    qel_playlist playlist;
    qel_remote_log::instance().forget();
    qel_report_capture capture;
    for (int frame = 0; frame < 250; ++frame) {
        char text[32];
        std::snprintf(text, sizeof text, "00:00:%02d:%02d", frame / 25, frame % 25);
        playlist.set_external_timecode(text);
    }
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"playlist: external time code 00:00:00:00"});
    EXPECT_EQ(playlist.external_timecode(), "00:00:09:24");
}
