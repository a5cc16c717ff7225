// A layer fader laid out in one row: a title, the fader, and a spin control
// that shows and edits the fader's value. It never grows when touched. Main
// thread only; owns its spin control.
#pragma once
#include "widgets/qel_layerslider.h"
#include "widgets/qel_spinctrl.h"

#include <string>

class qel_slider_ext : public qel_layerslider {
public:
    // Horizontal, laid out for a row 20 units wide.
    qel_slider_ext();

    // Lays the row out for a total width x2: title 4, fader 3.5, spin 2.5
    // below 10 units, else 40 %, 35 % and 25 %.
    void set_bboxx2(float x2) override;
    void set_bboxy2(float y2) override;
    float get_width() override;
    void draw() override;
    // Keeps the laid-out rectangle over a rectangle stored in the element.
    void load_xml(const TiXmlElement* element, int generation) override;

    void set_title(const std::string& t) { title = t; }
    float get_title_width() const { return title_rect.x2; }
    qel_spinctrl& get_spin() { return spin; }

private:
    qel_spinctrl spin;
    qel_rect title_rect{0.0f, 0.0f, 1.0f, 1.0f};
    std::string title;
};
