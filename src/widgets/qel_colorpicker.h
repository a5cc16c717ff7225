// The RGBA colour control: a closed face with a colour wheel, a swatch and a
// brightness slider, and an open face with the swatch and four channel
// sliders, switched by a panel toggle. A click on the wheel picks the colour
// under it; dragging from the picker picks the colour of the canvas pixel
// under the pointer, anywhere on the canvas, both from the next frame as it
// is drawn (before it is shown: the shown buffer holds no defined picture
// under a compositor or a software driver); a double click opens the
// system colour dialog. Each pick and each dialog answer is one undo step.
// The receiver hears
// {report id, 0, 0, 0} after every colour change and reads the colour back
// with get_color. Main thread only; a member of its owner (effects with
// colour parameters, the keystone pivot page).
#pragma once
#include "core/qel_gl.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_textbutton.h"

#include <functional>
#include <optional>

// Red, green and blue of a hue in degrees (360 counts as 0) at a saturation
// and value, each 0..1.
void hsv_to_rgb(double hue, double saturation, double value, double& red, double& green, double& blue);

// An 8-bit colour as the colour dialog takes and gives it.
struct qel_rgb8 {
    int r = 0, g = 0, b = 0;
};

// What undoing a gesture on the picker brings back: the colour, the base
// the brightness scales and the brightness.
struct qel_colorpicker_state {
    qel_color color;  // red, green, blue, alpha
    qel_color base;
    float brightness = 1.0f;
};

class qel_colorpicker : public qel_button, public qel_undoable<qel_colorpicker_state> {
public:
    // Throws "No strong pointer yet" without a widget registry.
    qel_colorpicker();
    ~qel_colorpicker() override = default;

    int get_type() override;
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    // Channel and brightness slider drags and releases.
    void on_child_changed(const qel_value_event& e) override;
    // The hint button shows the label too.
    void set_label(const std::string& text) override;
    // Appends "ColorPicker" ("Red", "Green", "Blue", "Alpha", child "Button").
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int generation) override;

    // A press on the wheel or a drag picks a colour, a double click may
    // take one from the dialog: each such gesture is one undo step. One
    // that took no colour records none.
    void undo() override { step_back(); }
    void redo() override { step_forward(); }
    void remember_initial_state() override;
    void remember_state() override;
    // Its double click opens the colour dialog: the pick of the click before
    // it is taken back first, so the dialog starts from (and its Cancel
    // leaves) the colour before that click.
    bool takes_double_click() override { return true; }
    qel_colorpicker_state get_state() override;
    void set_state(qel_colorpicker_state s) override;
    // The point of a mouse event lies on the colour wheel of the closed
    // face (not on its rim), as the event's target rectangle places the
    // picker.
    bool on_wheel(const qel_mouse_event& e);

    // A colour arriving from outside the brightness slider (its owner, a
    // pick, the dialog, the channel sliders, a load): shown on the swatch
    // and the channel sliders and made the base the brightness scales, at
    // full brightness; the receiver is told.
    void set_color(float r, float g, float b, float a);
    // The colour with alpha always 1.
    qel_color get_color() const { return {red, green, blue, 1.0f}; }
    float get_alpha() const { return alpha; }
    qel_color get_base_color() const { return base_color; }
    // The starting colour of the dialog: each channel times 255, truncated,
    // low 8 bits.
    qel_rgb8 dialog_start_color() const;
    // Hands the picker that was dragged last since the previous call the
    // canvas pixel under its pointer, read from the frame just drawn. The
    // widget pass calls it once its widgets are drawn, before the frame is
    // shown (GL, main thread).
    static void take_pending_pick();

    // Asks for a colour (the system colour dialog); replaceable for checks
    // without a dialog. Empty when cancelled.
    static std::function<std::optional<qel_rgb8>(const qel_rgb8& start)> ask_colour;
    // True while a picker applies a slider change.
    static bool updating;

    qel_button swatch;
    qel_textbutton hint_button;
    qel_slider_ext red_slider;
    qel_slider_ext blue_slider;
    qel_slider_ext green_slider;
    qel_slider_ext alpha_slider;
    qel_slider brightness_slider;
    qel_openpanelchoice panel_toggle;

private:
    void report_color();
    // The colour on the swatch and the channel sliders, the base and the
    // brightness as they stand; nobody is told.
    void show_color(float r, float g, float b, float a);
    // set_color without telling the receiver.
    void adopt_color(float r, float g, float b, float a);
    // The colour of the drawn frame's pixel at (x, y) from the bottom (GL,
    // inside the frame).
    static qel_color read_frame_pixel(int x, int y);
    // The toggle and the hint button, right-aligned; returns the hint's x.
    float draw_top_row();
    void draw_closed_face();
    void draw_open_face();
    void draw_wheel();

    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    qel_color base_color;
    // The gesture under way took a colour (or asked for a pick).
    bool gesture_picked_ = false;
    // The gesture ended with its pick still to come: recorded once the pick
    // lands.
    bool record_after_pick_ = false;

    static unsigned wheel_list;  // GL display list of the wheel, built once

    // The pick a drag asked for, taken at the end of the next widget pass.
    struct pending_pick {
        qel_ptr<qel_widget> picker;
        int x = 0, y = 0;  // canvas pixels, y from the bottom
    };
    static pending_pick pending_;
};
