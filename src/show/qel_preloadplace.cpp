/*
 * Wires a place's button, clip and close button to one handler that opens and closes the place,
 * and adds a variant whose face folds away. Children report to on_child_changed with the id given
 * at set_receiver, and the handler sets open_ and tells the clip. In the folding variant a click
 * only sets a direction; step_fold, run once per draw, does the moving.
 */
#include "show/qel_preloadplace.h"

#include <wx/intl.h>

#include <algorithm>

qel_preloadspacebase::qel_preloadspacebase(unsigned place_number) : clip_(place_number)
{
    const qel_ptr<qel_widget> self(this);
    const qel_ptr<qel_widget> clip(&clip_);
    place_button_.set_receiver(self, id_place_button);
    // Files dropped on an empty place reach the clip; a preload clip dragged
    // onto the button finds this clip as its parent.
    place_button_.set_drop_target(clip);
    place_button_.set_parent(clip);
    place_button_.set_label(wxGetTranslation("Preload place - drop file here").utf8_string());
    place_button_.set_shade(5.0f);
    clip_.set_receiver(self, id_clip);
    qel_textbutton& close = clip_.close_button();
    close.set_text(wxGetTranslation("Close Preview").utf8_string());
    close.alignment = 2;
    close.set_bboxx2(2.0f);
    close.set_bboxy2(0.25f);
    close.set_receiver(self, id_close_preview);
}

void qel_preloadspacebase::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.kind) != qel_mouse_release)
        return;
    switch (static_cast<int>(e.sender_id)) {
    case id_place_button:
    case id_clip:
        // open_ picks the drawing branch while the clip keeps its own preview state, so the two
        // are changed together here and below.
        open_ = true;
        clip_.open_preview();
        break;
    case id_close_preview:
        open_ = false;
        clip_.close_preview();
        break;
    default:
        break;
    }
}

qel_animatedpreloadplace::qel_animatedpreloadplace(unsigned place_number) : qel_preloadspacebase(place_number)
{
    build("skin/dorvex/video");
}

qel_animatedpreloadplace::qel_animatedpreloadplace(unsigned place_number, const std::string& picture_prefix)
    : qel_preloadspacebase(place_number)
{
    build(picture_prefix);
}

void qel_animatedpreloadplace::build(const std::string& prefix)
{
    pictures_[0] = prefix + "A.jpg";
    pictures_[1] = prefix + "B.jpg";
    pictures_[2] = prefix + "C.jpg";
    // The position starts at 1 with direction -1, so the first step shows the unfolded face and
    // the place then folds by itself.
    current_ = folded_;
    picture_button_.set_bbox(0.0f, 0.0f, 0.64f, 0.64f);
    picture_button_.set_receiver(qel_ptr<qel_widget>(this), id_fold);
}

void qel_animatedpreloadplace::on_child_changed(const qel_value_event& e)
{
    // The base handles its own ids and ignores id_fold, so it can run first.
    qel_preloadspacebase::on_child_changed(e);
    if (static_cast<int>(e.sender_id) != id_fold || static_cast<int>(e.kind) != qel_mouse_release)
        return;
    // Exact comparison works because step_fold clamps the ends to exactly 0 and 1. A click during
    // the movement matches neither and is ignored.
    if (position_ == 0.0f)
        direction_ = 1.0f;
    else if (position_ == 1.0f)
        direction_ = -1.0f;
}

void qel_animatedpreloadplace::step_fold()
{
    const float p = position_;
    // Uses the position from before this step: at 0.88 the height is 4 x 0.88 = 3.52. The
    // rectangle thus reaches its end one frame after the position, nine steps of 0.12 away.
    current_ = qel_rect(folded_.x1 + (unfolded_.x1 - folded_.x1) * p, folded_.y1 + (unfolded_.y1 - folded_.y1) * p,
                        folded_.x2 + (unfolded_.x2 - folded_.x2) * p, folded_.y2 + (unfolded_.y2 - folded_.y2) * p);
    position_ += step_ * direction_;
    if (position_ < 0.0f || position_ > 1.0f) {
        position_ = std::clamp(position_, 0.0f, 1.0f);
        direction_ = 0.0f;
    }
    place_button_.set_bbox(current_.x1, current_.y1, current_.x2, current_.y2);
}
