#include "app/qel_program_targets.h"

#include "mixer/qel_layermanager.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_render.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "widgets/qel_widget.h"

namespace {
template <class T>
qel_ptr<qel_widget> registered(T* w)
{
    if (!w)
        return {};
    try {
        return qel_ptr<qel_widget>(static_cast<qel_widget*>(w));
    } catch (const char*) {
        return {};  // not registered (no registry when it was made)
    }
}

class global_targets : public qel_address_targets {
public:
    widget_ptr editor() override { return registered(g_editor); }
    widget_ptr trackmanager() override { return registered(g_trackmanager); }
    widget_ptr layermanager() override { return registered(g_layermanager); }
    widget_ptr render() override { return registered(g_render); }
    widget_ptr set() override { return registered(g_set); }
    widget_ptr track(int) override { return {}; }
    widget_ptr layer(const widget_ptr&, int) override { return {}; }
    widget_ptr add_layer(int, int) override { return {}; }
    widget_ptr clip_of(const widget_ptr&) override { return {}; }
    widget_ptr clip_effect_selector(const widget_ptr&, int) override { return {}; }
    widget_ptr clip_effect_parameter(const widget_ptr&, int, int) override { return {}; }
    widget_ptr render_effect_parameter(int) override { return {}; }
    widget_ptr playlist() override { return {}; }
    widget_ptr preload_clip(int) override { return {}; }
    widget_ptr keystone_element(const std::string&, int) override { return {}; }
    widget_ptr keystone_pivot(const widget_ptr&, int, int) override { return {}; }
    std::string address_below_tracks(const widget_ptr&, const widget_ptr&) override { return {}; }
};

}

qel_address_targets& qel_program_address_targets()
{
    static global_targets targets;
    return targets;
}
