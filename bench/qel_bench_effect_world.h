// What a benchmark of effect passes needs beyond the media world: the widget
// registry and the effect registry over the shipped packs, as start-up makes
// them, and a clip-like owner for the passes' parameters.
#pragma once
#include "qel_bench_world.h"

#include "media/qel_media_client.h"
#include "mixer/qel_effect_owner.h"
#include "mixer/qel_effectregistry.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"

#include <filesystem>
#include <memory>

class qel_bench_clip_owner : public qel_widget, public qel_media_client, public qel_effect_owner {
public:
    int get_type() override { return qel_type_clip; }
    float effect_frame() const override { return 0.0f; }
};

struct qel_bench_effect_world : qel_bench_world {
    std::unique_ptr<qel_widgetreg> widgets;
    std::unique_ptr<qel_effectregistry> registry;
    std::unique_ptr<qel_bench_clip_owner> owner;

    qel_bench_effect_world()
    {
        widgets = std::make_unique<qel_widgetreg>();
        g_widgetreg = widgets.get();
        const auto shipped = std::filesystem::path(QEL_PROGRAM_PATH).parent_path() / "effects";
        std::filesystem::copy(shipped, dir.path() / "effects");
        registry = std::make_unique<qel_effectregistry>((dir.path() / "effects").string());
        owner = std::make_unique<qel_bench_clip_owner>();
    }
    ~qel_bench_effect_world()
    {
        registry->release_owner(owner.get());
        registry.reset();
        owner.reset();
        widgets.reset();
        g_widgetreg = nullptr;
    }
};
