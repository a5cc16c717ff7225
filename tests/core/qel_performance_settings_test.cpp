#include "core/qel_configstore.h"
#include "core/qel_frameclock.h"
#include "core/qel_helpers.h"
#include "core/qel_performance_settings.h"
#include "support/qel_test_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Whether the media frame-rate warning fires for a media of this period.
bool warns_for(double media_frame_ms)
{
    qel_capture_log capture;
    wxLog* previous = wxLog::SetActiveTarget(&capture);
    wxLog::SetLogLevel(wxLOG_Max);
    qel_warn_media_framerate(media_frame_ms, "clip.avi");
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    for (const std::string& line : capture.lines)
        if (line.find("Quality Warning") != std::string::npos)
            return true;
    return false;
}
}

// The frame timer, the fixed-frame clock, the media warning and the stream
// textures read "framerate" through one clamping reader: a damaged value
// means the same rate to all of them.
TEST(PerformanceSettings, EveryFramerateReaderSeesTheSameClampedRate)
{
    struct row {
        const char* stored;
        int fps;
    };
    const row rows[] = {{"0", 1}, {"-3", 1}, {"1000", 240}, {"abc", 25}, {"", 25}, {"50", 50}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("framerate=\"") + r.stored + "\"");
        {
            qel_configref config;
            config->set_string("/performance/", "framerate", r.stored);
        }
        const int fps = qel_setting_framerate();
        EXPECT_EQ(fps, r.fps);

        // The timer's periods over one second of frames add up to 1000 ms.
        qel_frame_period period;
        int sum_ms = 0;
        for (int i = 0; i < r.fps; ++i)
            sum_ms += period.next_period_ms(qel_setting_framerate(), false);
        EXPECT_EQ(sum_ms, 1000);

        // The fixed-frame clock steps by one frame time of that rate.
        qel_frame_clock clock;
        clock.reset_program_clock();
        clock.advance(false, qel_setting_framerate());
        EXPECT_DOUBLE_EQ(clock.clock_ms_f(), 1000.0 / r.fps);

        // A media at exactly the engine's period is no mismatch; one at 1.5
        // periods is.
        EXPECT_FALSE(warns_for(1000.0 / r.fps));
        EXPECT_TRUE(warns_for(1500.0 / r.fps));
    }
}

TEST(PerformanceSettings, ModeIsMediaserverForAnyValueButZero)
{
    struct row {
        const char* stored;
        bool mediaserver;
    };
    for (const row& r : {row{"0", false}, row{"1", true}, row{"2", true}, row{"-1", true}, row{"", false}}) {
        SCOPED_TRACE(r.stored);
        {
            qel_configref config;
            config->set_string("/performance/", "perf_vj_or_mediaserver_mode", r.stored);
        }
        EXPECT_EQ(qel_setting_mediaserver_mode(), r.mediaserver);
    }
}
