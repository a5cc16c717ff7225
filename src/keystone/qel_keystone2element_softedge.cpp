// The soft-edge kinds' ramp curve: made with the element, saved inside it,
// and turned into the ramp's alpha.
#include "keystone/qel_keystone2element.h"

#include "widgets/qel_splinecontrol.h"

#include <algorithm>
#include <cmath>
#include <tinyxml.h>

namespace {
constexpr int spline_report_id = 10001;
}

void qel_keystone2element::softedge_alpha(unsigned char out[256])
{
    for (int i = 0; i < 256; ++i) {
        // The two kinds mirror each other: i = 64 gives x 0.25 for the right edge and 0.75 for the
        // left. Without a curve, y is x itself.
        const double x = kind == qel_kind_softedge_right ? i / 256.0 : 1.0 - i / 256.0;
        const double y = spline ? spline->evaluate(x) : x;
        // Full alpha is reached early, at y = 1 / 1.1, about 0.91; y = 0.5 gives 0.55 to the
        // fifth, about 0.05, stored as 12. The negated test below turns NaN as well as negative
        // values into 0 before the cast.
        double a = std::pow(1.1 * y, 5.0);
        if (!(a >= 0.0))
            a = 0.0;
        a = std::min(a, 1.0);
        out[i] = static_cast<unsigned char>(std::trunc(a * 255.0));
    }
}

void qel_keystone2element::make_spline()
{
    if (spline)
        return;
    auto* curve = new qel_splinecontrol({{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    spline = qel_ptr<qel_splinecontrol>(curve);
    curve->set_receiver(qel_ptr<qel_widget>(this), spline_report_id);
}

void qel_keystone2element::delete_spline()
{
    qel_splinecontrol* curve = spline.raw();
    spline.release();
    delete curve;
}

void qel_keystone2element::save_spline(TiXmlElement* element)
{
    if (spline)
        spline->save_xml(element);
}

void qel_keystone2element::load_spline(const TiXmlElement* element, int generation)
{
    if (!element || !element->FirstChildElement("SplineCurve"))
        return;
    if (!spline) {
        auto* curve = new qel_splinecontrol({{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
        spline = qel_ptr<qel_splinecontrol>(curve);
        // A new curve has no receiver while it loads, so its reports can't reach the element
        // before the curve is complete.
        curve->set_receiver(qel_ptr<qel_widget>(), 0);
    }
    spline->load_xml(element, generation);
    spline->set_receiver(qel_ptr<qel_widget>(this), spline_report_id);
    update_softedge_texture();
}
