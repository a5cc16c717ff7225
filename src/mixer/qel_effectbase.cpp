/*
 * Keeps the parameter widgets that an effect holds for each owner. They are built from the
 * parameter table when first needed, as a list with exactly one entry per parameter, null where
 * there is no widget. Lookup and export go by parameter index, while saving and loading count
 * existing widgets alone. Releasing an owner gives back its textures and destroys its widgets.
 */
#include "mixer/qel_effectbase.h"

#include "widgets/qel_colorpicker.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_widget.h"

#include <algorithm>

namespace {
// Title, fader and number field laid out for this many GUI units.
constexpr float parameter_row_width = 13.0f;

// The owner becomes the widget's parent, while the unique_ptr, kept in widgets_, holds the
// ownership.
std::unique_ptr<qel_widget> make_parameter_widget(const qel_effect_parameter& p, qel_widget* owner)
{
    std::unique_ptr<qel_widget> w;
    switch (p.widget_kind) {
    case qel_parameter_widget::slider: {
        auto s = std::make_unique<qel_slider_ext>();
        s->set_title(p.label);
        s->set_bboxx2(parameter_row_width);
        // A high end below the low one leaves a range of width 0.
        s->set_scale(static_cast<float>(p.p[0]), static_cast<float>(std::max(p.p[0], p.p[1])));
        s->set_range(p.p[0], p.p[1]);
        s->set_value(static_cast<float>(p.p[2]));
        s->set_value2(static_cast<float>(p.p[2]));
        w = std::move(s);
        break;
    }
    case qel_parameter_widget::colour: {
        auto c = std::make_unique<qel_colorpicker>();
        c->set_color(static_cast<float>(p.p[0]), static_cast<float>(p.p[1]), static_cast<float>(p.p[2]),
                     static_cast<float>(p.p[3]));
        w = std::move(c);
        break;
    }
    default:
        return nullptr;
    }
    w->set_label(p.label);
    w->set_parent(qel_ptr<qel_widget>(owner));
    return w;
}
}

void qel_effectbase::make_widgets(qel_widget* owner)
{
    // An owner already listed keeps its widgets and the values set in them, so the other methods
    // can call this first each time.
    if (!owner || widgets_.count(owner))
        return;
    std::vector<std::unique_ptr<qel_widget>> made;
    for (const qel_effect_parameter& p : tables_.parameters)
        made.push_back(make_parameter_widget(p, owner));
    widgets_[owner] = std::move(made);
}

qel_ptr<qel_widget> qel_effectbase::get_widget(qel_widget* owner, int index)
{
    if (!owner)
        return {};
    make_widgets(owner);
    const auto& list = widgets_[owner];
    if (index < 0 || static_cast<size_t>(index) >= list.size() || !list[static_cast<size_t>(index)])
        return {};
    return qel_ptr<qel_widget>(list[static_cast<size_t>(index)].get());
}

qel_ptr<qel_widget> qel_effectbase::get_parameter_widget(qel_widget* owner, int index)
{
    // Tested before get_widget, which would make the owner's widgets even for an index out of
    // range.
    if (index < 0 || static_cast<size_t>(index) >= tables_.parameters.size())
        return {};
    return get_widget(owner, index);
}

void qel_effectbase::save_widgets(qel_widget* owner, TiXmlElement* element)
{
    if (!owner || !element)
        return;
    make_widgets(owner);
    for (const auto& w : widgets_[owner])
        if (w)
            w->save_xml(element);
}

void qel_effectbase::load_widget(qel_widget* owner, int index, const TiXmlElement* node, int generation)
{
    if (!owner || !node || index < 0)
        return;
    make_widgets(owner);
    int n = 0;
    for (const auto& w : widgets_[owner]) {
        if (!w)
            continue;
        // For a list of slider, null, colour, index 1 loads the colour widget, because
        // save_widgets left the null entry out.
        if (n++ == index) {
            w->load_xml(node, generation);
            return;
        }
    }
}

void qel_effectbase::export_values(const std::string& prefix, std::map<std::string, float>& values,
                                   qel_widget* owner)
{
    if (!owner)
        return;
    make_widgets(owner);
    const auto& list = widgets_[owner];
    // Null entries leave gaps in the numbering: slider, null, colour with prefix "p" gives the
    // keys p0 and p2.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i])
            values[prefix + std::to_string(i)] = list[i]->get_value();
}

void qel_effectbase::release_owner(const qel_widget* owner)
{
    for (qel_effect_sampler& s : tables_.samplers) {
        auto entry = s.textures.find(owner);
        // An owner can have widgets here without textures, so a sampler that has no entry for it
        // does not end the work.
        if (entry == s.textures.end())
            continue;
        give_back_textures(entry->second);
        s.textures.erase(entry);
    }
    auto entry = widgets_.find(owner);
    if (entry == widgets_.end())
        return;
    auto& list = entry->second;
    while (!list.empty())
        list.pop_back();  // the last first
    widgets_.erase(entry);
}
