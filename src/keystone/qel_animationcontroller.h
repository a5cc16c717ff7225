// Moves a set of keystone pivots between two recorded states: "Set
// Selection" takes the selected pivots, "State 1" and "State 2" record where
// they are, and the position slider (or OSC to "/qel/keystone_io_animator",
// an IO map line, a tween) blends every driven pivot between its states
// through a motion curve. It has no clock of its own. Main thread only; a
// member of the keystone stage.
#pragma once
#include "widgets/qel_button.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <set>
#include <vector>

class qel_animateablebase;

class qel_animationcontroller : public qel_widget {
public:
    enum report { report_slider = 0, report_state1 = 1, report_state2 = 2, report_set_selection = 3, report_show = 4 };

    // Named "/qel/keystone_io_animator", in the update set.
    qel_animationcontroller();
    // Every driven animateable is let go.
    ~qel_animationcontroller() override;

    int get_type() override;  // 40
    // The widget value, then the position slider.
    void set_value(float v) override;
    // Applies the curve's value to the driven pivots when the blend input
    // moved.
    void update() override;
    // The panel from the current origin downwards (GL).
    void draw() override;
    void on_child_changed(const qel_value_event& e) override;
    // Appends "AnimationController".
    void save_xml(TiXmlElement* parent) override;
    // Reads parent's first "AnimationController"; referenced pivots are
    // found among the widgets of this load generation.
    void load_xml(const TiXmlElement* parent, int generation) override;

    // Drives a from now on (taking it from another controller that drove it).
    void adopt(qel_animateablebase* a);
    // From an animateable's destructor.
    void forget(qel_animateablebase* a);
    // "Set Selection": asks before changing a non-empty set; on Yes the
    // states of the driven ones are dropped (they stay driven), then the
    // selected keystone pivots are adopted.
    void take_selection();
    // "Show": the driven pivots become the pivot multi-selection.
    void show_driven();
    // The blend input: lo + (hi - lo) x the slider's value.
    double blend_input();

    const std::set<qel_animateablebase*>& driven() const { return driven_; }
    // The driven ones in the order they were adopted (the order they are
    // saved in, so that a loaded set saves as it was read).
    const std::vector<qel_animateablebase*>& driven_in_order() const { return adopted_; }
    qel_splinecontrol& curve() { return curve_; }
    qel_slider& position_slider() { return slider_; }
    qel_openpanelchoice& open_toggle() { return open_toggle_; }
    std::string get_title() const { return title_.get_text(); }
    void set_title(const std::string& t) { title_.set_text(t); }
    bool is_open();
    // The blend input the driven ones were last moved for (-1 at first).
    double last_position() const { return last_position_; }

private:
    qel_openpanelchoice open_toggle_;  // value above 0.5: open
    qel_editabletextbutton title_;
    qel_textbutton set_selection_;
    qel_textbutton show_;
    qel_textbutton state1_;
    qel_textbutton state2_;
    qel_slider slider_;
    qel_spinctrl position_field_;
    qel_splinecontrol curve_;
    double last_position_ = -1.0;
    std::set<qel_animateablebase*> driven_;
    std::vector<qel_animateablebase*> adopted_;  // the same, in adoption order
};
