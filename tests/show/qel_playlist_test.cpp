// What the playlist takes from other threads before its cues exist.
#include "show/qel_playlist.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <wx/init.h>

TEST(Playlist, RewindAndTimeCodeArriveFromOtherThreads)
{
    static const bool toolkit = [] {
        new wxInitializer();
        return true;
    }();
    (void)toolkit;
    qel_playlist playlist;
    EXPECT_FALSE(playlist.rewind_requested());
    EXPECT_EQ(playlist.external_timecode(), "");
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
