// The colour matrix of a DMX grabber: every byte of every grabbed pixel goes
// through a brightness curve and a curve of its colour, and the result is
// damped over time with separate rise and fall times, so that lamps follow
// the picture without flicker. Shown on the grabber's page, where a choice
// of six entries switches between the two damping fields and the four
// curves; saved inside the grabber's keystone-file element as
// "ColorMatrixControl".
//
// Curves are gains over 0..1 with 0.5 as unity; each curve is evaluated at
// most once per byte value between edits (the caches), so the per-frame work
// is two look-ups, two multiplications and the damping step per byte.
// Damping runs against the program clock (qel_clock_ms).
//
// Main thread only; a member of the DMX grabber.
#pragma once
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_widget.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class qel_colormatrix_control : public qel_widget {
public:
    enum curve_index { curve_brightness = 0, curve_red = 1, curve_green = 2, curve_blue = 3 };
    enum page { page_damp_up = 0, page_damp_down = 1, page_brightness = 2 };

    // Size 0 x 0; every curve a flat unity gain; damping 1000 ms each way.
    qel_colormatrix_control();
    ~qel_colormatrix_control() override;

    int get_type() override;  // 36
    void handle_mouse_event(const qel_mouse_event&) override {}
    // The choice and, right of it, the field or curve editor it selects
    // (GL).
    void draw() override;
    // A curve edit that ends (kind 1 from a curve) empties the caches.
    void on_child_changed(const qel_value_event& e) override;
    // Appends "ColorMatrixControl".
    void save_xml(TiXmlElement* parent) override;
    // Reads a "ColorMatrixControl" element (given itself, or a parent whose
    // first such child is read). The caches are kept.
    void load_xml(const TiXmlElement* e, int generation) override;

    // Restarts every damped value at 0 for width x height pixels and the
    // clock at now. Sizes of 0 or less keep nothing.
    void set_size(int width, int height);
    int get_width_pixels() const { return width_; }
    int get_height_pixels() const { return height_; }
    // Moves the damped state toward the corrected rgba bytes (width x height
    // x 4 of them, R, G, B, A); the bytes are not changed. Alpha is damped
    // but never curved.
    void apply(const unsigned char* rgba);
    // Writes the damped state into the first width x height x 4 bytes (no
    // more than length).
    void write_output(unsigned char* rgba, size_t length) const;
    void clear_curve_cache();

    // The damped value of byte i (0..1), for the tests and the preview.
    double damped(size_t i) const { return i < state_.size() ? state_[i] : 0.0; }
    // Whether slot g of the brightness cache is filled.
    bool cache_filled(int g) const { return g >= 0 && g < 256 && cache_[curve_brightness][g] != 0.0; }

    qel_splinecontrol& curve(int which) { return curves_[static_cast<size_t>(which)]; }
    qel_intcontrol& damp_up_field() { return damp_up_; }
    qel_intcontrol& damp_down_field() { return damp_down_; }
    qel_choice2& page_choice() { return page_choice_; }

private:
    void fill_cache_slot(int g);

    int width_ = 0;
    int height_ = 0;
    std::vector<double> state_;
    int last_clock_ = 0;
    std::array<std::array<double, 256>, 4> cache_{};
    qel_choice2 page_choice_;
    std::array<qel_splinecontrol, 4> curves_;
    qel_intcontrol damp_up_;
    qel_intcontrol damp_down_;
};
