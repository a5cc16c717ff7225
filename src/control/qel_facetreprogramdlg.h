// The "Facet Assignment" dialog: a key-catching button that shows the key of
// the next event its device dispatches, OK and Cancel. qel_reprogram_facet
// opens it for a facet (a right press on the facet) and on OK gives the
// facet's face the caught key pair and rebuilds its keymap.
//
// Main thread only; modal.
#pragma once
#include <wx/dialog.h>

#include <functional>

class qel_charcatchingbutton;
class qel_iobase;
class qel_mapfacet;

class qel_facetreprogramdlg : public wxDialog {
public:
    static constexpr int catcher_id = 6999;

    // The button waits for the next event of the device (non-owning, may
    // be null: then it waits for nothing).
    qel_facetreprogramdlg(wxWindow* parent, qel_iobase* device);

    qel_charcatchingbutton& catcher() { return *catcher_; }
    // The pair caught so far (the button's key text read back by the
    // device); false while none.
    bool caught_pair(int& keyA, int& keyB) const;

    // How the dialog is shown; tests script it. Empty: ShowModal.
    static std::function<int(qel_facetreprogramdlg&)> show_modal;

private:
    qel_iobase* device_;
    qel_charcatchingbutton* catcher_;  // owned by the dialog's window tree
};

// Right press on a facet: the dialog for the facet's device; on OK with a
// caught pair the face is rewritten and the keymap rebuilt at its next draw.
void qel_reprogram_facet(qel_mapfacet& facet);
