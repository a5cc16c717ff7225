// The "DMX" page's bindings.
#include "keystone/qel_keystone2grabbercontrol_dmx.h"

#include "keystone/qel_keystone2grabber_dmx.h"
#include "widgets/qel_selectablepivot.h"

#include <wx/intl.h>

namespace {
// Connects the page's two buttons to the one selected DMX grabber. The constructor registers the
// page as receiver with a separate id per button, and on_child_changed tells the events apart by
// id and kind. The grabber is looked up anew for each event, so the page stores no pointer that a
// changed selection could outdate.
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}
}  // namespace

qel_keystone2grabbercontrol_dmx::qel_keystone2grabbercontrol_dmx()
    : patch_file_button("Patch files (*.qeldmxpatch)|*.qeldmxpatch")
{
    set_bbox(0.0f, 0.0f, 17.25f, 6.0f);
    const qel_ptr<qel_widget> self(this);
    define_fixture_button.set_text(translated("Define Fixture"));
    define_fixture_button.set_bbox(0.0f, 0.0f, 8.0f, 1.0f);
    define_fixture_button.set_receiver(self, report_define_fixture);
    patch_file_button.set_text(translated("Set Patchfile"));
    patch_file_button.set_bbox(0.0f, 0.0f, 8.0f, 1.0f);
    patch_file_button.set_receiver(self, report_patch_file);
}

void qel_keystone2grabbercontrol_dmx::set_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements)
{
    qel_keystone2elementcontrol::set_elements(elements);
}

qel_keystone2grabber_dmx* qel_keystone2grabbercontrol_dmx::single_selected_grabber()
{
    const auto& selection = qel_selectablepivot<qel_keystone2element>::get_selection();
    // With none or several selected there is no single target. An element of another type also
    // gives null, through the cast below.
    if (selection.size() != 1)
        return nullptr;
    return dynamic_cast<qel_keystone2grabber_dmx*>(selection.begin()->raw());
}

void qel_keystone2grabbercontrol_dmx::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (id == report_define_fixture && kind == 1) {
        if (qel_keystone2grabber_dmx* g = single_selected_grabber())
            g->open_fixture_dialog();
        // The event counts as handled even without a grabber, so it does not reach the base class.
        return;
    }
    if (id == report_patch_file && kind == 9) {
        // The path is whatever text the button holds when the event arrives.
        if (qel_keystone2grabber_dmx* g = single_selected_grabber())
            g->patch_readfile(patch_file_button.get_text());
        return;
    }
    qel_keystone2elementcontrol::on_child_changed(e);
}
