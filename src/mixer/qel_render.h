// The one render output: every frame it combines the tracks' pictures with
// the wipe program into a render-size texture while applying the final
// transforms, runs the final effect, hands the picture to the keystone stage
// and keeps two textures for the rest of the program: the output before
// keystone warping and the keystone output after it. On the main window it
// is the output panel: a preview, two clocks, the "Normal"/"Keystone"
// switch, a zoom/pan control and the "Final Transforms" and "Final Effects"
// fold-out panels.
//
// A top-level widget created once at start-up after the track manager and
// the effect registry; main thread only, GL current while it draws. g_render
// names it and its destructor clears that.
#pragma once
#include "core/qel_gl.h"
#include "mixer/qel_output_history.h"
#include "mixer/qel_previewable.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_zoompanctrl.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class qel_framebuffer;

// One track as the wipe program sees it.
struct qel_wipe_input {
    unsigned texture = 0;  // the track's composited picture
    float fader = 0.0f;    // 0..1
    int mode = 0;          // index into the wipe-mode names
};

// The two sources of the wipe program.
struct qel_wipe_sources {
    std::string vertex;
    std::string fragment;
    // Why a track could not use its wipe mode as chosen (the first such
    // track); empty when every track could.
    std::string problem;
};

// Draws the texture bound on unit 0 over the whole target in the 0..1
// orthographic frame, texture coordinates up to (s, t): the output without
// any warping.
void qel_draw_output_unwarped(float s, float t);

class qel_render : public qel_widget, public qel_previewable {
public:
    // The name that means "no final effect".
    static constexpr const char* no_effect = "0-No-Effect";

    // Report ids of the children.
    enum report : int {
        report_keystone_switch = 0,
        report_reset = 2,
        report_opacity = 3,
        report_translation_x = 4,
        report_translation_y = 5,
        report_scale = 6,
        report_scale_xy = 7,
        report_effect = 8,
        report_rotation = 9,
    };

    // The wipe modes come from the track manager (none without one).
    qel_render();
    // The wipe modes given: GLSL with coord_<name> and color_<name> for each
    // name.
    qel_render(std::string wipe_code, std::vector<std::string> wipe_names);
    ~qel_render() override;

    int get_type() override { return qel_type_render; }
    // The frame pass, then the panel's preview.
    void draw() override;
    void on_child_changed(const qel_value_event& e) override;
    // The string "preview" (any case) answers with the preview reply;
    // anything else sets the value as every widget does.
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // The widget value, and the Opacity fader with it.
    void set_value(float v) override;
    // Appends "RenderOutput": the six faders, "FinalFX" with the effect's
    // parameters, "InnerWidget".
    void save_xml(TiXmlElement* parent) override;
    // element: a "RenderOutput" element. Missing parts keep what is there; a
    // final effect that is not installed keeps the current one running, and
    // its "FinalFX" is what the output saves until an effect is chosen, so a
    // pack missing at start is not dropped from the set the quit writes.
    void load_xml(const TiXmlElement* element, int generation) override;
    // The output texture drawn into the 128 x 128 preview.
    void update_preview() override;

    // The wipe program is rebuilt at the start of the next frame pass; the
    // tracks raise this when a wipe mode changes, the set loader after a load.
    void raise_needs_compile() { needs_compile_ = true; }
    bool needs_compile() const { return needs_compile_; }

    // The output before keystone (true) or the keystone output (false); 0
    // before the first frame pass. Returns once the passes that drew this
    // frame's pictures have finished, so whoever reads or shows the texture
    // next, in this context or the output window's, gets this frame's.
    unsigned get_output_texture(bool before_keystone) const
    {
        passes_done_.wait();
        return before_keystone ? output_texture_ : keystone_texture_;
    }
    // Binds that texture to the current 2D texture unit. Returns false when
    // there is no picture yet and nothing was bound, so the caller draws
    // nothing over its black background.
    bool bind_output_texture(bool before_keystone);

    // What effects read of the output (the "qel_tex_render_" samplers and the
    // "outputLuminance1x1" input). n >= 0: this frame's output; n < 0: the
    // output |n| frames back as far as kept (the oldest kept when fewer are),
    // and from the next frame on at least |n| + 1 pictures are kept, up to
    // "/performance/engine/" "output_history_max". The media manager's null
    // texture while there is no output picture.
    unsigned get_history_texture(int n);
    // The output's luminance (0.299 R + 0.587 G + 0.114 B of its average
    // colour), averaged over the last "/performance/engine/"
    // "output_luminance_averageing_queue" requests. A request also has the
    // output's average colour measured in the next frames.
    float get_luminance();
    // How many past pictures are kept from now on, and how many are kept.
    unsigned history_depth() const { return history_.depth(); }
    size_t history_size() const { return history_.size(); }
    // The Opacity fader's effective value.
    float get_opacity();
    // The current final effect's index-th parameter control for this owner;
    // null without such an effect or parameter.
    qel_ptr<qel_widget> get_effect_parameter(int index);
    const std::string& get_final_effect() const { return final_effect_; }

    // The folder screenshots go to, with a trailing separator; empty until
    // chosen.
    const std::string& screenshot_folder() const { return screenshot_folder_; }
    void set_screenshot_folder(const std::string& folder) { screenshot_folder_ = folder; }
    // Asks for one screenshot of what the output window shows, written at
    // the next frame pass as a PNG into the screenshot folder under the name
    // given, or "qelvaroth_YYYYMMDD_HHMMSS_mmm.png" when it is empty. The file
    // is created new (never over an existing one); a failure is reported
    // once and the request dropped.
    void request_screenshot(const std::string& name);
    bool screenshot_requested() const { return screenshot_requested_; }
    // The path of the last screenshot written, empty before the first.
    const std::string& last_screenshot() const { return last_screenshot_; }

    // --- The wipe program -----------------------------------------------------
    // The sources for the given wipe modes (one per track, in track order).
    // The fragment text declares "uniform vec2 TCSCALE;" (the used part of
    // the track textures) before the wipe code, which may read it. A mode
    // outside the names takes the nearest name; without names, or with a
    // name that cannot be part of a GLSL identifier, the track is weighted
    // by its fader. No tracks give black. as_keystone_output: the program
    // writes what the keystone stage makes of that colour when it only lays
    // the output over opaque black: its element blended over its cleared
    // picture, then that blended over the cleared target, both with source
    // alpha and one minus source alpha, through 8 bits a channel as the
    // stage's textures keep them.
    static qel_wipe_sources wipe_program_sources(const std::string& wipe_code, const std::vector<std::string>& names,
                                                 const std::vector<int>& modes, bool as_keystone_output = false);
    // Whether the next frames' wipe program writes the keystone output
    // (rebuilt at the next preparation when that changes).
    void set_wipe_as_keystone_output(bool on)
    {
        as_keystone_output_ = on;
        if (on != compiled_as_keystone_output_)
            needs_compile_ = true;
    }
    // Rebuilds the program for the tracks' current wipe modes.
    void compile();
    // Renders every layer's clip and composites every track, then makes the
    // wipe program current with track k's picture on unit k and its fader
    // set (rebuilding the program first when asked to).
    void prepare_tracks();
    unsigned get_wipe_program() const { return program_; }

    // --- Controls (children, by label) ------------------------------------------
    qel_slider_ext& opacity_fader() { return opacity_; }
    qel_slider_ext& scale_fader() { return scale_; }
    qel_slider_ext& scale_xy_fader() { return scale_xy_; }
    qel_slider_ext& rotation_fader() { return rotation_; }
    qel_slider_ext& translation_x_fader() { return translation_x_; }
    qel_slider_ext& translation_y_fader() { return translation_y_; }
    qel_choice2& effect_list() { return effect_list_; }
    qel_textbutton& reset_button() { return reset_; }
    qel_choice& preview_finalfx_switch() { return preview_finalfx_; }
    qel_toggleabletextbutton& keystone_switch() { return keystone_switch_; }
    qel_openpanelchoice& transforms_switch() { return open_transforms_; }
    qel_openpanelchoice& effects_switch() { return open_effects_; }
    qel_panel& transforms_panel() { return transforms_panel_; }
    qel_panel& effects_panel() { return effects_panel_; }
    const std::string& wall_clock_text() const { return wall_clock_text_; }

protected:
    // The tracks in order as the wipe pass takes them: each layer's clip
    // rendered and each track composited first. Tests stand in their own
    // pictures here.
    virtual void collect_track_inputs(std::vector<qel_wipe_input>& inputs);

private:
    void build_controls();
    void reset_transforms();
    std::array<std::pair<const char*, qel_slider_ext*>, 6> fader_elements();
    // GL side (qel_render_gl.cpp).
    void compile_for(const std::vector<qel_wipe_input>& inputs);
    void use_wipe_program(const std::vector<qel_wipe_input>& inputs, float s, float t);
    void transforms_pass(int w, int h, float s, float t, int units);
    unsigned apply_effect(const std::string& name, unsigned input, int w, int h);
    void keystone_pass(int w, int h, float s, float t);
    void draw_panel();
    void draw_transforms_panel();
    void draw_effects_panel();
    void draw_preview(unsigned texture, int w, int h, float s, float t);
    // Output history, luminance and screenshots (qel_render_history*.cpp).
    unsigned next_target_texture(int w, int h);
    void store_history_frame(int w, int h);
    void serve_frame_requests(int w, int h);
    void measure_average_colour(int w, int h);
    void write_screenshot(int w, int h);

    // Copied once when built; the program names wipe functions from them.
    std::string wipe_code_;
    std::vector<std::string> wipe_names_;
    bool needs_compile_ = true;
    bool as_keystone_output_ = false;
    bool compiled_as_keystone_output_ = false;
    // A wipe mode that could not be used as chosen is reported once.
    bool wipe_problem_reported_ = false;
    // The partner correction's switch as the last frame saw it.
    bool partner_correction_on_ = false;
    std::string screenshot_folder_;

    unsigned output_texture_ = 0;    // this frame's output, before keystone
    unsigned keystone_texture_ = 0;  // this frame's keystone output
    unsigned preview_texture_ = 0;   // what the panel's preview shows
    std::unique_ptr<qel_framebuffer> framebuffer_;  // the transforms pass's target
    // Placed after this frame's passes; every hand-over of their pictures
    // waits for it.
    mutable qel_gl_fence passes_done_;
    std::string final_effect_ = no_effect;
    // The "FinalFX" last read naming an effect that is not installed.
    std::unique_ptr<TiXmlElement> unloaded_final_effect_;
    // The tracks of this frame; kept so a frame allocates nothing.
    std::vector<qel_wipe_input> inputs_;

    qel_choice2 effect_list_;
    qel_slider_ext scale_, scale_xy_, opacity_, rotation_, translation_x_, translation_y_;
    // Display order: ScaleXY, Scale, Opacity, TranslationX, TranslationY,
    // Rotation.
    std::array<qel_slider_ext*, 6> sliders_;
    qel_textbutton reset_, wall_clock_, caption_, program_clock_;
    qel_panel effects_panel_, transforms_panel_;
    qel_zoompanctrl zoompan_;
    qel_openpanelchoice open_effects_, open_transforms_;
    qel_choice preview_finalfx_;
    qel_textbutton preview_finalfx_caption_;
    qel_toggleabletextbutton keystone_switch_;
    std::string wall_clock_text_;

    unsigned program_ = 0, fragment_shader_ = 0, vertex_shader_ = 0;

    // The media manager's pool, looked up at each call.
    static qel_output_history::pool history_pool();
    qel_output_history history_{history_pool()};
    qel_luminance_average luminance_;
    std::array<float, 4> average_colour_{{0.0f, 0.0f, 0.0f, 1.0f}};  // RGBA, 0..1
    bool colour_wanted_ = false;
    bool history_cap_reported_ = false;
    bool screenshot_requested_ = false;
    std::string screenshot_name_;
    std::string last_screenshot_;
};
