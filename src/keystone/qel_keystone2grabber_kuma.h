// The KUMA grabber ("KUMA Grabber", kind 8): grabs its region of the output
// every frame in three-byte mode (R, G, B; nothing is passed on) and keeps
// a link to a KUMA matrix server, whose greeting it shows on the status line
// (qel_kuma_link). The settings dialog and a load connect the link; each
// frame polls it, so a slow, silent or vanished server never holds the
// frame.
//
// Main thread only.
#pragma once
#include "keystone/qel_dialog_grabber.h"
#include "keystone/qel_keystone2grabber.h"
#include "keystone/qel_kuma_link.h"

#include <functional>

class qel_keystone2grabber_kuma : public qel_keystone2grabber {
public:
    // Reads "/io/kuma" once (the defaults are written when missing); not
    // connected yet.
    qel_keystone2grabber_kuma();

    // The element's handling; a press also selects the grabber and shows its
    // "KUMA" page.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Appends "Keystone2Grabber_KUMA".
    void save_xml(TiXmlElement* parent) override;
    // element: the "Keystone2Grabber_KUMA" itself. With its element part
    // the grab size is taken as it is (no dialog) and the link connects.
    // Failures are reported.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Grabs the region of the keystone output (GL), then polls the link.
    void before_draw_and_render() override;
    // "KUMA Grabber Settings": OK applies the entered size and region; any
    // other end changes nothing on a grabber that has a size and gives a new
    // one the defaults. Then the link connects anew.
    void open_settings_dialog() override;

    qel_kuma_link& link() { return link_; }

    // The settings question: the values shown; returns whether it ended with
    // OK and fills entered. Empty: the toolkit's dialog over the main window.
    static std::function<bool(const qel_grabber_settings& shown, qel_grabber_settings& entered)> ask_settings;

private:
    qel_kuma_link link_;
};
