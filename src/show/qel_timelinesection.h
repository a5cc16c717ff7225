// The beat clock of a timeline: a position in milliseconds that runs over
// 16 beats at its BPM, scaled by a pitch factor, shown beside a BPM fader, a
// pitch fader and a break button as a scrolling beat scope (a 512 x 128
// texture in which every column is a slice of time, with beat and bar lines
// and the analyser's low, middle and high levels). Its BPM can follow the
// program's beat detector.
//
// Owned, advanced and drawn by its timeline (draw itself draws nothing).
// Main thread only; GL on the drawing thread.
#pragma once
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_texturedbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel_timeline_settings {
constexpr const char* generators_path = "/generators/";
// The sections take their BPM from the beat detector.
constexpr const char* follow_detector_key = "beatdetection_connect_to_sequencer";
constexpr bool follow_detector_default = true;
}  // namespace qel_timeline_settings

class qel_timelinesection : public qel_widget {
public:
    static constexpr int scope_width_px = 512;
    static constexpr int scope_height_px = 128;

    qel_timelinesection();
    // Hands the scope texture back to the pool.
    ~qel_timelinesection() override;
    int get_type() override { return qel_type_timelinesection; }
    void draw() override {}
    // Break pressed stops the clock (pitch 0), released starts it again; a
    // release on the scope jumps to the second bar.
    void on_child_changed(const qel_value_event& e) override;

    // Called every frame while the timeline plays, with the program clock.
    void advance(double clock_ms);
    // The clock starts again at the next advance; the scope keeps its state.
    void reset();
    // 16 beats at the BPM, in ms.
    double get_length();
    double get_position() const { return position_; }
    void set_position(double ms);
    float panel_height();
    float scope_width(double view_width);
    // Writes the scope's new columns and draws the panel (GL).
    void draw_in_view(double view_start, double view_width);

    // The values of the analyser's channel widgets (channel 0 first; it is
    // not a band). Empty: g_linksunten's sliders.
    static std::function<std::vector<float>()> analyser_levels;
    // The beat detector's tempo. Empty: g_linksunten's.
    static std::function<float()> detector_bpm;

    // The colour of row r of a new column (bar and beat lines aside) for the
    // three band levels in rows (0..128).
    static std::array<uint8_t, 3> level_colour(int row, double low, double mid, double high);
    // The three band levels in rows from the channel values.
    static void band_levels(const std::vector<float>& channels, double& low, double& mid, double& high);

    int get_scope_cursor() const { return cursor_; }
    float get_column_carry() const { return carry_; }
    double get_scaled_delta() const { return scaled_delta_; }
    unsigned get_scope_texture() const { return texture_; }

    qel_texturedbutton scope;
    qel_textbutton break_button;
    qel_slider_ext bpm_fader;
    qel_slider_ext pitch_fader;

private:
    // The pool texture, fetched at the first draw (a GL context is current).
    void ensure_texture();
    void write_columns(int count, int direction, double low, double mid, double high);

    bool repeat_ = true;
    bool first_advance_ = true;
    double start_clock_ = 0.0;
    double elapsed_ = 0.0;
    double last_delta_ = 0.0;
    double position_ = 0.0;
    double scaled_delta_ = 0.0;
    unsigned texture_ = 0;
    int cursor_ = 0;
    float carry_ = 0.0f;
};
