// One place of the preload bank: its button (the face of an empty place), its
// preload clip and whether it is open. The bank lays its grid out from the
// place's size and gap and shows an open place enlarged. Owned by the bank;
// main thread only.
#pragma once
#include "show/qel_preloadclip.h"
#include "widgets/qel_button.h"
#include "widgets/qel_texturedbutton.h"
#include "widgets/qel_widget.h"

#include <string>

// The button of an empty place; a button in all but its type id.
class qel_preloadbutton : public qel_button {
public:
    int get_type() override { return qel_type_preloadbutton; }
};

class qel_preloadspacebase : public qel_widget {
public:
    // Report ids of what the place listens to.
    enum : int { id_place_button = 0, id_clip = 1, id_close_preview = 2, id_fold = 3 };

    explicit qel_preloadspacebase(unsigned place_number);
    ~qel_preloadspacebase() override = default;
    static constexpr int type_id = 43;
    int get_type() override { return type_id; }
    void handle_mouse_event(const qel_mouse_event&) override {}
    void draw() override;
    // Kind 1 only: a release on the button or the clip opens the place,
    // one on "Close Preview" closes it.
    void on_child_changed(const qel_value_event& e) override;

    virtual bool is_animated() const { return false; }
    virtual float get_place_width() { return place_button_.get_width(); }
    virtual float get_place_height() { return place_button_.get_height(); }
    virtual float get_gap() { return 0.1f * place_button_.get_width(); }
    virtual float get_row_gap() { return get_gap(); }
    virtual bool is_open() const { return open_; }

    qel_preloadbutton& place_button() { return place_button_; }
    qel_preloadclip& clip() { return clip_; }

protected:
    qel_preloadbutton place_button_;
    qel_preloadclip clip_;
    bool open_ = false;
};

// A place that folds its face away under a picture button; nothing in the
// program makes one, and its pictures are not shipped.
class qel_animatedpreloadplace : public qel_preloadspacebase {
public:
    explicit qel_animatedpreloadplace(unsigned place_number);
    qel_animatedpreloadplace(unsigned place_number, const std::string& picture_prefix);
    void draw() override;
    void on_child_changed(const qel_value_event& e) override;

    bool is_animated() const override { return true; }
    float get_place_height() override { return current_.y2 - current_.y1 + picture_button_.get_height(); }
    float get_gap() override { return 0.0f; }
    float get_row_gap() override { return 0.0f; }

    float fold_position() const { return position_; }
    float fold_direction() const { return direction_; }
    // One frame of the fold: the current rectangle, then the next position.
    void step_fold();

private:
    void build(const std::string& prefix);

    qel_rect folded_{0.0f, 0.0f, 4.0f, 0.0f};
    qel_rect unfolded_{0.0f, 0.0f, 4.0f, 4.0f};
    qel_rect current_;
    float position_ = 1.0f;
    float direction_ = -1.0f;
    float step_ = 0.12f;
    std::string pictures_[3];
    qel_texturedbutton picture_button_;
};
