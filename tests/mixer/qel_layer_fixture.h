// Layers as the program holds them: a widget registry, the track manager
// (whose layer modes the first layer copies), tracks owning their layers and
// clips showing test media, in a fresh working folder with its own settings
// and a program clock the test moves. The render size comes from the test.
#pragma once
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "support/qel_test_fs.h"
#include "support/qel_test_media.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"
#include "support/qel_test_toolkit.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <wx/log.h>

// A clip of any type (55 clip, 14 preload clip) with a settable texture and
// live flag.
class test_clip : public qel_clip {
public:
    explicit test_clip(int type = qel_type_clip) : type_(type) {}
    int get_type() override { return type_; }
    bool preload_is_live() const override { return live; }
    void set_output_texture(unsigned texture) { output_texture_ = texture; }
    bool live = false;

private:
    int type_;
};

// A route from `from` to `to` that computes `formula` (the route already
// between them takes the formula).
inline void connect_with_formula(qel_widget& from, qel_widget& to, const std::string& formula)
{
    from.connect_to(qel_ptr<qel_widget>(&to));
    from.outgoing_route_to(&to)->set_expression(formula);
}

class layer_test : public ::testing::Test {
protected:
    // What reached the OSC controller's preview replies.
    struct preview_request {
        const void* owner = nullptr;
        std::string text;
        double u = 0.0, v = 0.0;
        int quality = 0;
    };
    std::vector<preview_request> preview_requests;

    // Preset lines of the scale-mode choice; the last has three numbers only.
    static constexpr const char* presets =
        "0,0,1024,768/XGA 1\n1024,0,1024,768/XGA 2\n2048,0,1024,768/XGA 3\n0,0,640/three";
    static constexpr int first_preset = 4;

    void SetUp() override
    {
        static const bool toolkit = [] {
            qel_keep_toolkit_started();
            return true;
        }();
        (void)toolkit;
        cwd = std::make_unique<qel_chdir_scope>(dir.path());
        config = std::make_unique<qel_configref>();
        // Every test sets the presets before any layer exists: the first
        // layer of the process reads them once.
        settings().set_string("/windows/misc/", "layer_default_layerpos", presets);
        set_clock(1000);
        qel_mixer_room_hooks() = qel_mixer_hooks();
        qel_mixer_room_hooks().render_size = [this](int& w, int& h) {
            w = render_w;
            h = render_h;
        };
        g_widgetreg = new qel_widgetreg();
        g_trackmanager = new qel_trackmanager(shipped_mode_folder());
        qel_mixer_room_hooks().send_preview = [this](qel_previewable* owner, const std::string& text, double u,
                                                     double v, int quality) {
            preview_requests.push_back({owner, text, u, v, quality});
        };
    }
    void TearDown() override
    {
        tracks.clear();
        clips.clear();
        media.clear();
        delete g_trackmanager;
        g_trackmanager = nullptr;
        delete g_widgetreg;
        g_widgetreg = nullptr;
        qel_mixer_room_hooks() = qel_mixer_hooks();
        set_clock(0);
        config.reset();
        cwd.reset();
    }

    qel_configstore& settings() { return **config; }
    // The mode tables the program ships.
    static std::string shipped_mode_folder() { return std::string(QEL_SOURCE_DIR) + "/data/layer-wipe-track/"; }
    static void set_clock(int ms)
    {
        qel_clock_ms = ms;
        qel_clock_ms_f = ms;
    }

    test_media* new_media(int w, int h)
    {
        media.push_back(std::make_unique<test_media>(qel_media_kind::still_picture));
        media.back()->setDimensions(static_cast<unsigned>(w), static_cast<unsigned>(h), 1, 40.0f, false, false);
        return media.back().get();
    }
    test_clip* new_clip(qel_cached_media* m, int type = qel_type_clip)
    {
        clips.push_back(std::make_unique<test_clip>(type));
        clips.back()->set_media(m);
        return clips.back().get();
    }
    qel_track* new_track()
    {
        tracks.push_back(std::make_unique<qel_track>());
        return tracks.back().get();
    }
    // A layer showing the clip in a slot of the track, as the track places
    // one.
    qel_layer* place(qel_track* track, int slot, qel_clip* clip)
    {
        auto* layer = new qel_layer();
        track->put_layer(slot, layer);
        layer->set_track(track);
        layer->set_clip(clip);
        layer->set_position_in_stack(slot);
        return layer;
    }

    int render_w = 320;
    int render_h = 240;
    qel_temp_dir dir;
    std::unique_ptr<qel_chdir_scope> cwd;
    std::unique_ptr<qel_configref> config;
    // Declared in this order so that tracks (and their layers) go before the
    // clips and media they show.
    std::vector<std::unique_ptr<test_media>> media;
    std::vector<std::unique_ptr<test_clip>> clips;
    std::vector<std::unique_ptr<qel_track>> tracks;
};
