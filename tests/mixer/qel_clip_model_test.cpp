// The clip's model: a new clip, media taken and left, the large-media
// standstill, live input's KeyOut, layers and retiring, speed and the
// effect list.
#include "qel_clip_fixture.h"

#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_choice.h"

#include <gtest/gtest.h>

namespace {

// These tests drive one clip through its public calls and controls and read back what it kept,
// what it told its media and what it would render. The fixture supplies the clips and fake media,
// which record their users, clients and seeks. Cases that depend on a choice, such as the opening
// speed, run as rows of a table with their expected value beside them. Controls hold slider values
// from 0 to 1, so many checks compare a slider value with the real value it stands for.
class ClipModel : public clip_test {
protected:
    void TearDown() override
    {
        // The hook is global, and the retiring test leaves in it a lambda that refers to its own
        // local vector. That vector is gone by now, so the hook is emptied before the base class
        // tears down.
        qel_mixer_room_hooks().retire_clip = nullptr;
        clip_test::TearDown();
    }
};

// A preload clip keeps its speed whatever it is given.
class preload_like_clip : public watched_clip {
public:
    int get_type() override { return qel_type_preloadclip; }
};

}  // namespace

TEST_F(ClipModel, ANewClipLoopsTheWholeMediaAtNormalSpeed)
{
    watched_clip& c = make_clip();
    EXPECT_EQ(c.get_type(), 55);
    EXPECT_EQ(c.get_media(), nullptr);
    EXPECT_EQ(c.keyin().get_value(), 0.0f);
    EXPECT_EQ(c.keyout().get_value(), 1.0f);
    EXPECT_EQ(c.get_position(), 0.0);
    // Speed 1 is the slider at 0.6, the value the tables below expect of a clip that plays.
    EXPECT_FLOAT_EQ(c.get_speed(), 1.0f);
    EXPECT_FLOAT_EQ(c.mode().get_value(), 0.2f);
    EXPECT_EQ(c.get_mode_name(), "loop");
    EXPECT_EQ(c.mode().get_label(), "Mode:loop");
    EXPECT_EQ(c.get_effect_list(), std::vector<std::string>{"0-No-Effect"});
    EXPECT_EQ(c.get_audio_volume_setting(), 1.0);
    EXPECT_EQ(c.get_audio_channel(), 0);
    EXPECT_GT(c.cascading_fade().get_value(), 0.5f);
    EXPECT_EQ(c.get_label(), "Clip: '+' creates a Layer");
    // The remote side finds the controls by label.
    for (const char* label : {"KeyIn", "KeyOut", "Position", "Speed", "Mode", "Reset"})
        EXPECT_TRUE(c.find_child(label)) << label;
    // The label reads "Mode:loop" by now, yet both "Mode" and "mode" must find the control.
    EXPECT_EQ(c.find_child("mode").raw(), static_cast<qel_widget*>(&c.mode()));
}

TEST_F(ClipModel, TakingAndLeavingAMedia)
{
    watched_clip& c = make_clip();
    fake_media& m = folder();
    set(c.keyin(), 0.25f);
    // KeyIn is set first because taking the media is what moves Position to it: 0.25 becomes a
    // single seek to picture 25.
    c.set_media(&m);
    EXPECT_EQ(m.get_users().count(&c), 1u);
    EXPECT_EQ(m.get_clients().count(&c), 1u);
    // Playing starts at KeyIn, and the media is told where.
    EXPECT_FLOAT_EQ(c.position().get_value(), 0.25f);
    EXPECT_EQ(m.seeks, std::vector<int>{25});
    EXPECT_EQ(c.keyout().get_range(), (std::pair<double, double>(0.0, 99.0)));
    EXPECT_EQ(c.speed().get_range(), (std::pair<double, double>(-5.0, 5.0)));

    c.set_media(nullptr);
    EXPECT_EQ(c.get_media(), nullptr);
    EXPECT_EQ(m.get_users().count(&c), 0u);
    EXPECT_EQ(m.get_clients().count(&c), 0u);
}

TEST_F(ClipModel, OpeningAndDroppingAFileGoesThroughTheMediaManager)
{
    // The entry replaced here is kept and put back at the end, since the table of kinds outlives
    // this clip.
    const qel_media_kind_entry old = qel_mediamanager::set_media_kind(
        {qel_media_kind::still_picture, [] {
             return static_cast<qel_cached_media*>(new fake_media(qel_media_kind::still_picture, 4, 4, 1, 40.0f));
         },
         nullptr});
    watched_clip& c = make_clip();
    const std::string path = dir.path().string() + "/picture.png";
    qel_write_text_file(path, "picture");
    EXPECT_TRUE(c.drop_file(path));
    ASSERT_NE(c.get_media(), nullptr);
    // Asking the manager for the same path must give the same object, which shows that the clip
    // did not open a copy of its own.
    EXPECT_EQ(c.get_media(), manager->open_media(path));
    c.open_media("null");
    EXPECT_EQ(c.get_media(), nullptr);
    qel_mediamanager::set_media_kind(old);
}

TEST_F(ClipModel, LargeUncachedMediaStartStandingStill)
{
    struct row {
        int kind;
        unsigned width, height, frames;
        bool cache_complete;
        bool preload;
        float speed;
    };
    // The limit itself still plays: 160 x 160 x 300 is 7,680,000 pixels and keeps 0.6, while one
    // picture more makes 7,705,600 and gives 0.5, which is speed 0. The next two rows keep that
    // larger size and change one condition each, and the movie row is far larger still.
    const row rows[] = {
        {qel_media_kind::picture_folder, 160, 160, 300, false, false, 0.6f},  // 7,680,000 pixels
        {qel_media_kind::picture_folder, 160, 160, 301, false, false, 0.5f},
        {qel_media_kind::picture_folder, 160, 160, 301, true, false, 0.6f},
        {qel_media_kind::picture_folder, 160, 160, 301, false, true, 0.6f},
        {qel_media_kind::movie, 1920, 1080, 5000, false, false, 0.6f},
        // 2^32 pixels: counted without wrapping to 0.
        {qel_media_kind::picture_folder, 4096, 4096, 256, false, false, 0.5f},
    };
    for (const row& r : rows) {
        clips.push_back(r.preload ? std::make_unique<preload_like_clip>() : std::make_unique<watched_clip>());
        watched_clip& c = *clips.back();
        fake_media& m = make_media(r.kind, r.width, r.height, r.frames, 40.0f);
        // This has to come before set_media, because the speed is checked as soon as the clip has
        // the media.
        m.setCacheComplete(r.cache_complete);
        c.set_media(&m);
        EXPECT_FLOAT_EQ(c.speed().get_value(), r.speed)
            << r.width << "x" << r.height << "x" << r.frames << " kind " << r.kind;
    }
}

TEST_F(ClipModel, LiveInputStartsWithKeyOutZeroAfterOtherMedia)
{
    // Each call makes a new media, so live input can follow live input as a real change. The
    // written return type keeps the reference; a deduced one would copy the media.
    auto live = [this]() -> fake_media& { return make_media(qel_media_kind::live_input, 8, 8, 1, 40.0f); };
    watched_clip& c = make_clip();
    c.set_media(&movie());
    c.set_media(&live());
    EXPECT_EQ(c.keyout().get_value(), 0.0f);
    EXPECT_EQ(c.get_label(), "live capture media. doubleclick media to open settings");
    c.set_media(&live());
    // Coming from live input, the KeyOut of 0 goes back to 1 and is not set to 0 again.
    EXPECT_EQ(c.keyout().get_value(), 1.0f);

    set(c.keyout(), 0.0f);
    c.set_media(&movie());
    EXPECT_EQ(c.keyout().get_value(), 1.0f);
    // A KeyOut the user moved stays where it is.
    c.set_media(&live());
    set(c.keyout(), 0.4f);
    c.set_media(&movie());
    EXPECT_FLOAT_EQ(c.keyout().get_value(), 0.4f);
}

TEST_F(ClipModel, TheLastLayerLeavingRetiresTheClipUnlessShiftIsHeld)
{
    std::vector<qel_clip*> retired;
    qel_mixer_room_hooks().retire_clip = [&retired](qel_clip* c) { retired.push_back(c); };
    bool shift = false;
    // The query captures by reference, so later changes to shift take effect without installing it
    // again.
    qel_shift_query = [&shift] { return shift; };

    // Stand-ins for layers: the clip only keeps and counts them here.
    alignas(std::max_align_t) char places[2][1] = {};
    qel_layer* a = reinterpret_cast<qel_layer*>(places[0]);
    qel_layer* b = reinterpret_cast<qel_layer*>(places[1]);

    watched_clip& c = make_clip();
    c.set_layer(a, true);
    c.set_layer(b, true);
    c.set_layer(a, false);
    // Layer b is still there, so a leaving is not the last one.
    EXPECT_TRUE(retired.empty());
    shift = true;
    c.set_layer(b, false);
    EXPECT_TRUE(retired.empty());
    EXPECT_TRUE(c.layers().empty());

    shift = false;
    // Retiring happens as a layer leaves, so the clip needs a layer again before it can lose its
    // last one without Shift.
    c.set_layer(a, true);
    c.set_layer(a, false);
    EXPECT_EQ(retired, std::vector<qel_clip*>{&c});
}

TEST_F(ClipModel, SpeedIsTenTimesTheSliderLessFive)
{
    watched_clip& c = make_clip();
    struct row {
        float speed, slider;
    };
    // The slider is (speed + 5) / 10: speed -1 gives 0.4, and 10 x 0.4 - 5 gives -1 back. The rows
    // include both ends and the standstill at 0.5.
    for (row r : {row{1.0f, 0.6f}, row{-5.0f, 0.0f}, row{5.0f, 1.0f}, row{0.0f, 0.5f}, row{-1.0f, 0.4f}}) {
        c.set_speed(r.speed);
        EXPECT_FLOAT_EQ(c.speed().get_value(), r.slider) << r.speed;
        EXPECT_NEAR(c.get_speed(), r.speed, 1e-6) << r.speed;
    }
}

TEST_F(ClipModel, TheEffectListNeverLosesItsFirstSlot)
{
    watched_clip& c = make_clip();
    c.set_effect_list({"a", "b"});
    // A list that is not empty replaces the first slot too; "0-No-Effect" is not put in front of
    // it.
    EXPECT_EQ(c.get_effect_list(), (std::vector<std::string>{"a", "b"}));
    c.set_effect_list({});
    EXPECT_EQ(c.get_effect_list(), std::vector<std::string>{"0-No-Effect"});

    // And rendering an emptied list runs the display pass only.
    c.set_media(&folder());
    ++qel_frame_count;
    c.render();
    // The "0-No-Effect" slot adds no pass of its own.
    EXPECT_EQ(c.pass_names(), std::vector<std::string>{"sys_display"});
}

TEST_F(ClipModel, ClearGivesBackAnEmptyClip)
{
    {
        // Written before the clip is made, because a new clip already shows the setting: its fade
        // is 0 here, but above 0.5 in the first test.
        qel_configref config;
        config->set_bool("/audiomanager/clips/", "use_cascading_fade", false);
    }
    watched_clip& c = make_clip();
    EXPECT_EQ(c.cascading_fade().get_value(), 0.0f);
    fake_media& m = folder();
    c.set_media(&m);
    c.set_effect_list({"x"});
    c.set_audio_channel(3);
    c.set_audio_volume_setting(0.3);
    set(c.keyin(), 0.4f);
    // Each value set above differs from a new clip's, so the checks below fail if clear leaves one
    // of them behind.
    c.clear();
    EXPECT_EQ(c.get_media(), nullptr);
    // The media must forget the clip as well, not just the clip its media.
    EXPECT_EQ(m.get_clients().count(&c), 0u);
    EXPECT_EQ(c.keyin().get_value(), 0.0f);
    EXPECT_EQ(c.get_effect_list(), std::vector<std::string>{"0-No-Effect"});
    EXPECT_EQ(c.get_audio_channel(), 0);
    EXPECT_EQ(c.get_audio_volume_setting(), 1.0);
    EXPECT_EQ(c.get_render_count(), 0);
}
