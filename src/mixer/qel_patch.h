// A patch: a stored snapshot of tracks that the set panel lists as a
// thumbnail. It opens from a small closed box into a large box with its
// settings and closes again, one step per drawn frame. This class holds the
// thumbnail, its animation and its controls; what a patch stores and how it
// loads belong to the set. Main thread only; owned by the set.
#pragma once
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>

// x1, y1, x2, y2 in the patch's own units.
using qel_patch_box = std::array<float, 4>;

class qel_patch : public qel_widget {
public:
    static constexpr int preview_width = 256;
    static constexpr int preview_height = 128;

    qel_patch();
    ~qel_patch() override;
    int get_type() override { return qel_type_patch; }
    // A release on the patch itself (no drag) while it rests starts opening
    // (closed) or closing (open).
    void handle_mouse_event(const qel_mouse_event& e) override;

    // Draws the thumbnail at the current model-view position and advances
    // the animation by one step; the title is dark red when highlighted (the
    // set's current patch). Leaves the model-view matrix and the scissor
    // state as it found them. GL current, inside the widget pass.
    virtual void draw_patch(bool highlighted);

    // The animation: 0 closed .. 1 open, moving by step x velocity a frame.
    qel_patch_box closed_box{0.0f, 0.0f, 1.0f, 1.0f};
    qel_patch_box open_box{-2.5f, 0.0f, 1.0f, 4.0f};
    qel_patch_box current_box{0.0f, 0.0f, 1.0f, 1.0f};
    float open_position = 1.0f;
    // A new patch closes by itself.
    float open_velocity = -1.0f;
    float open_step = 0.12f;

    // The 256 x 128 RGBA picture of the patch; 0 until GL made it.
    unsigned preview_texture() const { return preview_texture_; }

    qel_playbutton play_button;
    qel_deletebutton delete_button;
    qel_editabletextbutton title;
    qel_choice2 fade_in_mode_choice;
    qel_intcontrol fade_in_time;
    qel_choice keep_running_toggle;
    qel_textbutton keep_running_label;

private:
    // One animation step; the box of this frame is the one before it.
    void step_animation();
    void make_preview_texture();

    unsigned preview_texture_ = 0;
    bool dragged_ = false;
};
