// The keyboard device: key presses and releases on the main canvas (and in
// the dialogs that route their keys through its handlers) become IO events
// (modifier, key code) with 1.0 for a press and 0.0 for a release, so any key
// can drive widgets through an IO event map.
//
// Main thread only. Created and deleted by the start-up owner.
#pragma once
#include "control/qel_iobase.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class wxKeyEvent;

class qel_iokeyboard : public qel_iobase {
public:
    // keyA of a key pair: bit 0 Shift, bit 1 Ctrl.
    enum modifier : int { no_modifier = 0, shift = 1, ctrl = 2 };

    qel_iokeyboard();

    std::string get_name() override { return "Keyboard"; }
    // "(shift+)(ctrl+)" and the key's name, or its character; "--/--" for
    // no key.
    std::string key_to_text(int keyA, int keyB) override;
    void text_to_key(const std::string& text, int& keyA, int& keyB) override;
    // Every key name, in byte order.
    std::vector<std::string> get_key_names() override;

    // A key from the canvases' handlers, which have lower-cased 65..90.
    virtual void key_event(const wxKeyEvent& event, bool down);
    // The same with the event's fields.
    void key_event(int key_code, bool shift_down, bool ctrl_down, bool down);

    // Whether the program is in kiosk mode, where keys drive nothing;
    // installed by the start-up owner (the editor keeps the flag).
    static std::function<bool()> kiosk_mode;

private:
    std::map<std::string, int> key_names_;
    // modifier -> key code -> last posted state (1 down, 0 up).
    std::map<int, std::map<int, float>> key_state_;
};
