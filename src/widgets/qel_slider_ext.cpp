/*
 * Shares one row's width among title, fader and spin control, and keeps the fader's expanded
 * rectangle equal to its normal one so that a touch changes no geometry.
 */
#include "widgets/qel_slider_ext.h"

qel_slider_ext::qel_slider_ext()
{
    horizontal = true;
    qel_slider::set_bbox(0.0f, 0.0f, 1.0f, 1.0f);
    spin.attach(qel_ptr<qel_widget>(this));
    set_bboxx2(20.0f);
}

void qel_slider_ext::set_bboxx2(float w)
{
    // At 10 units both branches give 4, 3.5 and 2.5, so the layout does not jump there.
    const bool narrow = w < 10.0f;
    const float title_w = narrow ? 4.0f : 0.4f * w;
    const float slider_w = narrow ? 3.5f : 0.35f * w;
    const float spin_w = narrow ? 2.5f : 0.25f * w;
    title_rect.x2 = title_w;
    bboxx2 = slider_w;
    bboxy2 = 1.0f;
    expanded_rect = qel_rect(bboxx1, bboxy1, slider_w, 1.0f);
    normal_rect = expanded_rect;
    spin.set_bboxx2(spin_w);
}

void qel_slider_ext::set_bboxy2(float y2)
{
    qel_slider::set_bboxy2(y2);
    spin.set_bboxy2(y2);
}

float qel_slider_ext::get_width()
{
    return title_rect.x2 + (bboxx2 - bboxx1) + (spin.bboxx2 - spin.bboxx1);
}

void qel_slider_ext::load_xml(const TiXmlElement* element, int generation)
{
    // Remembers the laid-out rectangle, which untouch puts back after the load.
    touch();
    qel_slider::load_xml(element, generation);
    untouch();
}
