// The "KUMA" page's binding.
#include "keystone/qel_keystone2grabbercontrol_kuma.h"

#include "keystone/qel_keystone2grabber_kuma.h"
#include "widgets/qel_selectablepivot.h"

#include <wx/intl.h>

qel_keystone2grabbercontrol_kuma::qel_keystone2grabbercontrol_kuma()
{
    set_bbox(0.0f, 0.0f, 17.25f, 7.0f);
    const qel_ptr<qel_widget> self(this);
    settings_button.set_text(wxGetTranslation("Open settings dialog").ToStdString(wxConvUTF8));
    settings_button.set_bbox(0.0f, 0.0f, 12.0f, 1.0f);
    settings_button.set_receiver(self, report_settings);
}

qel_keystone2grabber_kuma* qel_keystone2grabbercontrol_kuma::single_selected_grabber()
{
    const auto& selection = qel_selectablepivot<qel_keystone2element>::get_selection();
    // Only a selection of exactly one element counts; the cast below then turns an element of
    // another kind into null, the same answer as for no selection.
    if (selection.size() != 1)
        return nullptr;
    return dynamic_cast<qel_keystone2grabber_kuma*>(selection.begin()->raw());
}

void qel_keystone2grabbercontrol_kuma::on_child_changed(const qel_value_event& e)
{
    // Each report of this button ends here, whatever its kind, and only kind 1, the release, opens
    // the dialog. Reports with other ids go on to the base page.
    if (static_cast<int>(e.sender_id) == report_settings) {
        if (static_cast<int>(e.kind) == 1)
            if (qel_keystone2grabber_kuma* g = single_selected_grabber())
                g->open_settings_dialog();
        return;
    }
    qel_keystone2elementcontrol::on_child_changed(e);
}
