// Preload files as a user, a show archive or another machine hands them
// over: any bytes either load or are refused with the bank as it was; what
// loads leaves every place's settings layer holding its own clip and the
// placements within their lists, and the bank saves and loads again.
#include "fuzz_scratch.h"

#include "core/qel_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_preloadbank.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <cstdio>
#include <cstdlib>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "preload load: %s\n", what);
        std::abort();
    }
}

// Once per run: the settings, the widget registry, two tracks and a bank
// of 2 x 3 places.
qel_preloadbank& the_bank()
{
    static qel_preloadbank* bank = [] {
        qel_configstore& settings = qel_fuzz::quiet_settings();
        qel_route::set_message_sink([](const std::string&) {});
        settings.set_int("/windows/misc/", "track_count", 2);
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 64;
            h = 64;
        };
        g_widgetreg = new qel_widgetreg();
        g_trackmanager = new qel_trackmanager(QEL_SOURCE_DIR "/data/layer-wipe-track/");
        auto* b = new qel_preloadbank();
        b->build_places(2, 3);
        return b;
    }();
    return *bank;
}

void check_places(qel_preloadbank& bank)
{
    const int tracks = static_cast<int>(qel_preloadclip::track_entries().size());
    const int layers = static_cast<int>(qel_preloadclip::layer_entries().size());
    for (size_t i = 0; i < bank.place_count(); ++i) {
        qel_preloadclip* c = bank.clip(static_cast<int>(i));
        check(c->template_layer().get_clip().raw() == c, "a settings layer holds another clip");
        const int t = c->track_placement().get_selection(), l = c->layer_placement().get_selection();
        check(t >= 0 && t < tracks && l >= 0 && l < layers, "a placement outside its list");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_preloadbank& bank = the_bank();
    qel_clock_ms = qel_clock_ms + 40;
    const std::string before = bank.loaded_path();
    const std::string path = qel_fuzz::write_input("input.qelpreload", data, size);
    if (!bank.load_preload(path)) {
        check(bank.loaded_path() == before, "a refused file became the loaded path");
        check_places(bank);
        return 0;
    }
    check(bank.loaded_path() == path, "a loaded file is not the loaded path");
    check_places(bank);
    const std::string again = qel_fuzz::scratch_folder() + "/again.qelpreload";
    check(bank.save_preload(again), "a loaded bank cannot be saved");
    check(bank.load_preload(again), "a saved bank does not load");
    check_places(bank);
    return 0;
}
