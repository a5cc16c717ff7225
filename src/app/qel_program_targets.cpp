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

class global_targets : public qel_no_address_targets {
public:
    widget_ptr editor() override { return registered(g_editor); }
    widget_ptr trackmanager() override { return registered(g_trackmanager); }
    widget_ptr layermanager() override { return registered(g_layermanager); }
    widget_ptr render() override { return registered(g_render); }
    widget_ptr set() override { return registered(g_set); }
};

}

qel_address_targets& qel_program_address_targets()
{
    static global_targets targets;
    return targets;
}
