// The "Network" page's bindings.
#include "keystone/qel_keystone2grabbercontrol_ip.h"

#include "keystone/qel_keystone2grabber_ipsink.h"
#include "widgets/qel_selectablepivot.h"

#include <wx/intl.h>

namespace {
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}
}  // namespace

qel_keystone2grabbercontrol_ip::qel_keystone2grabbercontrol_ip()
{
    set_bbox(0.0f, 0.0f, 17.25f, 5.0f);
    const qel_ptr<qel_widget> self(this);
    make_sdp_button.set_text(translated("Make SDP file"));
    make_sdp_button.set_label(translated("Create SDP file, copy to connected system, open with VLC"));
    make_sdp_button.set_bbox(0.0f, 0.0f, 12.0f, 1.0f);
    make_sdp_button.set_receiver(self, report_make_sdp);
    settings_button.set_text(translated("Open settings dialog"));
    settings_button.set_bbox(0.0f, 0.0f, 12.0f, 1.0f);
    settings_button.set_receiver(self, report_settings);
}

qel_keystone2grabber_ipsink* qel_keystone2grabbercontrol_ip::single_selected_grabber()
{
    const auto& selection = qel_selectablepivot<qel_keystone2element>::get_selection();
    // The index-free access to the first entry below needs exactly one selected element; an empty
    // or multiple selection ends here.
    if (selection.size() != 1)
        return nullptr;
    // An element of another kind makes the cast give null, so callers need a single null check for
    // every unsuitable selection.
    return dynamic_cast<qel_keystone2grabber_ipsink*>(selection.begin()->raw());
}

void qel_keystone2grabbercontrol_ip::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    // Kind 1 is the release. Other kinds from these two buttons are passed on to the base class,
    // while a release stops here even when no suitable grabber is selected.
    if ((id == report_make_sdp || id == report_settings) && static_cast<int>(e.kind) == 1) {
        if (qel_keystone2grabber_ipsink* g = single_selected_grabber()) {
            if (id == report_make_sdp)
                g->save_sdp_file();
            else
                g->open_settings_dialog();
        }
        return;
    }
    // Reports that are not a release of one of the two buttons still belong to the base page.
    qel_keystone2elementcontrol::on_child_changed(e);
}
