// Clips on a fake clock: a GL context, a media manager (published as
// g_mediamanager) and a widget registry, made in start-up order; media of
// any size and kind that record what their clients tell them; and a clip
// whose effect passes are recorded instead of run.
#pragma once
#include "core/qel_globals.h"
#include "media/qel_media_globals.h"
#include "mixer/qel_clip.h"
#include "support/qel_test_media.h"
#include "widgets/qel_control_links.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <memory>
#include <string>
#include <vector>

// A media of set size and kind. A movie-like media answers isTimeBased and
// carries the decoder effects; `ready` stands for a decoder that delivers.
class fake_media : public test_media {
public:
    fake_media(int kind, unsigned width, unsigned height, unsigned frames, float ms_per_frame) : test_media(kind)
    {
        setDimensions(width, height, frames, ms_per_frame, false, false);
    }
    bool isClientReady(qel_media_client*) override { return ready; }
    bool isTimeBased() override { return time_based; }
    std::string getDisplayEffect() override { return display_effect; }
    std::string getSlowMotionEffect() override { return slow_effect; }
    int seekClient(qel_media_client*, int frame) override
    {
        seeks.push_back(frame);
        return 0;
    }
    void setClientSpeed(qel_media_client*, double speed) override { last_speed = speed; }

    bool ready = true;
    bool time_based = false;
    std::string display_effect = "sys_display";
    std::string slow_effect = "sys_slow";
    std::vector<int> seeks;
    double last_speed = 0.0;
};

// The effect passes a clip asks for, in order; each returns a texture name
// of its own (not a GL texture) unless `pass_texture` is set.
class watched_clip : public qel_clip {
public:
    struct pass {
        qel_cached_media* source;
        unsigned input;
        std::string name;
    };
    std::vector<pass> passes;
    std::vector<std::string> multi_source_effects;
    unsigned pass_texture = 0;

    std::vector<std::string> pass_names() const
    {
        std::vector<std::string> names;
        for (const pass& p : passes)
            names.push_back(p.name);
        return names;
    }

protected:
    unsigned apply_effect(qel_cached_media* source, unsigned input, const std::string& name) override
    {
        passes.push_back({source, input, name});
        return pass_texture ? pass_texture : 1000u + static_cast<unsigned>(passes.size());
    }
    // Every effect loads here: the registry's answer is tested on the driver.
    bool effect_can_load(const std::string&) override { return true; }
    bool effect_has_multiple_sources(const std::string& name) override
    {
        for (const std::string& n : multi_source_effects)
            if (n == name)
                return true;
        return false;
    }
};

class clip_test : public media_published_test {
protected:
    void SetUp() override
    {
        media_published_test::SetUp();
        if (IsSkipped())
            return;
        qel_frame_count = 0;
        g_widgetreg = new qel_widgetreg();
        qel_shift_query = [] { return false; };  // no keyboard here
    }
    void TearDown() override
    {
        clips.clear();
        media.clear();
        if (g_widgetreg) {
            delete g_widgetreg;
            g_widgetreg = nullptr;
        }
        qel_shift_query = nullptr;
        qel_frame_count = 0;
        media_published_test::TearDown();
    }

    watched_clip& make_clip()
    {
        clips.push_back(std::make_unique<watched_clip>());
        return *clips.back();
    }
    fake_media& make_media(int kind, unsigned w, unsigned h, unsigned frames, float ms_per_frame)
    {
        media.push_back(std::make_unique<fake_media>(kind, w, h, frames, ms_per_frame));
        return *media.back();
    }
    // A 100-frame picture folder at 40 ms per frame, 16 x 16 pixels.
    fake_media& folder() { return make_media(qel_media_kind::picture_folder, 16, 16, 100, 40.0f); }
    fake_media& movie()
    {
        fake_media& m = make_media(qel_media_kind::movie, 16, 16, 100, 40.0f);
        m.time_based = true;
        return m;
    }

    // One frame of the program: the clock moves, the frame counter counts,
    // the clip renders.
    void frame(qel_clip& clip, int ms = 40)
    {
        qel_clock_ms += ms;
        ++qel_frame_count;
        clip.render();
    }
    // The three renders in which a new clip does not move yet.
    void warm_up(qel_clip& clip)
    {
        for (int i = 0; i < 3; ++i)
            frame(clip);
    }
    static void set(qel_slider& s, float v) { s.set_value(v); }

    std::vector<std::unique_ptr<fake_media>> media;  // outlive the clips
    std::vector<std::unique_ptr<watched_clip>> clips;
};
