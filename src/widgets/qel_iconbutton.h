// Buttons that draw one fixed symbol over the button face. Main thread only.
// Symbol coordinates are fractions of the button's width and height.
#pragma once
#include "widgets/qel_button.h"

// The shared part: the face, then the symbol lifted in front of it.
class qel_iconbutton : public qel_button {
public:
    void draw() override;

protected:
    // Draws the symbol in the box; the face is already drawn and the frame
    // lifted.
    virtual void draw_symbol() = 0;
    // The point at fractions (a, b) of the box.
    void vertex(float a, float b);
    void line(float a1, float b1, float a2, float b2);
    void smooth_triangle(float a1, float b1, float a2, float b2, float a3, float b3);
    // A filled axis-aligned bar between two corners.
    void bar(float a1, float b1, float a2, float b2);
};

class qel_maximizebutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
class qel_minimizebutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
// Removes something that cannot be brought back: acts only when it comes
// up over it.
class qel_deletebutton : public qel_iconbutton {
public:
    qel_deletebutton() { set_acts_only_released_over(true); }

protected:
    void draw_symbol() override;
};
class qel_addbutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
class qel_subtractbutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
class qel_skiptonextbutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
class qel_stepnextbutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
class qel_stepprevbutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};
class qel_stepfirstbutton : public qel_iconbutton {
protected:
    void draw_symbol() override;
};

// Play, or stop (a square) while running unless the play symbol is fixed.
// A release flips running before the owner hears of it.
class qel_playbutton : public qel_iconbutton {
public:
    void handle_mouse_event(const qel_mouse_event& e) override;
    void set_running(bool r) { running = r; }
    void set_fixed_play_symbol(bool f) { fixed_play_symbol = f; }
    bool is_running() const { return running; }

protected:
    void draw_symbol() override;

private:
    bool running = false;
    bool fixed_play_symbol = false;
};

// direction: 0 up, 1 down, 2 right, 3 left; anything else draws no symbol.
class qel_arrowbutton : public qel_iconbutton {
public:
    explicit qel_arrowbutton(int dir) : direction(dir) {}
    int get_direction() const { return direction; }

protected:
    void draw_symbol() override;

private:
    int direction;
};

// A release flips paused after the owner heard of it; a value of exactly 1
// flips it too (so a remote 1.0 toggles pause).
class qel_pausebutton : public qel_iconbutton {
public:
    void handle_mouse_event(const qel_mouse_event& e) override;
    void set_value(float v) override;
    void set_paused(bool p) { paused = p; }
    bool is_paused() const { return paused; }

protected:
    void draw_symbol() override;

private:
    bool paused = false;
};
