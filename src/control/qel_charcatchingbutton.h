// A button that hands every key pressed while it has the focus to the main
// canvas's key handlers, so the keyboard device (and through it a waiting
// learn request or the keyboard map's facets) sees the key. Clicking it does
// nothing. Main thread only; owned by its parent window.
#pragma once
#include <wx/button.h>

#include <functional>

class qel_charcatchingbutton : public wxButton {
public:
    qel_charcatchingbutton(wxWindow* parent, wxWindowID id);

    // The canvas's key handlers, installed by the start-up owner; empty: the
    // key goes lower-cased to the keyboard device directly.
    static std::function<void(wxKeyEvent&)> key_down;
    static std::function<void(wxKeyEvent&)> key_up;

private:
    void on_key_down(wxKeyEvent& event);
    void on_key_up(wxKeyEvent& event);
};
