// The KUMA grabber's dialog, link and keystone-file element.
#include "keystone/qel_keystone2grabber_kuma.h"

#include "core/qel_error.h"
#include "keystone/qel_keystone2_host.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

// Sets up the KUMA grabber and decides when its link connects: after the settings question and
// after a successful load. The constructor only reads the link's configuration. Size and region
// pass through the shared grabber helpers, and ask_settings, when set, takes the place of the
// dialog.
std::function<bool(const qel_grabber_settings&, qel_grabber_settings&)> qel_keystone2grabber_kuma::ask_settings;

namespace {
using element_selection = qel_selectablepivot<qel_keystone2element>;
}  // namespace

qel_keystone2grabber_kuma::qel_keystone2grabber_kuma()
{
    set_kind(qel_kind_grabber_kuma);
    set_element_name(wxGetTranslation("KUMA Grabber").ToStdString(wxConvUTF8));
    readback().four_byte_mode = false;
    link_.read_config();
}

void qel_keystone2grabber_kuma::handle_mouse_event(const qel_mouse_event& e)
{
    qel_keystone2grabber::handle_mouse_event(e);
    // Events other than a press end here, after the base class has handled them.
    if (e.kind != qel_mouse_press)
        return;
    if (!element_selection::is_selected(this))
        element_selection::select(this);
    if (qel_keystone2_host* host = qel_keystone_host())
        host->show_grabber_page(this);
}

void qel_keystone2grabber_kuma::open_settings_dialog()
{
    const qel_grabber_settings shown = qel_grabber_settings_shown(*this, qel_kuma_grabber_defaults());
    qel_grabber_settings entered = shown;
    bool ok = false;
    // Watches the grabber while the question is open; once it is gone, neither the settings nor
    // link_ may be touched.
    const qel_grabber_watch watch(*this);
    if (ask_settings) {
        ok = ask_settings(shown, entered);
    } else {
        qel_dialog_kumagrabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, -1,
                                      wxGetTranslation("KUMA Grabber Settings"));
        dialog.show_settings(shown);
        ok = dialog.ShowModal() == wxID_OK;
        entered = dialog.entered_settings();
    }
    if (watch.gone())
        return;
    qel_apply_grabber_settings(*this, ok, entered);
    // Reached after a cancel as well, so closing the dialog either way renews the link.
    link_.connect();
}

void qel_keystone2grabber_kuma::save_xml(TiXmlElement* parent)
{
    save_sized_element(parent, "Keystone2Grabber_KUMA");
}

void qel_keystone2grabber_kuma::load_xml(const TiXmlElement* element, int generation)
{
    // A loaded grabber connects anew, as after its settings dialog.
    if (element && load_sized_element(element, generation, "KUMA grabber", qel_kind_grabber_kuma))
        link_.connect();
}
