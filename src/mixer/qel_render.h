// The one render output: combines the tracks into the output picture.
// A top-level widget; main thread only. Until the mixer is built it only
// shows its region of the interface.
#pragma once
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <string>

class qel_render : public qel_widget {
public:
    qel_render() = default;
    int get_type() override { return qel_type_render; }
    void draw() override { draw_panel_box(); }

    // The wipe program is rebuilt at the start of the next frame pass; the
    // tracks raise this when a wipe mode changes, the set loader after a load.
    void raise_needs_compile() { needs_compile_ = true; }

    // Binds to the current 2D texture unit the output texture taken before
    // keystone warping (true) or the final one after it (false). Returns
    // false when there is no picture yet and nothing was bound, so the caller
    // draws nothing over its black background.
    bool bind_output_texture(bool before_keystone);

    // What effects read of the output (the "qel_tex_render_" samplers and the
    // "outputLuminance1x1" input). The output texture n frames back for n
    // below 0, the current one otherwise; the media manager's null texture
    // while there is no output picture.
    unsigned get_history_texture(int n);
    // The output's averaged luminance, 0..1; 0 without an output picture.
    float get_luminance() const { return 0.0f; }
    // The Opacity control's effective value; 1 until the control exists.
    float get_opacity() const { return 1.0f; }

    // The folder screenshots go to, with a trailing separator; empty until
    // chosen.
    const std::string& screenshot_folder() const { return screenshot_folder_; }
    void set_screenshot_folder(const std::string& folder) { screenshot_folder_ = folder; }
    // Asks for one screenshot into the screenshot folder at the next frame.
    void request_screenshot(const std::string& name);

private:
    bool needs_compile_ = true;
    std::string screenshot_folder_;
};
