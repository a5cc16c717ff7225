// Sequence containers and sequences of a timeline. A container is a box
// titled with the patch dropped onto its timeline, which opens and closes
// with an animation and holds sequences. A sequence drives one control of
// the active layer, or of its clip, along a curve over the timeline's play
// fraction: every frame it evaluates its curve at the fraction and sets the
// target through the address resolver. The active container's active
// sequence can echo its curve's points to motorised MIDI faders.
//
// Nothing in the program makes a timeline, so these exist for tests only.
// Owned by their timeline or container; main thread only.
#pragma once
#include "widgets/qel_address_tokens.h"
#include "show/qel_single_active.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class qel_patch;
class qel_patchreceiving_textbutton;

class qel_sequence : public qel_widget, public qel_class_with_one_single_active_member<qel_sequence> {
public:
    // Fills the shared target and mode lists when they are empty; the new
    // sequence is the active one.
    qel_sequence();
    ~qel_sequence() override;
    int get_type() override { return qel_type_sequence; }
    void draw() override {}
    // Target list: "Custom ..." asks for a receiver; mode list: the curve
    // mode. Only releases (kind 1) count.
    void on_child_changed(const qel_value_event& e) override;

    // Sets the target to the curve's value at the fraction.
    void apply(double fraction);
    // The address apply sets, from the target list's shown text.
    std::string target_address() const;
    // "pivot", then a 1-based point number and a child of that point.
    qel_ptr<qel_widget> resolve(qel_address_tokens& tokens);
    void draw_in_view(double view_start, double view_width);
    double get_play_position() const { return play_position_; }

    // The "Custom ..." prompt: the entered text, or nothing for Cancel.
    static std::function<std::optional<std::string>()> ask_custom_receiver;
    // The lists every sequence shows (filled by the first sequence).
    static std::vector<std::string>& shared_targets();
    static std::vector<std::string>& shared_modes();

    qel_choice2 mode_list;
    qel_choice2 target_list;
    qel_splinecontrol curve;

private:
    double play_position_ = 0.0;
};

class qel_sequence_container : public qel_widget,
                               public qel_class_with_one_single_active_member<qel_sequence_container> {
public:
    static constexpr float open_step = 0.12f;

    // Titled with the patch's title; a null patch throws "Null pointer"
    // (after the first sequence was made).
    explicit qel_sequence_container(qel_patch* patch);
    // Titled "Timeline sequence".
    qel_sequence_container();
    ~qel_sequence_container() override;
    int get_type() override { return qel_type_sequence_container; }
    void draw() override {}
    // Release: becomes the active container; double click opens a closed
    // box or closes an open one (nothing while it moves).
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Its last sequence becomes the active one, and with "send_to_motorfader"
    // every point of that sequence's curve goes to the motor faders.
    void on_set_active() override;

    // A patch let go over a timeline's patch-receiving button: the patch
    // plays on the active track and becomes a new container at the end of
    // that timeline.
    static void add_from_patch(qel_patchreceiving_textbutton& button, qel_patch* patch);
    void apply(double fraction);
    qel_ptr<qel_widget> resolve(qel_address_tokens& tokens);
    void draw_in_view(double view_start, double view_width);

    // The motor-fader output (receiver address, value). Empty: the MIDI
    // device's send_to_receiver_key.
    static std::function<void(const std::string& receiver, float value)> send_to_motor_fader;

    size_t sequence_count() const { return sequences_.size(); }
    qel_sequence& sequence(size_t i) { return *sequences_[i]; }
    qel_sequence& add_sequence();
    float get_openness() const { return openness_; }
    float get_speed() const { return speed_; }

    qel_editabletextbutton title;

private:
    void construct();

    qel_rect closed_box_{0.0f, 0.0f, 32.0f, 1.0f};
    qel_rect open_box_{0.0f, 0.0f, 32.0f, 10.0f};
    qel_rect current_box_{0.0f, 0.0f, 0.0f, 0.0f};
    float openness_ = 1.0f;
    float speed_ = 1.0f;
    float step_ = open_step;
    std::vector<std::unique_ptr<qel_sequence>> sequences_;
};
