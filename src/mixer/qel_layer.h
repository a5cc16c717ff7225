// A layer: puts one clip's picture on one slot of a track with its transform,
// opacity and blend mode. Main thread only.
//
// Owned by the track that holds it in a slot (or by a preload clip, for the
// settings it keeps); the clip and the track are held through qel_ptr. Its
// controls say how the clip texture is placed on the track's render target,
// and bind_clip_texture turns them into the texture matrix of one texture
// unit. A layer fades in when placed over others and fades out before it
// leaves its track; over OSC it answers "preview" and "load".
#pragma once
#include "core/qel_rect.h"
#include "mixer/qel_previewable.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;
class qel_clip;
class qel_layer;
class qel_slider;
class qel_track;

// What the layer's undo history keeps: the outputs of TranslationX,
// TranslationY and Scale. Opacity, rotation and the modes have their own
// fader histories.
struct qel_layerstate {
    float translation_x = 0.5f;
    float translation_y = 0.5f;
    float scale = 0.2f;
};

// The clip's side of what a layer does with its clip: taking another clip's
// state, comparing a stored "Clip" element's media, listing its parameters
// and hearing that its layer became active. They call the clip's own members
// (qel_layer_clip_members); tests put stand-ins in their place. An empty entry
// does nothing (has_same_media: false).
struct qel_layer_clip_calls {
    std::function<void(qel_clip& to, qel_clip& from)> copy_state;
    std::function<bool(qel_clip& clip, const TiXmlElement& clip_element)> has_same_media;
    std::function<void(qel_clip& clip, const std::string& prefix, std::map<std::string, float>& out)>
        export_parameters;
    std::function<void(qel_clip& clip)> on_layer_activated;
};
qel_layer_clip_calls qel_layer_clip_members();
qel_layer_clip_calls& qel_layer_clip_side();

// The report ids of the layer's controls, and of the layer's own fade-out
// callback, as they reach qel_layer::on_child_changed.
enum qel_layer_report : int {
    qel_layer_report_reset = 0,
    qel_layer_report_right_handle = 1,
    qel_layer_report_left_handle = 2,
    qel_layer_report_blend_mode = 3,
    qel_layer_report_opacity = 4,
    qel_layer_report_translation_x = 5,
    qel_layer_report_translation_y = 6,
    qel_layer_report_scale = 7,
    qel_layer_report_scale_xy = 8,
    qel_layer_report_chain = 9,
    qel_layer_report_delete = 10,
    qel_layer_report_faded_out = 11,
    qel_layer_report_rotation = 12,
};

// Indices of the scale-mode choice; entries from 4 up are the configured
// pixel presets ("x,y,width,height/label").
enum qel_layer_scale_mode : int {
    qel_scale_fill = 0,
    qel_scale_aspect = 1,
    qel_scale_one_to_one = 2,
    qel_scale_pixelwise = 3,
};

// One OpenGL call on the texture matrix.
struct qel_texture_step {
    enum kind_t { scale, translate, rotate } kind = scale;
    double x = 0.0, y = 0.0, z = 0.0;  // rotate: x is the angle in degrees about (0, 0, 1)
};

// The texture-matrix calls of one bind, in the order they are made (each
// multiplies on the right, so the last acts first on a coordinate).
struct qel_texture_plan {
    std::array<qel_texture_step, 12> steps;
    int count = 0;
    void add(qel_texture_step::kind_t kind, double x, double y, double z)
    {
        steps[count++] = qel_texture_step{kind, x, y, z};
    }
};

class qel_layer : public virtual qel_widget, public virtual qel_previewable, public qel_undoable<qel_layerstate> {
public:
    qel_layer();
    ~qel_layer() override;
    int get_type() override { return qel_type_layer; }
    // The panel: mode row, the clip as the layer places it with the scale
    // handles, the delete button and the fader column. Nothing without a
    // clip. GL current, inside the widget pass.
    void draw() override;
    // Dragging the picture moves it (wherever it is let go), a double
    // click resets the layer.
    void handle_mouse_event(const qel_mouse_event& e) override;
    void on_child_changed(const qel_value_event& e) override;
    // "preview" (any case) answers with the preview, "load" (exactly) puts
    // a preload place's clone or a media path's clip on the layer; numbers
    // set the value as for every widget, no argument sets it to 0.
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // Binds the clip texture with the layer's matrix and draws the clip
    // into the 128 x 128 preview. GL current.
    void update_preview() override;

    // --- Persistence ------------------------------------------------------------
    // The clip's "Clip" element, then "Layer", into parent; nothing at all
    // without a clip.
    void save_xml(TiXmlElement* parent) override;
    // element: a "Layer" element. The clip it names must have been read in
    // the same load generation. A missing part leaves its control as it is.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Tweens the six faders over 1000 ms to the values of a "Layer" element;
    // modes, region and clip stay.
    void morph_from_xml(const TiXmlElement* element);
    // Whether a stored "Clip" element shows the media of the layer's clip.
    bool has_same_media(const TiXmlElement* clip_element);
    // prefix + "opacity", "scale", "scalexy", "translationx", "translationy",
    // "rotation" (fader outputs), prefix + "reset", then the clip's values
    // under prefix + "clip/". Nothing without a clip.
    void export_parameters(const std::string& prefix, std::map<std::string, float>& out);
    // The faders, modes and region of another layer; not its clip, track,
    // preload, stack position or Chain.
    void copy_parameters_from(qel_layer& other);

    // --- Undo ---------------------------------------------------------------------
    qel_layerstate get_state() override;
    void set_state(qel_layerstate state) override;
    void undo() override { step_back(); }
    void redo() override { step_forward(); }
    void remember_state() override;
    // A drag of the picture begins: undoing it brings back where it found
    // the picture.
    void remember_initial_state() override
    {
        if (get_id() >= 0)
            begin_gesture(this);
    }
    // A double click on the picture resets the layer: the click before it is
    // taken back first, so the reset's undo step brings back what the layer
    // held before that click.
    bool takes_double_click() override { return true; }

    // --- Placing -------------------------------------------------------------
    // Leaves the old clip, joins the new one (null: none) and marks the
    // track for rebuilding. A preload clip (type 14) switches the panel to
    // the narrow layout of a preload place.
    void set_clip(qel_clip* clip);
    const qel_ptr<qel_clip>& get_clip() const { return clip_; }
    // The track that holds the layer; its chained set is shared by the faders.
    void set_track(qel_track* track);
    qel_ptr<qel_track> get_track() const { return track_; }
    void set_position_in_stack(int slot) { position_in_stack_ = slot; }
    int get_position_in_stack() const { return position_in_stack_; }
    // The preload clip the layer was started from; then on_activated.
    void set_preload(qel_clip* preload);
    // The layer's settings go back to the preload it was started from (and
    // the clip's state to the preload clip), as configured.
    void affect_preload();
    const qel_ptr<qel_clip>& get_preload() const { return preload_; }
    bool is_preload_layout() const { return preload_layout_; }
    bool shows_clip(const qel_clip* clip) const;

    // --- Life cycle ------------------------------------------------------------
    // The layer became the active one: with "send_to_motorfader" on, each
    // fader's 0..1 value goes to the motor fader mapped to its address with
    // the track and slot numbers read as "active".
    void on_activated();
    // The editor draws the layer's clip on top of its live clips.
    void raise_clip();
    // Fades the opacity in from 0 over ms (-33: the configured default);
    // 100 ms or less is no fade.
    void fade_in(int ms);
    // Fades out over the configured time and then leaves the track; at
    // 100 ms or less it leaves at once.
    void fade_out_and_leave();
    // Leaves the track that holds the layer (its own, whichever is active).
    void release_from_track();

    // --- Controls ----------------------------------------------------------------
    // Faders to their rest positions, the region to the media, the scale and
    // repeat modes to their configured defaults; recorded as the layer's
    // state.
    void apply_defaults();
    // What the Reset button sets, as it stands now, to be put back by
    // undoing a Reset.
    qel_restorer snapshot_of_defaults();
    // The pixel region to the media's size at the origin, with ranges that
    // cover the media and the render size.
    void reset_region();
    // The Opacity output.
    float get_opacity();
    // The blend-mode index into the track manager's layer-mode names.
    int get_blend_mode() const { return blend_mode_choice.get_selection(); }
    // The blend mode the track was last told about.
    int get_blend_mode_seen() const { return blend_mode_seen_; }

    // Places the scale handles from Scale and the translations.
    void update_pivots();
    // The Chain toggle with its bevel, where the layer manager puts it.
    void draw_chain_toggle();

    // The fader that reports with this id (Opacity, translations, Scale,
    // ScaleXY, Rotation); null for any other id.
    qel_slider_ext* slider_by_report_id(int report_id)
    {
        switch (report_id) {
        case qel_layer_report_opacity: return &opacity;
        case qel_layer_report_translation_x: return &translation_x;
        case qel_layer_report_translation_y: return &translation_y;
        case qel_layer_report_scale: return &scale;
        case qel_layer_report_scale_xy: return &scale_xy;
        case qel_layer_report_rotation: return &rotation;
        default: return nullptr;
        }
    }

    // --- Drawing on a track ----------------------------------------------------
    // Binds the clip texture to the active texture unit and loads that
    // unit's texture matrix, which maps the track's full-target quad (texture
    // coordinates 0 to W / PW and H / PH) to where the clip is sampled. False,
    // touching nothing, without a clip, media or a valid texture. GL current.
    bool bind_clip_texture();
    // The clip renders its frame (at most once per frame).
    void render_clip();

    // The entries of the choices, shared by every layer and built by the
    // first one.
    static const std::vector<std::string>& repeat_mode_entries();
    static const std::vector<std::string>& scale_mode_entries();
    static const std::vector<std::string>& blend_mode_entries();
    // The blend mode a new layer starts with: `chosen` when it is one of
    // `modes` (exactly), else `older` (the choice shows the first mode for a
    // name it lacks). `chosen` null: no such setting stored.
    static std::string start_blend_mode(const std::vector<std::string>& modes, const char* chosen,
                                        const std::string& older);

    // The controls; the layer receives their changes by report id.
    qel_slider_ext scale;
    qel_slider_ext scale_xy;
    qel_slider_ext opacity;
    qel_slider_ext rotation;
    qel_slider_ext translation_x;
    qel_slider_ext translation_y;
    // Drawing and motor-fader order: Opacity, TranslationX, TranslationY,
    // Scale, ScaleXY, Rotation.
    const std::array<qel_slider_ext*, 6> sliders;
    qel_textbutton reset_button;
    qel_choice2 blend_mode_choice;
    qel_choice2 scale_mode_choice;
    qel_choice2 repeat_mode_choice;
    qel_choice chain_toggle;
    qel_deletebutton delete_button;
    // The picture's pixel position and size in "pixelwise" scale mode.
    qel_intcontrol px;
    qel_intcontrol py;
    qel_intcontrol sx;
    qel_intcontrol sy;
    const std::array<qel_intcontrol*, 4> region;
    qel_pivot right_handle;
    qel_pivot left_handle;

protected:
    qel_ptr<qel_clip> clip_;
    qel_ptr<qel_track> track_;

private:
    // The values of the faders the texture matrix reads (slider values).
    struct placing {
        float scale, scale_xy, rotation, translation_x, translation_y;
    };
    // The matrix calls for a clip texture of tw x th (GL-free), with the
    // faders as they stand or as given. A preset scale mode writes its
    // region into PX, PY, SX and SY on the way.
    qel_texture_plan plan_texture_matrix(int tw, int th);
    qel_texture_plan plan_texture_matrix(int tw, int th, const placing& at);
    // The picture as the panel's box shows it, in the layer's own units,
    // with Scale at scale_value and the other faders as they stand, the
    // rotation left out: the frame that fills the box with every fader at
    // rest, moved and sized as the faders move and size the picture.
    struct picture_frame {
        float left, right, top;
        qel_rect shown;  // the output's frame in the box: the picture is cut to it
    };
    picture_frame frame_of_picture(float scale_value);
    // Where the handles stand: on the picture's top corners, held inside
    // the box.
    struct handle_spots {
        float left_x, right_x, y;
    };
    handle_spots handle_spots_now();
    // Puts the scale handles on the picture's top corners, or at the box's
    // edge where a corner lies beyond it.
    void place_handles();
    // Where the delete button stands, in the layer's own units: beside the
    // box's top right corner, outside the box, where no scale handle can
    // come (the handles are cut to the box), so it is seen and taken at
    // every Scale, ScaleXY, translation and render aspect.
    qel_rect delete_button_place() const;
    // The track manager marks the layer's track for rebuilding.
    void mark_track_dirty();
    // A new undo state, unless an undo or redo is being carried out.
    void remember_layer_state();
    // apply_defaults without recording the layer's state.
    void set_defaults();
    // A scale handle was dragged: its distance from the picture's centre
    // line sets Scale.
    void scale_from_handle(const qel_pivot& handle);
    // One fader's value from the element inside the child, tweened over
    // 1000 ms; nothing when either is missing.
    void tween_slider_from_xml(qel_slider_ext& slider, const char* child, const TiXmlElement* element);

    // Where a drag on the picture started: mouse pixels and the translation
    // outputs.
    float press_x_ = 0.0f, press_y_ = 0.0f;
    float press_translation_x_ = 0.5f, press_translation_y_ = 0.5f;
    // The gesture under way was a double click, recorded by the Reset
    // button.
    bool reset_by_double_click_ = false;
    // The handle a press took, where it stood then and the Scale value then;
    // no handle: none taken.
    const qel_pivot* pressed_handle_ = nullptr;
    float pressed_handle_x_ = 0.0f, pressed_scale_ = 0.0f;
    // The size of the clip texture at the last bind (0: not bound yet).
    int bound_texture_w_ = 0, bound_texture_h_ = 0;

    qel_ptr<qel_clip> preload_;
    bool preload_layout_ = false;
    int blend_mode_seen_ = 0;
    int position_in_stack_ = 0;
};
