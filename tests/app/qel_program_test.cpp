#include "app/qel_program.h"

#include "core/qel_globals.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widget_fixture.h"
#include "control/qel_control_globals.h"
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_mixer_globals.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget_globals.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <wx/init.h>
#include <wx/log.h>

namespace {
// A Flash media whose per-frame step always fails.
class failing_media : public qel_cached_media {
public:
    failing_media() { kind = qel_media_kind::flash; }
    int getKind() override { return kind; }
    bool open(const std::string& path) override
    {
        media_file = path;
        return true;
    }
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client*, int) override { frame = 0; }
    void tick() override { throw std::runtime_error("decoder gone"); }
};

std::optional<qel_frame_steps::figure> figure_of(const qel_program& program, const std::string& name)
{
    for (const auto& f : program.step_times().slowest(100))
        if (f.name == name)
            return f;
    return std::nullopt;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEL_REQUIRE_DISPLAY();
        static const bool toolkit = [] {
            new wxInitializer();
            delete wxLog::SetActiveTarget(new wxLogStderr());
            return true;
        }();
        (void)toolkit;
        gl = std::make_unique<qel_test_gl>(340, 200);
        qel_view_width = 340;
        qel_view_height = 200;
        old_flash = qel_mediamanager::set_media_kind(
            {qel_media_kind::flash, [] { return static_cast<qel_cached_media*>(new failing_media); }, nullptr});
    }
    void TearDown() override
    {
        program.reset();
        if (gl)
            qel_mediamanager::set_media_kind(old_flash);
        gl.reset();
        qel_view_width = 0;
        qel_view_height = 0;
    }
    std::unique_ptr<qel_test_gl> gl;
    std::unique_ptr<qel_program> program = std::make_unique<qel_program>();
    qel_media_kind_entry old_flash;
};
}

TEST_F(Program, AFailingFrameStepCostsOnlyThatStep)
{
    program->start();
    ASSERT_NE(g_mediamanager, nullptr);
    ASSERT_NE(g_widgetreg, nullptr);
    ASSERT_NE(g_mediamanager->open_media("broken.swf", false, false), nullptr);
    test_widget* counter = new test_widget();  // the registry owns it
    counter->make_top_level();

    program->run_frame_steps();
    program->run_frame_steps();

    EXPECT_EQ(counter->draws, 2) << "the widget pass ran in both frames";
    const auto media = figure_of(*program, "media");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->runs, 2);
    EXPECT_EQ(media->failures, 2);
    for (const char* step : {"GL tasks", "OSC", "IO devices", "log flush", "widgets"}) {
        const auto f = figure_of(*program, step);
        ASSERT_TRUE(f) << step;
        EXPECT_EQ(f->runs, 2) << step;
        EXPECT_EQ(f->failures, 0) << step;
    }
}

TEST_F(Program, ShutdownReleasesEverythingItMadeAndIsSafeToRepeat)
{
    // A fixture may start only the lower stages; shutdown releases what was
    // made, in its order, and clears every global view.
    program->start(qel_program::stage::widget_registry);
    EXPECT_NE(g_widgetreg, nullptr);
    EXPECT_EQ(g_trackmanager, nullptr);
    program->shut_down();
    program->shut_down();
    EXPECT_EQ(g_widgetreg, nullptr);
    EXPECT_EQ(g_mediamanager, nullptr);
    EXPECT_EQ(g_configstore, nullptr);
    EXPECT_EQ(g_memorypool, nullptr);

    auto second = std::make_unique<qel_program>();
    second->start();
    EXPECT_NE(g_programmablemap, nullptr);
    EXPECT_NE(g_iotuio, nullptr);
    second.reset();
    EXPECT_EQ(g_programmablemap, nullptr);
    EXPECT_EQ(g_iotuio, nullptr);
    EXPECT_EQ(g_set, nullptr);
}

TEST_F(Program, TheMixerReachesTheOscControllerOnlyWhileItExists)
{
    program->start();
    ASSERT_NE(g_osc, nullptr);
    std::vector<std::string> sent;
    g_osc->set_reply_sink([&](const std::string& packet) { sent.push_back(packet); });
    qel_configref()->set_bool("/osc/", "sendingreply", true);
    const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    hooks.send_osc_reply("reply");
    EXPECT_EQ(sent, std::vector<std::string>{"reply"});
    EXPECT_FALSE(hooks.remote_file_loads_allowed()) << "remote file loads start switched on";
    g_osc->allow_remote_file_loads(true);
    EXPECT_TRUE(hooks.remote_file_loads_allowed());

    program->shut_down();
    hooks.send_osc_reply("after shutdown");
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_FALSE(hooks.remote_file_loads_allowed());
}

TEST_F(Program, ASettingsSaveThatFailsAtShutdownIsReported)
{
    program->start(qel_program::stage::configuration);
    // The folder goes away under the running program and a file takes its
    // name, so the save can't write there.
    std::filesystem::remove_all("config");
    { std::ofstream("config") << "not a folder"; }
    qel_capture_log capture;
    wxLog* previous = wxLog::SetActiveTarget(&capture);
    program->shut_down();
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    std::filesystem::remove("config");
    bool reported = false;
    for (const std::string& line : capture.lines)
        reported = reported || line.rfind("The settings could not be saved: ", 0) == 0;
    EXPECT_TRUE(reported);
}
