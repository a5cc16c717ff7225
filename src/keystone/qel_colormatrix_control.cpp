/*
 * Turns grabbed RGBA frames into a time-damped copy: set_size allocates one damped value per byte,
 * apply moves these toward the curve-corrected picture, and write_output turns them back into
 * bytes. Gains are computed on first use of a byte value and kept in tables until a curve edit
 * ends. Damping times are read from their fields on each apply with pixels, so changing them needs
 * no clearing.
 */
#include "keystone/qel_colormatrix_control.h"

#include "core/qel_globals.h"
#include "keystone/qel_dmx_attributes.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <tinyxml.h>

namespace {
// One list for every colour matrix: the choice only points at it.
const std::vector<std::string>& page_entries()
{
    // The order must match the page enum, and from entry 2 on curve_index too: draw shows
    // curves_[page - 2].
    static const std::vector<std::string> entries{"Damp Up",   "Damp Down",  "Brightness",
                                                  "Red Curve", "Green Curve", "Blue Curve"};
    return entries;
}

// Indexed by curve_index when saving and loading; reordering would put saved curves on the wrong
// channels.
const char* const curve_tags[4] = {"rgb_spline", "r_spline", "g_spline", "b_spline"};

constexpr int damp_min_ms = 10;
constexpr int damp_max_ms = 50000;
constexpr int damp_default_ms = 1000;

// Report ids of the children.
constexpr int report_curve = 0;
constexpr int report_page = 1;
constexpr int report_damp_up = 2;
constexpr int report_damp_down = 3;
}

qel_colormatrix_control::qel_colormatrix_control() : damp_up_(false), damp_down_(false)
{
    set_bbox(0.0f, 0.0f, 12.0f, 1.0f);
    const qel_ptr<qel_widget> self(this);

    page_choice_.set_elements(&page_entries());
    page_choice_.set_row_count(3);
    page_choice_.set_bboxx2(4.0f);
    page_choice_.set_selection(page_damp_up);
    page_choice_.set_receiver(self, report_page);

    // Flat at 0.5: every gain starts at 1.
    const std::vector<qel_spline_point> unity{{0.0, 0.5}, {0.5, 0.5}, {0.95, 0.5}};
    for (qel_splinecontrol& c : curves_) {
        c.set_points(unity, qel_splinecontrol::clamp);
        c.set_receiver(self, report_curve);
    }

    const struct {
        qel_intcontrol& field;
        int id;
    } fields[] = {{damp_up_, report_damp_up}, {damp_down_, report_damp_down}};
    for (const auto& f : fields) {
        f.field.min_value = damp_min_ms;
        f.field.max_value = damp_max_ms;
        f.field.step = 100;
        f.field.set_int(damp_default_ms);
        f.field.set_receiver(self, f.id);
    }
    clear_curve_cache();
}

qel_colormatrix_control::~qel_colormatrix_control() = default;

int qel_colormatrix_control::get_type()
{
    return qel_type_colormatrix;
}

// The four curves share one report id, so the end of an edit to one empties the tables of all;
// other reports change nothing here.
void qel_colormatrix_control::on_child_changed(const qel_value_event& e)
{
    if (static_cast<int>(e.sender_id) == report_curve && static_cast<int>(e.kind) == qel_mouse_release)
        clear_curve_cache();
}

void qel_colormatrix_control::clear_curve_cache()
{
    for (auto& table : cache_)
        table.fill(0.0);
}

void qel_colormatrix_control::set_size(int width, int height)
{
    // Cleared first so that the old and new buffers need not coexist; an empty state leaves apply
    // and write_output no bytes to handle.
    state_.clear();
    state_.shrink_to_fit();
    width_ = width;
    height_ = height;
    last_clock_ = qel_clock_ms.load();
    if (width > 0 && height > 0)
        state_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0);
}

void qel_colormatrix_control::fill_cache_slot(int g)
{
    const double v = g / 256.0;
    for (size_t c = 0; c < curves_.size(); ++c)
        cache_[c][static_cast<size_t>(g)] = 2.0 * curves_[c].evaluate(v);
}

void qel_colormatrix_control::apply(const unsigned char* rgba)
{
    const int now = qel_clock_ms.load();
    const double elapsed = static_cast<double>(now) - static_cast<double>(last_clock_);
    // Advanced even without a picture, so that a run of null frames does not add up to one large
    // damping step.
    last_clock_ = now;
    if (!rgba)
        return;
    // The largest move in this call as a share of 0..1: 40 ms at a damping of 1000 ms gives 0.04,
    // so at unity gain byte 128 (target 0.5) is reached from 0 in about 500 ms.
    const double rise = elapsed / damp_up_.get_int();
    const double fall = elapsed / damp_down_.get_int();
    const auto& brightness = cache_[curve_brightness];
    const size_t n = state_.size();
    for (size_t i = 0; i < n; ++i) {
        const int g = rgba[i];
        double v = g / 256.0;
        // A slot whose brightness is exactly 0 reads as empty and is
        // evaluated again: harmless, since its result is the same.
        if (brightness[static_cast<size_t>(g)] == 0.0)
            fill_cache_slot(g);
        const size_t channel = i % 4;
        if (channel < 3)
            v = v * brightness[static_cast<size_t>(g)] * cache_[channel + 1][static_cast<size_t>(g)];
        const double target = std::clamp(v, 0.0, 1.0);
        double& s = state_[i];
        // The inner limit stops at the target; the outer one keeps the value in 0..1 if the clock
        // steps back and the step turns negative.
        if (target > s)
            s = std::max(0.0, std::min(s + rise, target));
        else if (target < s)
            s = std::min(1.0, std::max(target, s - fall));
    }
}

void qel_colormatrix_control::write_output(unsigned char* rgba, size_t length) const
{
    if (!rgba)
        return;
    const size_t n = std::min(length, state_.size());
    // 1.0 scales to 256, which would wrap to 0 in a byte, hence the limit; 0.5 gives 128.
    for (size_t i = 0; i < n; ++i)
        rgba[i] = static_cast<unsigned char>(std::min(255, static_cast<int>(state_[i] * 256.0)));
}

void qel_colormatrix_control::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement e("ColorMatrixControl");
    e.SetAttribute("damp_up", damp_up_.get_int());
    e.SetAttribute("damp_down", damp_down_.get_int());
    for (size_t c = 0; c < curves_.size(); ++c) {
        TiXmlElement holder(curve_tags[c]);
        // TinyXML copies on insertion, so the holder must be filled before it is added.
        curves_[c].save_xml(&holder);
        e.InsertEndChild(holder);
    }
    parent->InsertEndChild(e);
}

void qel_colormatrix_control::load_xml(const TiXmlElement* e, int generation)
{
    if (e && std::string(e->Value()) != "ColorMatrixControl")
        e = e->FirstChildElement("ColorMatrixControl");
    if (!e)
        return;
    damp_up_.set_int(qel_int_attribute(e, "damp_up"));
    damp_down_.set_int(qel_int_attribute(e, "damp_down"));
    for (size_t c = 0; c < curves_.size(); ++c)
        if (const TiXmlElement* holder = e->FirstChildElement(curve_tags[c]))
            curves_[c].load_xml(holder, generation);
}
