// What the keystone tests share: a widget registry in a temporary folder, a
// fixed render size, and elements built as the stage builds them.
#pragma once
#include "keystone/qel_keystone2_host.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "mixer/qel_mixer_hooks.h"
#include "widgets/qel_selectablepivot.h"
#include "widgets/qel_widget_fixture.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

// The render size the hooks report while it lives.
class render_size_scope {
public:
    render_size_scope(int w, int h)
    {
        qel_mixer_room_hooks().render_size = [w, h](int& rw, int& rh) {
            rw = w;
            rh = h;
        };
    }
    ~render_size_scope() { qel_mixer_room_hooks().render_size = nullptr; }
};

// A host that notes what elements and pivots ask of it.
class recording_host : public qel_keystone2_host {
public:
    recording_host() { qel_set_keystone_host(this); }
    ~recording_host() override { qel_set_keystone_host(nullptr); }
    void show_element_page(qel_keystone2element* e) override { element_pages.push_back(e); }
    void show_pivot_page(qel_keystone2pivot* p) override { pivot_pages.push_back(p); }
    void delete_element(qel_keystone2element* e) override { deleted.push_back(e); }
    void change_element_order(int step) override { order_steps.push_back(step); }
    void duplicate_selected_element() override { ++duplicates; }

    std::vector<int> order_steps;
    int duplicates = 0;
    std::vector<qel_keystone2element*> element_pages;
    std::vector<qel_keystone2pivot*> pivot_pages;
    std::vector<qel_keystone2element*> deleted;
};

// The default element's geometry: -0.5..0.5 around its position, the whole
// source, n points a side.
inline std::unique_ptr<qel_keystone2element> make_element(int n = 2, int precision = 10, unsigned kind = 0,
                                                           float overlap = 0.0f)
{
    auto e = std::make_unique<qel_keystone2element>(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, n, precision,
                                                    kind, overlap);
    e->set_origin(0.5f, 0.5f);
    return e;
}

inline void clear_keystone_selections()
{
    for (const auto& p : qel_selectablepivot<qel_keystone2pivot>::get_selection())
        qel_selectablepivot<qel_keystone2pivot>::deselect(p.raw());
    for (const auto& e : qel_selectablepivot<qel_keystone2element>::get_selection())
        qel_selectablepivot<qel_keystone2element>::deselect(e.raw());
    qel_pivot::selected_pivots.clear();
}

// A saved form without the registry ids, which differ from widget to widget.
inline std::string without_ids(const std::string& xml)
{
    std::string out;
    const std::string mark = " id=\"";
    size_t pos = 0;
    while (pos < xml.size()) {
        const size_t at = xml.find(mark, pos);
        if (at == std::string::npos) {
            out.append(xml, pos, std::string::npos);
            break;
        }
        size_t end = at + mark.size();
        while (end < xml.size() && std::isdigit(static_cast<unsigned char>(xml[end])))
            ++end;
        if (end < xml.size() && xml[end] == '"' && end > at + mark.size()) {
            out.append(xml, pos, at - pos);
            pos = end + 1;
        } else {
            out.append(xml, pos, end - pos);
            pos = end;
        }
    }
    return out;
}
