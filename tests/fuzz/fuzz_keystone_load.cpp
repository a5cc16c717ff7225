// Keystone files as a user, a packed show or another machine hands them
// over: any bytes either load or are refused. A refused file leaves the
// stage exactly as it was (the same elements, none left over from the
// attempt); a loaded one is written again, and the written file loads with
// the same kinds of elements in the same order and the same mask size.
//
// The stage lives for the whole run without a GL context: the GL calls of
// loading (textures of the mask and the soft-edge ramps) then do nothing,
// as they would before the first frame.
#include "fuzz_scratch.h"

#include "keystone/qel_keystone2.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::vector<qel_keystone2element*> raw_list(const qel_keystone2& s)
{
    std::vector<qel_keystone2element*> out;
    for (const auto& e : s.elements())
        out.push_back(e.raw());
    return out;
}

std::vector<unsigned> kinds(const qel_keystone2& s)
{
    std::vector<unsigned> out;
    for (const auto& e : s.elements())
        out.push_back(e->get_kind());
    return out;
}

qel_keystone2& the_stage()
{
    static qel_keystone2* stage = [] {
        qel_configstore& settings = qel_fuzz::quiet_settings();
        // KUMA grabbers in a file connect to their server: port 0 keeps
        // every load off the network.
        settings.set_int("/io/kuma", "server_port", 0);
        // A small output keeps the fresh mask small.
        qel_mixer_room_hooks().render_size = [](int& w, int& h) {
            w = 16;
            h = 8;
        };
        g_widgetreg = new qel_widgetreg();
        return new qel_keystone2();
    }();
    return *stage;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qel_keystone2& stage = the_stage();
    const std::string path = qel_fuzz::write_input("input.qelkeystone2", data, size);
    const std::vector<qel_keystone2element*> before = raw_list(stage);
    const size_t widgets = g_widgetreg->size();
    if (!stage.load_file(path)) {
        if (raw_list(stage) != before)
            fail("a refused file changed the elements");
        if (g_widgetreg->size() != widgets)
            fail("a refused file left widgets behind");
        return 0;
    }
    const std::vector<unsigned> loaded = kinds(stage);
    const int mask_w = stage.mask().get_width(), mask_h = stage.mask().get_height();
    const std::string again = qel_fuzz::scratch_folder() + "/again.qelkeystone2";
    if (!stage.save_file(again))
        fail("a loaded file cannot be written");
    if (!stage.load_file(again))
        fail("a written file does not load");
    if (kinds(stage) != loaded)
        fail("a written file loads other elements");
    if (stage.mask().get_width() != mask_w || stage.mask().get_height() != mask_h)
        fail("a written file loads another mask size");
    return 0;
}
