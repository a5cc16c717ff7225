/*
 * Edits the values that the selected pivots have in common. set_selection sorts them into five
 * groups, for u, v, colour, x and y; a coordinate on which they differ leaves its group empty and
 * its control disabled. An edit arrives in on_child_changed, is stored in the page's own fields,
 * and apply_to_pivots writes it to the matching group. While set_selection fills the controls,
 * ready_ holds back that last step. In the other direction, the pixel fields follow the pivots
 * through pixel_of_group.
 */
#include "keystone/qel_keystone2pivotcontrol.h"

#include "core/qel_gl.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cmath>
#include <wx/intl.h>

namespace {
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

void set_pixel_field(qel_intcontrol& field, const char* prefix, const char* label, int extent)
{
    field.prefix = translated(prefix);
    field.shown_prefix = field.prefix;
    field.set_label(translated(label));
    field.set_bboxx2(6.0f);
    // A tenth of the output beyond either edge, so a projection can reach
    // past the picture.
    field.min_value = static_cast<int>(-0.1 * extent);
    // The cast cuts toward zero: an extent of 1920 gives -192 to 2112, and 768 gives -76 to 844.
    field.max_value = static_cast<int>(1.1 * extent);
    field.step = 1;
    field.set_int(field.get_int());
}

// Each group keeps a pivot only while every pivot before it had the first
// one's value; the first that differs empties the group for good. NaN
// counts as different.
template <class Value>
void narrow(std::vector<qel_ptr<qel_keystone2pivot>>& group, bool& broken, const qel_ptr<qel_keystone2pivot>& p,
            Value value)
{
    if (broken)
        return;
    // Comparing with the front is enough, since every kept pivot equals it. For u values 0, 0,
    // 0.5, 0 the second is added, the third empties the group and the fourth is no longer looked
    // at.
    if (!group.empty() && value(*group.front()) == value(*p)) {
        group.push_back(p);
    } else {
        group.clear();
        broken = true;
    }
}

double u_of(qel_keystone2pivot& p)
{
    double u = 0.0, v = 0.0;
    p.get_texcoord(u, v);
    return u;
}
double v_of(qel_keystone2pivot& p)
{
    double u = 0.0, v = 0.0;
    p.get_texcoord(u, v);
    return v;
}
}

qel_keystone2pivotcontrol::qel_keystone2pivotcontrol()
{
    set_bbox(0.0f, 0.0f, 17.25f, 6.0f);
    const qel_ptr<qel_widget> self(this);
    int w = 0, h = 0;
    // The size read here sets the limits of the pixel fields; the conversions between pixels and
    // positions read it anew each time.
    qel_mixer_render_size(w, h);

    mode_entries = {translated("Pos"), translated("Color")};
    mode_choice.set_bboxx2(3.0f);
    mode_choice.set_elements(&mode_entries);
    mode_choice.set_row_count(2);

    spin_control.set_bboxx2(5.0f);
    spin_control.set_receiver(self, id_spin);

    hor_button.set_text("Hor");
    hor_button.set_bboxx2(1.5f);
    hor_button.set_receiver(self, id_hor);
    ver_button.set_text("Ver");
    ver_button.set_bboxx2(1.5f);
    ver_button.set_receiver(self, id_ver);

    set_pixel_field(pixel_x, "Pixel X", "The x pixel position", w);
    set_pixel_field(pixel_y, "Pixel Y", "The y pixel position", h);
    pixel_x.set_receiver(self, id_pixel_x);
    pixel_y.set_receiver(self, id_pixel_y);
    // The first callback supplies the number to follow, or nullopt when the group is empty; the
    // second supplies the means to put the pivots back.
    pixel_x.follow([this] { return pixel_of_group(true); }, [this] { return place_snapshot(); });
    pixel_y.follow([this] { return pixel_of_group(false); }, [this] { return place_snapshot(); });

    colour_picker.set_receiver(self, id_colour);
    const qel_color c = qel_current_color();
    r_ = c.r;
    g_ = c.g;
    b_ = c.b;
    a_ = c.a;
}

qel_keystone2pivotcontrol::~qel_keystone2pivotcontrol()
{
    // The choice was given the address of mode_entries and the spin control may be attached to one
    // of the buttons; both let go before the members are destroyed.
    mode_choice.set_elements(nullptr);
    spin_control.attach({});
}

int qel_keystone2pivotcontrol::get_type()
{
    return qel_type_keystone2pivotcontrol;
}

void qel_keystone2pivotcontrol::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
}

void qel_keystone2pivotcontrol::set_selection(const std::vector<qel_ptr<qel_keystone2pivot>>& selection)
{
    u_group_.clear();
    v_group_.clear();
    colour_group_.clear();
    x_group_.clear();
    y_group_.clear();
    std::vector<qel_ptr<qel_keystone2pivot>> pivots;
    for (const qel_ptr<qel_keystone2pivot>& p : selection) {
        if (p)
            pivots.push_back(p);
    }
    // With nothing selected the groups stay empty, so later edits reach no pivot; the controls are
    // left as they are.
    if (pivots.empty())
        return;

    // The first pivot starts each group, because narrow compares with the front and treats an
    // empty group as broken.
    for (auto* group : {&u_group_, &v_group_, &colour_group_, &x_group_, &y_group_})
        group->push_back(pivots.front());
    bool u_broken = false, v_broken = false, x_broken = false, y_broken = false;
    for (size_t i = 1; i < pivots.size(); ++i) {
        const qel_ptr<qel_keystone2pivot>& p = pivots[i];
        narrow(u_group_, u_broken, p, u_of);
        narrow(v_group_, v_broken, p, v_of);
        // Compares offsets, not absolute places: two pivots at 0.5 agree even if their elements
        // stand at 0 and 0.25.
        narrow(x_group_, x_broken, p, [](qel_keystone2pivot& q) { return q.transX; });
        narrow(y_group_, y_broken, p, [](qel_keystone2pivot& q) { return q.transY; });
        // Colour is not narrowed, so the group holds the whole selection and an edit gives all of
        // its pivots the same colour.
        colour_group_.push_back(p);
    }

    // Filling the controls makes them report to the page like edits.
    spin_control.attach({});
    // Until this is true again apply_to_pivots returns at once, so a report caused by the filling
    // cannot write to the pivots.
    ready_ = false;
    pixel_x_value_ = pixel_y_value_ = 0.0;
    hor_button.set_enabled(!u_group_.empty());
    ver_button.set_enabled(!v_group_.empty());
    pixel_x.set_enabled(!x_group_.empty());
    pixel_y.set_enabled(!y_group_.empty());
    colour_picker.set_enabled(!colour_group_.empty());

    if (!u_group_.empty()) {
        u_ = u_of(*u_group_.front());
        hor_button.set_text("Hor");
        // The button carries the coordinate as its value; edit_with_spin_control reads it back
        // from there.
        hor_button.set_value(static_cast<float>(u_));
    } else {
        hor_button.set_text("--");
    }
    if (!v_group_.empty()) {
        v_ = v_of(*v_group_.front());
        ver_button.set_text("Ver");
        ver_button.set_value(static_cast<float>(v_));
    } else {
        ver_button.set_text("--");
    }

    fill_pixel_fields();

    if (!colour_group_.empty()) {
        // The colours may differ; the last pivot's is the one shown.
        colour_group_.back()->get_color(r_, g_, b_, a_);
        colour_picker.set_color(r_, g_, b_, a_);
    }
    ready_ = true;
}

void qel_keystone2pivotcontrol::drop_gone_pivots()
{
    // The groups take only pointers that are set, so one that tests false now has lost its pivot
    // since. This has to run before a group's pointers are dereferenced.
    for (auto* group : {&u_group_, &v_group_, &colour_group_, &x_group_, &y_group_})
        group->erase(std::remove_if(group->begin(), group->end(),
                                    [](const qel_ptr<qel_keystone2pivot>& p) { return !p; }),
                     group->end());
}

std::optional<int> qel_keystone2pivotcontrol::pixel_of_group(bool x_axis)
{
    drop_gone_pivots();
    const std::vector<qel_ptr<qel_keystone2pivot>>& group = x_axis ? x_group_ : y_group_;
    if (group.empty())
        return std::nullopt;
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    double x = 0.0, y = 0.0;
    // The last pivot stands for the group, and its absolute position includes the element's. For
    // example, 0.49999997 at a width of 1920 is about 959.9999, which rounds to 960 where a plain
    // cast would give 959.
    group.back()->get_position(x, y);
    // Rounded: a place reached by whole-pixel steps in float coordinates
    // lies a hair beside the pixel it means.
    return static_cast<int>(std::lround(x_axis ? x * w : y * h));
}

qel_restorer qel_keystone2pivotcontrol::place_snapshot()
{
    struct place {
        qel_ptr<qel_keystone2pivot> pivot;
        float x, y;
    };
    // Both coordinates are kept for pivots of either group. A pivot in both groups is listed twice
    // with the same values, so restoring it twice changes nothing.
    std::vector<place> places;
    for (const auto* group : {&x_group_, &y_group_})
        for (const qel_ptr<qel_keystone2pivot>& p : *group)
            if (p)
                places.push_back({p, p->transX, p->transY});
    // Captured by value, so the restorer has its own list and does not depend on the page or its
    // groups.
    return [places] {
        for (const place& p : places) {
            // The pivot may have gone between the snapshot and the restore.
            if (!p.pivot)
                continue;
            p.pivot->transX = p.x;
            p.pivot->transY = p.y;
        }
    };
}

void qel_keystone2pivotcontrol::fill_pixel_fields()
{
    // An empty group shows 0 (behind "---").
    pixel_x_value_ = pixel_of_group(true).value_or(0);
    pixel_y_value_ = pixel_of_group(false).value_or(0);
    pixel_x.set_int(static_cast<int>(pixel_x_value_));
    pixel_y.set_int(static_cast<int>(pixel_y_value_));
}

void qel_keystone2pivotcontrol::show_moved_positions()
{
    pixel_x.take_followed_value();
    pixel_y.take_followed_value();
}

void qel_keystone2pivotcontrol::edit_with_spin_control(int target)
{
    // Anything but id_hor is treated as the vertical button. A disabled button stands for an empty
    // group, so there is nothing to edit.
    qel_textbutton& button = target == id_hor ? hor_button : ver_button;
    if (!button.get_enabled())
        return;
    // Attached before the value is used, so the spin control works on the button touched last.
    spin_control.attach(qel_ptr<qel_widget>(&button));
    spin_target_ = target;
    if (target == id_hor) {
        u_ = button.get_value();
        apply_to_pivots(group_u);
    } else {
        v_ = button.get_value();
        apply_to_pivots(group_v);
    }
}

void qel_keystone2pivotcontrol::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    // The spin control's own reports (every key) change nothing here: a
    // number it takes reaches the pivots through the button it edits.
    if (kind == qel_mouse_drag || kind == qel_mouse_press || kind == qel_mouse_release) {
        switch (id) {
        case id_hor:
        case id_ver:
            edit_with_spin_control(id);
            break;
        case id_colour: {
            // The colour is copied into the page first, because apply_to_pivots reads only the
            // page's own fields.
            const qel_color c = colour_picker.get_color();
            r_ = c.r;
            g_ = c.g;
            b_ = c.b;
            a_ = c.a;
            apply_to_pivots(group_colour);
            break;
        }
        default:
            break;
        }
    } else if (kind == 2) {
        // The pixel fields act on kind 2 alone; a mouse report from them ends in the default
        // branch above.
        if (id == id_pixel_x) {
            pixel_x_value_ = pixel_x.get_int();
            apply_to_pivots(group_x);
        } else if (id == id_pixel_y) {
            pixel_y_value_ = pixel_y.get_int();
            apply_to_pivots(group_y);
        }
    }
}

void qel_keystone2pivotcontrol::apply_to_pivots(unsigned groups)
{
    if (!ready_)
        return;
    // The loops below dereference each pointer unchecked, so emptied ones have to be removed
    // first.
    drop_gone_pivots();
    if (groups & group_u) {
        // set_texcoord takes both coordinates, so each pivot's own v is handed back to it and only
        // u changes.
        for (const qel_ptr<qel_keystone2pivot>& p : u_group_)
            p->set_texcoord(u_, v_of(*p));
    }
    if (groups & group_v) {
        for (const qel_ptr<qel_keystone2pivot>& p : v_group_)
            p->set_texcoord(u_of(*p), v_);
    }
    if (groups & group_colour) {
        for (const qel_ptr<qel_keystone2pivot>& p : colour_group_)
            p->set_color(r_, g_, b_, a_);
    }
    // A width or height of 0 skips its axis instead of dividing by it.
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    // Only the axis of the field moves: the other one keeps its value as
    // it is stored.
    if ((groups & group_x) && w > 0) {
        // The inverse of pixel_of_group: pixel 960 at width 1920 is 0.5, and with the element at
        // 0.25 the pivot stores 0.25. Pivots of different elements thus land on the same pixel.
        // The offset is written directly, without publishing, unlike the texture coordinate and
        // colour above.
        for (const qel_ptr<qel_keystone2pivot>& p : x_group_)
            p->transX = static_cast<float>(pixel_x_value_ / w - p->get_element()->transX);
    }
    if ((groups & group_y) && h > 0) {
        // The same for y, again unclamped: 1188 at height 1080 gives 1.1, a tenth beyond the
        // output's edge.
        for (const qel_ptr<qel_keystone2pivot>& p : y_group_)
            p->transY = static_cast<float>(pixel_y_value_ / h - p->get_element()->transY);
    }
}
