// The soft-edge kinds' ramp curve and its alpha.
#include "keystone/qel_keystone2element.h"

#include <algorithm>
#include <cmath>

void qel_keystone2element::softedge_alpha(unsigned char out[256])
{
    for (int i = 0; i < 256; ++i) {
        const double x = kind == qel_kind_softedge_right ? i / 256.0 : 1.0 - i / 256.0;
        const double y = x;
        const double a = std::clamp(std::pow(1.1 * y, 5.0), 0.0, 1.0);
        out[i] = static_cast<unsigned char>(std::trunc(a * 255.0));
    }
}

void qel_keystone2element::make_spline() {}
void qel_keystone2element::delete_spline() {}
void qel_keystone2element::save_spline(TiXmlElement*) {}
void qel_keystone2element::load_spline(const TiXmlElement*, int)
{
    update_softedge_texture();
}
void qel_keystone2element::draw_spline() {}
