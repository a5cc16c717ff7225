// Start-up's mixer for the benchmarks that run frames: the widget registry,
// the track manager with the shipped modes and the render output at a fixed
// render size, published as the program's globals from start on. The tracks
// must go before the clips and media a benchmark put on their layers, and
// those before the registry: call end_tracks, free them, then let the object
// go (declare it before them).
#pragma once
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_render.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <memory>
#include <wx/log.h>

class qel_bench_mixer {
public:
    qel_bench_mixer() = default;
    ~qel_bench_mixer()
    {
        end_tracks();
        if (g_widgetreg == widgets_.get())
            g_widgetreg = nullptr;
        widgets_.reset();
        qel_mixer_room_hooks() = qel_mixer_hooks();
        qel_frame_count = 0;
    }
    qel_bench_mixer(const qel_bench_mixer&) = delete;
    qel_bench_mixer& operator=(const qel_bench_mixer&) = delete;

    // Main thread, GL current; the track count and the other mixer settings
    // are read from the configuration now.
    void start(int width, int height)
    {
        wxLog::EnableLogging(false);  // "not built yet" lines would time the log
        qel_mixer_room_hooks() = qel_mixer_hooks();
        qel_mixer_room_hooks().render_size = [width, height](int& w, int& h) {
            w = width;
            h = height;
        };
        widgets_ = std::make_unique<qel_widgetreg>();
        g_widgetreg = widgets_.get();
        g_trackmanager = new qel_trackmanager(std::string(QEL_SOURCE_DIR) + "/data/layer-wipe-track/");
        g_render = new qel_render();
        qel_frame_count = 1;
    }
    // The render output, then the track manager with its tracks and layers.
    void end_tracks()
    {
        delete g_render;
        g_render = nullptr;
        delete g_trackmanager;
        g_trackmanager = nullptr;
    }

private:
    std::unique_ptr<qel_widgetreg> widgets_;
};
