/*
 * Runs the program object in a test process and checks it through the globals it publishes. The
 * fixture creates a GL context first, swaps the Flash media kind for one whose step throws, and
 * leaves it to each test to start the program as far as it needs. Tests then run frames by hand,
 * queue OSC messages, resolve addresses or shut the program down, and compare what the globals,
 * step figures and pixels show. Globals, view size and media kinds belong to the whole process, so
 * teardown destroys the program first, then restores the media kind, and drops the context after
 * that.
 */
#include "app/qel_program.h"

#include "core/qel_globals.h"
#include "media/qel_cached_media.h"
#include "media/qel_media_globals.h"
#include "media/qel_compressthread.h"
#include "media/qel_mediamanager.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_gl.h"
#include "support/qel_test_holder.h"
#include "support/qel_test_log.h"
#include "widgets/qel_widget_fixture.h"
#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_osc.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_staging_folder.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_render.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "mixer/qel_clip.h"
#include "widgets/qel_address_resolver.h"
#include "show/qel_editor.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget_globals.h"
#include "support/qel_test_osc_wire.h"
#include "support/qel_test_toolkit.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <tinyxml.h>
#include <wx/log.h>

namespace {
// A Flash media whose per-frame step always fails.
class failing_media : public qel_cached_media {
public:
    failing_media() { kind = qel_media_kind::flash; }
    int getKind() override { return kind; }
    bool open(const std::string& path) override
    {
        // Accepts any path without touching the disk, so "broken.swf" opens with no such file and
        // the failure comes only from tick(), inside a running frame.
        media_file = path;
        return true;
    }
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client*, int) override { frame = 0; }
    void tick() override { throw std::runtime_error("decoder gone"); }
};

// Looks a step up by name among the hundred slowest, a limit far above the handful of steps
// checked here, so that quick steps are found too. Empty when no step of that name was recorded;
// callers assert on that before they dereference it.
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
        // A static initialiser runs once per process, however many tests use the fixture.
        // SetActiveTarget hands back the former log target, which the caller then owns, hence the
        // delete.
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            delete wxLog::SetActiveTarget(new wxLogStderr());
            return true;
        }();
        (void)toolkit;
        gl = std::make_unique<qel_test_gl>(340, 200);
        qel_view_width = 340;
        qel_view_height = 200;
        // Has to come before a test opens media. The call returns the entry it replaced, which
        // TearDown puts back.
        old_flash = qel_mediamanager::set_media_kind(
            {qel_media_kind::flash, [] { return static_cast<qel_cached_media*>(new failing_media); }, nullptr});
    }
    void TearDown() override
    {
        // The program goes while the GL context it drew with still exists.
        program.reset();
        // Without a context SetUp left early and old_flash was never filled; installing that entry
        // would overwrite the real Flash kind.
        if (gl)
            qel_mediamanager::set_media_kind(old_flash);
        gl.reset();
        qel_view_width = 0;
        qel_view_height = 0;
    }
    std::unique_ptr<qel_test_gl> gl;
    // Built with the fixture but started by each test. Declared after gl, so member destruction,
    // which runs in reverse, also takes the program before the context.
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
    // A step that throws counts both as a run and as a failure, and it is tried again in the next
    // frame: two frames give 2 and 2.
    EXPECT_EQ(media->runs, 2);
    EXPECT_EQ(media->failures, 2);
    for (const char* step : {"GL tasks", "OSC", "IO devices", "log flush", "widgets"}) {
        const auto f = figure_of(*program, step);
        ASSERT_TRUE(f) << step;
        EXPECT_EQ(f->runs, 2) << step;
        EXPECT_EQ(f->failures, 0) << step;
    }
}

// A message that arrived before a frame is in the picture that frame puts
// on screen: the OSC dispatch runs before the widget pass renders, and the
// frame is shown (swap and output window) after it, in the same frame.
TEST_F(Program, AMessageQueuedBeforeAFrameIsInThePictureThatFrameShows)
{
    program->start();
    ASSERT_NE(g_osc, nullptr);
    {
        qel_configref config;
        config->set_bool("/osc/rs232/", "receive_osc_rs232", true);  // dispatch without a socket
    }
    const qel_ptr<qel_widget> opacity = g_address_resolver->resolve("/qel/render/opacity");
    ASSERT_TRUE(opacity);
    // A widget drawn last in the widget pass paints a corner of the frame in
    // the grey of the render output's opacity, as the frame has it.
    test_widget* painter = new test_widget();  // the registry owns it
    painter->make_top_level();
    std::vector<std::string> order;
    painter->on_draw = [&] {
        order.push_back("draw");
        // Read while drawing, not when the message is queued, so the grey shows whether the
        // dispatch had already run in this frame.
        const float v = opacity->get_value();
        // glClear obeys the scissor box, so only the 8 by 8 corner is painted. The test is
        // switched off again so that later clears cover the whole frame.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 8, 8);
        glClearColor(v, v, v, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };

    const uint32_t loopback = 0x7f000001;
    // Each value differs from the one before, so a picture one frame late is caught: at 0.5 it
    // would still read 255 instead of about 128.
    for (const float value : {0.0f, 1.0f, 0.5f}) {
        const std::string message = qel_osc_message("/qel/render/opacity", {qel_osc_float(value)});
        EXPECT_TRUE(g_osc->enqueue_packet(message.data(), message.size(), loopback, 9000));
        order.clear();
        int shown = -1;
        // The callback is the frame's show step. Pixel 2,2 lies inside the painted corner, since
        // glReadPixels and glScissor both count from the lower left.
        program->run_frame_steps([&] {
            order.push_back("show");
            uint8_t corner[4] = {0, 0, 0, 0};
            glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
            shown = corner[0];
        });
        EXPECT_EQ(order, (std::vector<std::string>{"draw", "show"})) << "opacity " << value;
        // The tolerance covers rounding to eight bits: 0.5 * 255 is 127.5, which a colour byte can
        // hold only as 127 or 128.
        EXPECT_NEAR(shown, value * 255, 2) << "opacity " << value << " is on screen in the frame it arrived before";
    }
    const auto show = figure_of(*program, "show");
    ASSERT_TRUE(show);
    EXPECT_EQ(show->runs, 3);
    EXPECT_EQ(show->failures, 0);
}

TEST_F(Program, ShutdownReleasesEverythingItMadeAndIsSafeToRepeat)
{
    // A fixture may start only the lower stages; shutdown releases what was
    // made, in its order, and clears every global view.
    program->start(qel_program::stage::widget_registry);
    EXPECT_NE(g_widgetreg, nullptr);
    // The track manager belongs to a later stage; its absence proves that the start stopped where
    // it was told to.
    EXPECT_EQ(g_trackmanager, nullptr);
    program->shut_down();
    program->shut_down();
    EXPECT_EQ(g_widgetreg, nullptr);
    EXPECT_EQ(g_mediamanager, nullptr);
    EXPECT_EQ(g_configstore, nullptr);
    EXPECT_EQ(g_memorypool, nullptr);

    // A full start in the same process after a shutdown: the cleared globals must be usable again.
    // This one is never shut down by hand, so the reset below shows that the destructor does the
    // same release.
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
    // The sink receives the replies in the test, where they can be counted.
    g_osc->set_reply_sink([&](const std::string& packet) { sent.push_back(packet); });
    qel_configref()->set_bool("/osc/", "sendingreply", true);
    // Fetched once and used again after the shutdown, so the hooks themselves must outlive the
    // controller they reach.
    const qel_mixer_hooks& hooks = qel_mixer_room_hooks();
    hooks.send_osc_reply("reply");
    EXPECT_EQ(sent, std::vector<std::string>{"reply"});
    EXPECT_FALSE(hooks.remote_file_loads_allowed()) << "remote file loads start switched on";
    g_osc->allow_remote_file_loads(true);
    EXPECT_TRUE(hooks.remote_file_loads_allowed());

    program->shut_down();
    // With the controller gone the hook drops the reply, so the count stays at 1, and the file
    // load question falls back to no although it was allowed a moment ago.
    hooks.send_osc_reply("after shutdown");
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_FALSE(hooks.remote_file_loads_allowed());
}

// The cache writer sends its replies through the OSC controller from its
// own thread: at shutdown it has stopped before the controller goes. The
// controller's reply sink goes with it, and tells when that happens.
TEST_F(Program, TheCacheWriterStopsBeforeTheOscControllerGoes)
{
    program->start();
    ASSERT_NE(g_osc, nullptr);
    ASSERT_NE(g_mediamanager, nullptr);
    ASSERT_NE(g_mediamanager->compress_thread(), nullptr);
    // The writer has to be running beforehand, or finding it stopped later would prove nothing.
    ASSERT_TRUE(g_mediamanager->compress_thread()->running());
    struct on_release {
        std::function<void()> call;
        ~on_release() { call(); }
    };
    // Three outcomes: empty means the sink was never released, otherwise it holds whether the
    // writer ran at that moment.
    std::optional<bool> writer_running;
    auto witness = std::make_shared<on_release>();
    // Runs from the witness's destructor in the middle of the shutdown, when the media manager may
    // already be gone. Each pointer is therefore tested first, and a missing one counts as a
    // stopped writer.
    witness->call = [&] {
        writer_running = g_mediamanager && g_mediamanager->compress_thread() &&
                         g_mediamanager->compress_thread()->running();
    };
    g_osc->set_reply_sink([witness](const std::string&) {});
    // Leaves the sink's copy as the last reference, so the destructor fires when the controller
    // lets go of its sink. If the test kept its own, that would happen only at the end of the
    // test, after the check.
    witness.reset();
    program->shut_down();
    ASSERT_TRUE(writer_running.has_value()) << "the controller's reply sink was never released";
    EXPECT_FALSE(*writer_running) << "the cache writer still ran while the OSC controller was deleted";
}

TEST_F(Program, ASettingsSaveThatFailsAtShutdownIsReported)
{
    program->start(qel_program::stage::configuration);
    // Reports stop after ten a run; the settings folder (and its counters)
    // may hold earlier tests' reports when the tests share one process.
    qel_reset_error_counters();
    // The folder goes away under the running program and a file takes its
    // name, so the save can't write there.
    std::filesystem::remove_all("config");
    { std::ofstream("config") << "not a folder"; }
    qel_capture_log capture;
    wxLog* previous = wxLog::SetActiveTarget(&capture);
    program->shut_down();
    // Flushed while the capture is still the active target, so that pending messages land in it.
    // The capture is a local object, so the former target must be back before it goes out of
    // scope.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    // Frees the name again, so that a later test can have a settings folder there.
    std::filesystem::remove("config");
    bool reported = false;
    for (const std::string& line : capture.lines)
        reported = reported || line.rfind("The settings could not be saved: ", 0) == 0;
    EXPECT_TRUE(reported);
}

// The staging folders a killed run left in the temporary folder go when the
// program next starts; one a running program works in stays.
TEST_F(Program, AStartRemovesTheStagingFoldersOfAKilledRunOnly)
{
    qel_temp_dir tmp;
    const char* before = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer getenv returned. After that, before serves
    // only to tell an unset variable from an empty one.
    const std::string kept = before ? before : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // The folder object is never deleted, so no destructor removes the directory when the holder
    // is killed.
    qel_test_holder killed([] { return (new qel_staging_folder("qel_effects_"))->path(); });
    qel_test_holder running([] { return (new qel_staging_folder("qel_show."))->path(); });
    killed.kill();
    // Makes sure the kill left the directory behind; otherwise its absence after the start would
    // say nothing.
    ASSERT_TRUE(std::filesystem::is_directory(killed.answer()));
    program->start(qel_program::stage::memory_pool);
    EXPECT_FALSE(std::filesystem::exists(killed.answer()));
    EXPECT_TRUE(std::filesystem::is_directory(running.answer()));
    if (before)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(Program, AddressesReachTracksAndLayersAndTrackChangesRaiseThePatchFlag)
{
    program->start();
    ASSERT_NE(g_trackmanager, nullptr);
    ASSERT_NE(g_osc, nullptr);
    // Addresses count from 1 and the managers' indexes from 0: with two tracks, "/qel/track/2" is
    // get_track(1) and "/qel/track/3" resolves to null.
    ASSERT_EQ(g_trackmanager->get_track_count(), 2);
    qel_address_resolver& resolver = *g_address_resolver;
    qel_track* second = g_trackmanager->get_track(1).raw();
    EXPECT_EQ(resolver.resolve("/qel/track/2").raw(), static_cast<qel_widget*>(second));
    EXPECT_EQ(resolver.resolve("/qel/track/active").raw(),
              static_cast<qel_widget*>(g_trackmanager->get_track(0).raw()));
    EXPECT_TRUE(resolver.resolve("/qel/track/3").is_null());
    EXPECT_EQ(resolver.resolve("/qel/track/2/fader").raw(), static_cast<qel_widget*>(&second->fader()));
    EXPECT_TRUE(resolver.resolve("/qel/track/2/layer/3").is_null());

    EXPECT_FALSE(g_osc->is_patch_changed());
    // Track index 1 and layer index 2, which is "/qel/track/2/layer/3", the address that was null
    // just above.
    const qel_ptr<qel_layer> layer = g_trackmanager->add_layer(nullptr, 1, 2);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(g_osc->is_patch_changed());
    EXPECT_EQ(resolver.resolve("/qel/track/2/layer/3").raw(), static_cast<qel_widget*>(layer.raw()));
    // Adding the layer also made it and its track active: "active" meant the first track before.
    EXPECT_EQ(resolver.resolve("/qel/track/active/layer/active").raw(), static_cast<qel_widget*>(layer.raw()));
    const qel_ptr<qel_widget> opacity = resolver.resolve("/qel/track/2/layer/3/" + layer->opacity.get_label());
    EXPECT_EQ(opacity.raw(), static_cast<qel_widget*>(&layer->opacity));
    EXPECT_EQ(resolver.address_of(opacity), "/qel/track/2/layer/3/" + layer->opacity.get_label());
    // A fixture address places a layer where there is none.
    const qel_ptr<qel_widget> placed = resolver.resolve("/qel/fixture/2/opacity");
    ASSERT_TRUE(placed);
    // Resolving has a side effect here: fixture 2 became the second layer, index 1, of the first
    // track.
    EXPECT_TRUE(g_trackmanager->get_track(0)->get_layer(1));
}

TEST_F(Program, RenderEffectParameterAddressesReachTheFinalEffectsControls)
{
    program->start();
    ASSERT_NE(g_render, nullptr);
    qel_address_resolver& resolver = *g_address_resolver;
    EXPECT_TRUE(resolver.resolve("/qel/render/effect/1/param/1").is_null()) << "no final effect yet";

    // The shipped packs; "Tint" has one control, its colour.
    qel_effectregistry shipped((std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects").string());
    // The resolver's target takes its effects from the global registry, so the local one stands in
    // for it and the started one is kept to be put back.
    qel_effectregistry* const started = g_effectregistry;
    g_effectregistry = &shipped;
    TiXmlElement element("RenderOutput");
    auto* effect = new TiXmlElement("FinalFX");
    effect->SetAttribute("name", "Tint");
    // The parent element takes ownership of the linked child, so effect is not deleted here.
    element.LinkEndChild(effect);
    g_render->load_xml(&element, 1);
    ASSERT_EQ(g_render->get_final_effect(), "Tint");

    const qel_ptr<qel_widget> first = g_render->get_effect_parameter(0);
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(resolver.resolve("/qel/render/effect/1/param/1").raw(), first.raw());
    EXPECT_EQ(resolver.resolve("/qel/render/effect/Tint/param/1").raw(), first.raw()) << "any effect part";
    // "Tint" has a single parameter, number 1. Number 2 is past the end, 0 lies before the first
    // and "x" is no number; each resolves to null.
    EXPECT_TRUE(resolver.resolve("/qel/render/effect/1/param/2").is_null());
    EXPECT_TRUE(resolver.resolve("/qel/render/effect/1/param/0").is_null());
    EXPECT_TRUE(resolver.resolve("/qel/render/effect/1/param/x").is_null());
    // Must happen while shipped is alive: it is a local object, and the render output outlives it
    // with effects taken from it.
    shipped.release_owner(g_render);
    g_effectregistry = started;
}

TEST_F(Program, AddressesBelowALayerReachItsClipAndTheClipsEffects)
{
    program->start();
    ASSERT_NE(g_trackmanager, nullptr);
    ASSERT_NE(g_editor, nullptr);
    qel_address_resolver& resolver = *g_address_resolver;
    qel_clip* clip = g_editor->new_clip_for_media(nullptr).raw();
    ASSERT_NE(clip, nullptr);
    const qel_ptr<qel_layer> layer = g_trackmanager->add_layer(clip, 0, 0);
    ASSERT_TRUE(layer);
    // Two effects: the third slot has none.
    clip->set_effect_list({"Brightness", "Tint"});
    const std::string base = "/qel/track/1/layer/1/";
    struct address_case {
        std::string address;
        qel_widget* widget;
    };
    // Numbers in the address are one above the index: "effect/2" is get_control(1), and
    // "effect/1/param/1" is get_effect_parameter(0, 0). A null widget means the address must
    // resolve to nothing. The two spellings of opacity show that letter case does not matter.
    const address_case cases[] = {
        {base + "clip", clip},
        {base + "clip/KEYIN", &clip->keyin()},
        {base + "clip/speed", &clip->speed()},
        {base + "clip/effect/2", clip->get_control(1).raw()},
        {base + "clip/effect/5", nullptr},
        {base + "clip/effect/1/param/1", clip->get_effect_parameter(0, 0).raw()},
        {base + "clip/effect/3/param/1", nullptr},
        {base + "AspectRatio", layer.raw()},
        {base + "OPACITY", &layer->opacity},
        {base + "opacity", &layer->opacity},
    };
    for (const address_case& k : cases)
        EXPECT_EQ(resolver.resolve(k.address).raw(), k.widget) << k.address;
}

TEST_F(Program, MidiTimeCodeReachesThePlaylistAndTheKeyboardSeesKioskMode)
{
    program->start();
    ASSERT_NE(g_iomidi, nullptr);
    ASSERT_NE(g_editor, nullptr);
    // 01:02:03:04 at 25 frames per second, as packed by a sequencer.
    g_iomidi->handle_packed_timecode(0x04u << 8, 0x03u << 8, 0x02u << 8, (0x01u << 8) | (1u << 25));
    // Each argument carries its field one byte up, in the order frames, seconds, minutes, hours,
    // so 4, 3, 2, 1 read backwards as 01:02:03:04. Bit 25 shares the hours word and must not leak
    // into the hour.
    EXPECT_EQ(g_editor->playlist()->external_timecode(), "01:02:03:04");

    // The hook itself is tested before it is called: it must have been installed by the start.
    ASSERT_TRUE(qel_iokeyboard::kiosk_mode);
    EXPECT_FALSE(qel_iokeyboard::kiosk_mode());
    g_editor->set_kiosk_mode(true);
    EXPECT_TRUE(qel_iokeyboard::kiosk_mode());
    g_editor->set_kiosk_mode(false);
}
