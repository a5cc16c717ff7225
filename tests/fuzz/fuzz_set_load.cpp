// Set files as a user, a show archive or another machine hands them over:
// any bytes either load or are refused with the set as it was, and what
// loads gives every patch its place as its number, the tracks values that
// are numbers, and a set that saves and loads again.
#include "fuzz_scratch.h"

#include "core/qel_globals.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_set.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "set load: %s\n", what);
        std::abort();
    }
}

// Once per run: the settings, the widget registry, two tracks and the set.
qel_set& the_set()
{
    static qel_set* set = [] {
        qel_configstore& settings = qel_fuzz::quiet_settings();
        qel_route::set_message_sink([](const std::string&) {});
        settings.set_int("/windows/misc/", "track_count", 2);
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 64;
            h = 64;
        };
        g_widgetreg = new qel_widgetreg();
        g_trackmanager = new qel_trackmanager(QEL_SOURCE_DIR "/data/layer-wipe-track/");
        return new qel_set(0);
    }();
    return *set;
}

void check_numbers(qel_set& set)
{
    for (int i = 0; i < set.patch_count(); ++i)
        check(set.get_patch(i) && set.get_patch(i)->get_number() == i, "a patch whose number is not its place");
    for (int t = 0; t < g_trackmanager->get_track_count(); ++t)
        check(std::isfinite(g_trackmanager->get_track(t)->get_value()), "a track's value is no number");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_set& set = the_set();
    // One patch already there: a refused file must leave it alone.
    set.clear();
    set.add_patch(std::make_unique<qel_patch>());
    qel_patch* kept = set.get_patch(0).raw();
    qel_clock_ms = qel_clock_ms + 40;
    const std::string path = qel_fuzz::write_input("input.qes", data, size);
    if (!set.load(path)) {
        check(set.patch_count() == 1 && set.get_patch(0).raw() == kept, "a refused file changed the set");
        return 0;
    }
    check(set.get_patch(0).raw() == kept, "loading appends behind the patches there");
    check_numbers(set);
    // What loaded saves, and the saved file loads again with as many patches.
    const int count = set.patch_count();
    const std::string again = qel_fuzz::scratch_folder() + "/again.qes";
    check(set.save(again), "a loaded set cannot be saved");
    set.clear();
    check(set.load(again), "a saved set does not load");
    check(set.patch_count() == count, "the saved set has another number of patches");
    check_numbers(set);
    return 0;
}
