// One control point of a keystone element's surface (and of the mask's
// surface): a position relative to its element, a texture coordinate into
// the element's source and a colour the surface takes there, plus the
// animation states the animation controller blends between. Dragged in the
// keystone editor, driven over OSC by "…/pivot/col/C/row/R/xposition" and
// "…/yposition". Main thread only; owned by its element.
#pragma once
#include "keystone/qel_animateable.h"
#include "widgets/qel_selectablepivot.h"

#include <memory>
#include <string>
#include <vector>

class qel_keystone2element;

// One stored animation state.
struct keystone_pivot_animateable {
    double transX = 0.0;
    double transY = 0.0;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

class qel_keystone2pivot : public qel_animateable<keystone_pivot_animateable>,
                           public qel_selectablepivot<qel_keystone2pivot> {
public:
    // Colour: the current drawing colour (qel_current_color). Throws
    // "No strong pointer yet" without a widget registry.
    explicit qel_keystone2pivot(qel_keystone2element* element);
    ~qel_keystone2pivot() override;

    int get_type() override;  // 31
    // Press: selects it and asks the host for the pivot page; then the
    // pivot's own handling; a drag publishes the position.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // The 9-pixel handle and its outline (GL).
    void draw() override;
    // Appends "Keystone2Pivot" (u_coord, v_coord; color; Pivot; Animateable).
    void save_xml(TiXmlElement* parent) override;
    // element: the "Keystone2Pivot" element itself; missing parts keep
    // their values; states are appended.
    void load_xml(const TiXmlElement* element, int generation) override;
    // A value without an axis name goes to the widget base.
    bool handle_osc_message(const std::vector<qel_osc_argument>& args, const std::string& text) override;
    // "xposition" or "yposition": the first numeric argument (after the
    // text's one) becomes transX or transY, clamped to -0.5..1.5, relative
    // to the element; nothing is published. Other names or arguments go to
    // the widget base. True when handled.
    bool handle_osc_axis(const std::string& axis, const std::vector<qel_osc_argument>& args,
                         const std::string& text);
    // The "xposition" and "yposition" children lead their OSC values here.
    qel_ptr<qel_widget> find_child(const std::string& token) override;

    // qel_animateable
    void apply(float position) override;
    keystone_pivot_animateable get_animation_state() override;
    void save_states(TiXmlElement* parent) override;
    void load_states(const TiXmlElement* element, int generation) override;

    // Absolute position in output space (element position added).
    void get_position(double& x, double& y) const;
    void set_position(double x, double y);
    void get_texcoord(double& u, double& v) const { u = u_; v = v_; }
    void set_texcoord(double u, double v);
    void get_color(float& r, float& g, float& b, float& a) const;
    void set_color(float r, float g, float b, float a);
    // Without publishing (the element's grid builder).
    void init(double u, double v, float r, float g, float b, float a);
    bool element_shows_construction() const;
    qel_keystone2element* get_element() const { return element_; }

private:
    class axis;
    // transX or transY, clamped to -0.5..1.5 ("xposition" or "yposition").
    void set_axis(const std::string& name, float v);
    qel_keystone2element* element_;
    double u_ = 0.0, v_ = 0.0;
    float r_ = 1.0f, g_ = 1.0f, b_ = 1.0f, a_ = 1.0f;
    std::vector<std::unique_ptr<axis>> axes_;  // "xposition", "yposition"
};
