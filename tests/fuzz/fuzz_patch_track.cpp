// A track's clips and layers from a patch, as another machine's patch blob
// or a shared set file brings them: any text either parses or is refused,
// and what parses loads onto the active track without a slot outside the
// eight, a number converted beyond its type, or a clip left without a
// layer. Both ways a received patch may come: with and without its media.
#include "core/qel_configstore.h"
#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <tinyxml.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "patch track: %s\n", what);
        std::abort();
    }
}

// The clips the editor would hand out, kept until the input is done.
std::vector<std::unique_ptr<qel_clip>>& clips()
{
    static std::vector<std::unique_ptr<qel_clip>> made;
    return made;
}

// A working folder of our own (the settings file lands in ./config/),
// entered once: by LLVMFuzzerInitialize under libFuzzer, else by the first
// input (the replay of the stored inputs names them by absolute paths).
void enter_own_folder()
{
    static const bool entered = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "qel_fuzz_patch_XXXXXX").string();
        if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0)
            std::abort();
        return true;
    }();
    (void)entered;
}

// Once per run: the working folder, the widget registry and a track
// manager of two tracks.
void set_up()
{
    static const bool done = [] {
        enter_own_folder();
        // Kept for the whole run; the static holds it, so the leak check
        // at exit does not count it as lost.
        static wxInitializer* volatile kept = new wxInitializer();
        (void)kept;
        // Log lines about layers left out and messages about stored routes
        // whose expression does not compile are expected; nobody reads them.
        wxLog::EnableLogging(false);
        qel_route::set_message_sink([](const std::string&) {});
        static qel_configref config;
        config->set_int("/windows/misc/", "track_count", 2);
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 64;
            h = 64;
        };
        qel_mixer_room_hooks().new_clip_for_media = [](qel_cached_media*) -> qel_clip* {
            clips().push_back(std::make_unique<qel_clip>());
            return clips().back().get();
        };
        g_widgetreg = new qel_widgetreg();
        g_trackmanager = new qel_trackmanager(QEL_SOURCE_DIR "/data/layer-wipe-track/");
        return true;
    }();
    (void)done;
}

// The layers go first (they show the clips), then the clips.
void clear_tracks()
{
    for (int t = 0; t < g_trackmanager->get_track_count(); ++t) {
        qel_track* track = g_trackmanager->get_track(t).raw();
        track->release_all_layers();
        track->maintain_layer_pool(true);
    }
    clips().clear();
}
}  // namespace

// Before libFuzzer reads its folders: the folders named on the command line
// made absolute, then our own working folder, so that inputs and new corpus
// entries stay where they were meant to be.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        std::error_code ec;
        const std::string arg = (*argv)[i];
        if (!arg.empty() && arg[0] != '-' && std::filesystem::exists(arg, ec))
            (*argv)[i] = strdup(std::filesystem::absolute(arg, ec).c_str());
    }
    enter_own_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    set_up();
    TiXmlDocument doc;
    if (!qel_parse_document(doc, reinterpret_cast<const char*>(data), size))
        return 0;
    const TiXmlElement* root = doc.RootElement();
    // A patch's first "Track", as a patch blob carries it, or a bare one.
    const TiXmlElement* track = root && std::string(root->Value()) == "Track" ? root
                                : root                                      ? root->FirstChildElement("Track")
                                                                            : nullptr;
    if (!track)
        return 0;
    for (const bool open_media : {false, true}) {
        // Each load its own generation, as each frame has its own clock.
        qel_clock_ms = qel_clock_ms + 40;
        const qel_track::layers_load loaded = g_trackmanager->load_active_track_xml(track, open_media);
        check(loaded.skipped_layers >= 0 && loaded.clips_without_media >= 0, "negative counts");
        check(open_media || loaded.clips_without_media <= static_cast<int>(clips().size()), "more empty clips than clips");
        qel_track* active = g_trackmanager->get_active_track().raw();
        check(active != nullptr, "no active track");
        check(active->used_slot_count() <= qel_track::slot_count, "more layers than slots");
        check(std::isfinite(active->get_value()), "the track's value is no number");
        for (int s = 0; s < qel_track::slot_count; ++s)
            if (qel_layer* layer = active->get_layer(s).raw())
                check(active->index_of_layer(layer) == s, "a layer on two slots");
        clear_tracks();
    }
    return 0;
}
