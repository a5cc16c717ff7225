/*
 * Gives a map facet a new key pair through a small modal dialog whose button stands for the caught
 * key. The dialog registers the button's id with the device, and caught_pair() has the device turn
 * the button's label back into a pair. The keymap is changed only after OK with a usable pair.
 */
#include "control/qel_facetreprogramdlg.h"

#include "control/qel_charcatchingbutton.h"
#include "control/qel_iobase.h"
#include "control/qel_keymap.h"
#include "control/qel_mapfacet.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/sizer.h>

std::function<int(qel_facetreprogramdlg&)> qel_facetreprogramdlg::show_modal;

qel_facetreprogramdlg::qel_facetreprogramdlg(wxWindow* parent, qel_iobase* device)
    : wxDialog(parent, wxID_ANY, wxGetTranslation("Facet Assignment"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      device_(device)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    catcher_ = new qel_charcatchingbutton(this, catcher_id);
    row->Add(catcher_, 0, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL, 5);
    row->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
    row->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    SetSizerAndFit(row);
    // The dialog opens without a device too, but caught_pair() then returns false.
    if (device_)
        device_->add_learn_window(catcher_id);
}

bool qel_facetreprogramdlg::caught_pair(int& keyA, int& keyB) const
{
    const std::string text = catcher_->GetLabel().ToStdString();
    if (!device_ || text.empty())
        return false;
    device_->text_to_key(text, keyA, keyB);
    // One key other than io_no_key is enough; only when both are unset does the text count as
    // naming no key.
    return !(keyA == io_no_key && keyB == io_no_key);
}

void qel_reprogram_facet(qel_mapfacet& facet)
{
    qel_iobase* device = facet.device();
    qel_keymap* keymap = facet.keymap();
    if (!device || !keymap)
        return;
    // Read before the dialog runs: the facet may go while it is shown.
    const int oldA = facet.keyA(), oldB = facet.keyB();
    qel_facetreprogramdlg dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, device);
    const int answer = qel_facetreprogramdlg::show_modal ? qel_facetreprogramdlg::show_modal(dialog)
                                                         : dialog.ShowModal();
    int newA = io_no_key, newB = io_no_key;
    // Cancel, or OK with nothing caught, leaves the keymap as it was.
    if (answer != wxID_OK || !dialog.caught_pair(newA, newB))
        return;
    // The facets go with the rebuild, this one included, so not from here.
    if (keymap->reprogram_face(oldA, oldB, newA, newB))
        keymap->request_reload();
}
