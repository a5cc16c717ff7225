// The main window's GL canvas as a user meets it on the test display: where
// an interface point (17 units across, y from the bottom) lands on screen,
// mouse clicks and drags made with xdotool (there is no window manager under
// Xvfb, so a drag is mousedown, several mousemoves and mouseup), and
// screenshots of interface regions.
#pragma once
#include "support/qel_test_program.h"
#include "support/qel_test_screenshot.h"

struct qel_test_canvas {
    int x = 0, y = 0, w = 0, h = 0;  // on screen, pixels
    double ppu = 1.0;                // pixels per interface unit

    // Screen pixel of interface units.
    int sx(double ux) const { return x + static_cast<int>(ux * ppu); }
    int sy(double uy) const { return y + h - 1 - static_cast<int>(uy * ppu); }
    // The interface point at the middle of a screen pixel: sx and sy of it
    // give that pixel back.
    double ux(int px) const { return (px - x + 0.5) / ppu; }
    double uy(int py) const { return (y + h - 1 - py + 0.5) / ppu; }
    // The interface's height in units (17 x height / width).
    double units_high() const { return h / ppu; }

    // Finds the canvas of the main window once it is shown at the editor
    // settings' width: below the light menu bar, the window's full width.
    // False (with a failure added) when the window or the screenshot tools
    // are missing. A main window whose title carries a file name or an
    // unsaved mark is found by its own title.
    static bool find(qel_test_program& p, qel_test_canvas& out, const std::string& title = qel_main_window_title);

    // A left-button click, and a left-button drag in `steps` moves, at
    // interface points; the drag with modifier keys held through it
    // (xdotool key names such as "shift", "" for none).
    void click(qel_test_program& p, double ux, double uy) const;
    void drag(qel_test_program& p, double x1, double y1, double x2, double y2, int steps = 8,
              const std::string& keys = "") const;

    // The screen inside the interface rectangle (x1, y1) to (x2, y2); row 0
    // is its top.
    rgb_shot shot(qel_test_program& p, double x1, double y1, double x2, double y2) const;
};

// Pixels of the BGRA test movies' flat frames (R = 8 x (k mod 32),
// G = 255 - R, B = 64), allowing a step for the display's filtering; with
// a brightness, of those frames drawn in that grey (every channel times it).
int qel_test_movie_pixels(const rgb_shot& s, double brightness = 1.0);
