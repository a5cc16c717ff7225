#include "control/qel_mapfacet.h"

#include "control/qel_facetreprogramdlg.h"
#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_control_links.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

std::function<int(qel_widget&)> qel_mapfacet::patch_number;
std::function<void(qel_mapfacet&)> qel_mapfacet::reprogram;

qel_mapfacet::qel_mapfacet(qel_iobase* device, int device_kind, int kind, int keyA, int keyB, qel_keymap* keymap)
    : device_(device), device_kind_(device_kind), kind_(kind), keyA_(keyA), keyB_(keyB), keymap_(keymap)
{
    if (device_)
        device_->add_facet(keyA_, keyB_, this);
}

qel_mapfacet::~qel_mapfacet()
{
    if (device_)
        device_->remove_facet(keyA_, keyB_, this);
}

void qel_mapfacet::show_event(float value)
{
    lit_ = true;
    last_event_ms_ = qel_clock_ms;
    last_value_ = value;
}

void qel_mapfacet::dispatch(float value)
{
    // At once, bypassing the pending queue, as the physical control would
    // be heard in this frame.
    if (device_)
        device_->dispatch_event(keyA_, keyB_, value, io_event_set, io_source_facet);
}

namespace {
bool plays_by_click(int kind)
{
    return kind == qel_facet_key || kind == qel_facet_white_key || kind == qel_facet_black_key;
}
}

void qel_mapfacet::handle_mouse_event(const qel_mouse_event& e)
{
    qel_widget::handle_mouse_event(e);
    if (qel_shift_held()) {
        // A Shift-drag onto the deletion area unprograms the pair; nothing
        // is played while Shift is held.
        if (e.kind != qel_mouse_release || !device_)
            return;
        qel_widget* target = qel_other_drop_target(this);
        if (target && target->get_type() == qel_type_linksunten)
            device_->remove_mapping(keyA_, keyB_);
        return;
    }
    switch (e.kind) {
    case qel_mouse_drag: {
        const double bottom = e.target_rect.y1, top = e.target_rect.y2;
        if (top == bottom)
            return;
        double v = (e.y - bottom) / (top - bottom);
        v = std::min(1.0, std::max(0.0, v));
        // Down to thousandths; the small lift keeps an exact thousandth
        // (0.3 reads as 0.29999...) from dropping a step.
        v = std::floor(v * 1000.0 + 1e-9) / 1000.0;
        dispatch(static_cast<float>(v));
        break;
    }
    case qel_mouse_hover:
        lit_ = true;
        last_event_ms_ = hover_ms_ = qel_clock_ms;
        break;
    case qel_mouse_press:
        if (plays_by_click(kind_))
            dispatch(1.0f);
        break;
    case qel_mouse_release:
        if (plays_by_click(kind_))
            dispatch(0.0f);
        break;
    case qel_mouse_right_press:
        if (reprogram)
            reprogram(*this);
        else
            qel_reprogram_facet(*this);
        break;
    default:
        break;
    }
}

float qel_mapfacet::glow_intensity() const
{
    if (!lit_)
        return 0.0f;
    const int64_t age = static_cast<int64_t>(qel_clock_ms) - last_event_ms_;
    float intensity = static_cast<float>(std::max<int64_t>(0, 1000 - age)) * 0.001f;
    if (intensity > 1.0f)
        intensity = 1.0f;
    switch (kind_) {
    case qel_facet_key:
        return intensity;
    case qel_facet_knob:
        return intensity * 0.4f * 0.4f;
    default:
        return intensity * 0.4f;
    }
}

// --- Programming by drop ------------------------------------------------------

namespace {
struct mapping_default {
    int device_kind;
    int widget_type;
    double delta;
    double time_ms;
    int type;
};

// The line a dropped widget gets, by device kind and widget type; a patch
// row takes the patch's number as delta.
constexpr mapping_default plain_defaults[] = {
    {qel_map_keyboard, qel_type_slider, 0.1, 100.0, 6},
    {qel_map_keyboard, qel_type_track, 0.1, 100.0, 6},
    {qel_map_midi, qel_type_choice, 0.0, 100.0, 3},
};

// Whether a patch row exists for the facet: any keyboard or DMX facet, and
// MIDI keys, pads and piano keys (a patch on a MIDI fader or knob would
// fire on every value).
bool has_patch_row(const qel_mapfacet& facet)
{
    switch (facet.device_kind()) {
    case qel_map_keyboard:
    case qel_map_dmx:
        return true;
    case qel_map_midi:
        return plays_by_click(facet.kind());
    default:
        return false;
    }
}
}

void qel_mapfacet::make_iomapline(qel_mapfacet& facet, qel_widget& widget)
{
    qel_iobase* device = facet.device();
    if (!device)
        return;
    std::string receiver;
    bool patch = false;
    if (widget.has_name()) {
        receiver = widget.get_name();
    } else if (widget.get_type() == qel_type_patch) {
        receiver = "/qel/set";
        patch = true;
    } else {
        qel_ref<qel_address_resolver> resolver;
        receiver = resolver->address_of(qel_ptr<qel_widget>(&widget));
    }
    if (receiver.empty())
        return;

    double delta = 0.0, time_ms = 0.0;
    int type = 1;
    if (patch) {
        if (has_patch_row(facet)) {
            delta = patch_number ? patch_number(widget) : io_no_key;
            type = 3;
        }
    } else {
        for (const mapping_default& d : plain_defaults)
            if (d.device_kind == facet.device_kind() && d.widget_type == widget.get_type()) {
                delta = d.delta;
                time_ms = d.time_ms;
                type = d.type;
            }
    }
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", facet.keyA());
    line.SetAttribute("keyB", facet.keyB());
    line.SetAttribute("receiver", receiver);
    writeDoubleAttribute(&line, "delta", delta);
    writeDoubleAttribute(&line, "time", time_ms);
    line.SetAttribute("type", type);

    TiXmlElement map = device->get_mapping_xml();
    map.InsertEndChild(line);
    // set_mapping keeps the later of two lines with the same keys and
    // receiver, so a second drop replaces the first.
    device->set_mapping(map);
}

void qel_mapfacet::install_linker()
{
    qel_facet_linker = [](const qel_ptr<qel_widget>& target, const qel_ptr<qel_widget>& control) {
        auto* facet = dynamic_cast<qel_mapfacet*>(target.raw());
        if (facet && control)
            make_iomapline(*facet, *control);
    };
}
