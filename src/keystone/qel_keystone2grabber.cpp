// The grabber base: region, grab size and the grab-size question.
#include "keystone/qel_keystone2grabber.h"

#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "keystone/qel_dialog_grabber.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "widgets/qel_textbutton.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>

#include <algorithm>

// Keeps the sampling rectangle, the read-back size and their saved form consistent for the
// grabbers built on this base. Positions flow from the pivots through snap_rectangle() into
// compute_region(), which scales them into region_. The size is held by readback_ alone, and
// dialog answers and file values both reach it through the virtual set_grab_size(), so an override
// can resize its own data along with it. snap_rectangle() has to run after pivot 1 or 2 moves and
// before the region is computed, because compute_region() reads pivot 0 as a corner. While this
// hook is set, it answers the size question and no dialog opens.
std::function<qel_grab_size_answer(int, int, int, int)> qel_keystone2grabber::ask_grab_size;

qel_keystone2grabber::qel_keystone2grabber()
    : qel_keystone2element(-0.05f, -0.05f, 0.05f, 0.05f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 3, qel_kind_grabber, 0.0f),
      readback_(std::make_unique<qel_framebuffer_grabber>())
{
    set_element_name(wxGetTranslation("Grabber").ToStdString(wxConvUTF8));
    opacity = 0.8f;
}

qel_keystone2grabber::~qel_keystone2grabber()
{
    readback_.reset();
}

void qel_keystone2grabber::handle_mouse_event(const qel_mouse_event& e)
{
    qel_keystone2element::handle_mouse_event(e);
    // A grabber's construction is hidden from its creation on, and what its
    // label says (where a network grabber's stream is) is wanted before the
    // corners are; with the construction shown the pivot's handling has
    // shown the label already.
    if (e.kind == qel_mouse_hover && !show_construction)
        show_hover_label(get_label());
}

void qel_keystone2grabber::copy_grabbed_pixels(unsigned char* destination)
{
    readback_->copy_pixels(destination);
}

void qel_keystone2grabber::grab_size(int& w, int& h)
{
    w = readback_->width();
    h = readback_->height();
}

// Gives the share of the texture that holds grabbed pixels: a 640 x 480 grab lies in a 1024 x 512
// texture, so s is 0.625 and t is 0.9375.
void qel_keystone2grabber::source_extent(double& s, double& t)
{
    // A side of 0 has no texture behind it; the whole (empty) surface is
    // then its own extent rather than a division by zero.
    auto part = [](int n) {
        if (n <= 0)
            return 1.0;
        return static_cast<double>(n) / static_cast<double>(qel_next_power_of_two(static_cast<unsigned>(n)));
    };
    s = part(readback_->width());
    t = part(readback_->height());
}

void qel_keystone2grabber::set_grab_size(int width, int height)
{
    // Each side is limited on its own: 5000 x -3 becomes 4096 x 0.
    readback_->set_size(std::clamp(width, 0, max_grab_side), std::clamp(height, 0, max_grab_side));
}

// Pivots 1 and 2 are only read, so dragging either one reshapes the rectangle. With pivot 1 at
// (-2, -1) and pivot 2 at (2, 1), pivot 0 lands on (-2, 1) and pivot 3 on (2, -1).
void qel_keystone2grabber::snap_rectangle()
{
    if (pivots.size() != 4)
        return;
    qel_keystone2pivot* p0 = pivots[0].raw();
    const qel_keystone2pivot* p1 = pivots[1].raw();
    const qel_keystone2pivot* p2 = pivots[2].raw();
    qel_keystone2pivot* p3 = pivots[3].raw();
    p0->transX = p1->transX;
    p0->transY = p2->transY;
    p3->transX = p2->transX;
    p3->transY = p1->transY;
}

// Pivot positions are relative to the element, so its own position is added before scaling. For a
// rectangle placed at corner (0.2, 0.1) with extent (0.4, 0.6), scale 1 gives 0.2, 0.7, 0.6, 0.1:
// y0 is the larger y.
void qel_keystone2grabber::compute_region(double scale_s, double scale_t, float out[4])
{
    // at() throws when there are fewer than three pivots, and a null one throws below. Both happen
    // before region_ is written, so the previous region survives a failure.
    const qel_keystone2pivot* p0 = pivots.at(0).raw();
    const qel_keystone2pivot* p1 = pivots.at(1).raw();
    const qel_keystone2pivot* p2 = pivots.at(2).raw();
    if (!p0 || !p1 || !p2)
        throw std::runtime_error("Null pointer");
    region_[0] = static_cast<float>(scale_s * (transX + p0->transX));
    region_[1] = static_cast<float>(scale_t * (transY + p0->transY));
    region_[2] = static_cast<float>(scale_s * (transX + p2->transX));
    region_[3] = static_cast<float>(scale_t * (transY + p1->transY));
    std::copy(region_, region_ + 4, out);
}

void qel_keystone2grabber::update_region(float out[4])
{
    float s = 1.0f, t = 1.0f;
    qel_track::render_texcoord_scale(s, t);
    compute_region(s, t, out);
}

void qel_keystone2grabber::place_rectangle(double corner_x, double corner_y, double extent_x, double extent_y)
{
    if (pivots.size() != 4)
        return;
    transX = corner_x + extent_x / 2.0;
    transY = corner_y + extent_y / 2.0;
    pivots[1]->transX = -extent_x / 2.0;
    pivots[1]->transY = -extent_y / 2.0;
    pivots[2]->transX = extent_x / 2.0;
    pivots[2]->transY = extent_y / 2.0;
    snap_rectangle();
}

void qel_keystone2grabber::open_settings_dialog()
{
    int render_w = 1, render_h = 1;
    qel_mixer_render_size(render_w, render_h);
    int w = 0, h = 0;
    grab_size(w, h);
    qel_grab_size_answer answer;
    // Must exist before the question is asked, since it records whether the registry holds the
    // grabber at that moment.
    const qel_grabber_watch watch(*this);
    if (ask_grab_size) {
        answer = ask_grab_size(w, h, render_w, render_h);
    } else {
        qel_dialog_grabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, -1,
                                  wxGetTranslation("Define Grab Size"));
        dialog.x_field()->SetRange(0, render_w);
        dialog.x_field()->SetValue(w);
        dialog.y_field()->SetRange(0, render_h);
        dialog.y_field()->SetValue(h);
        answer.ok = dialog.ShowModal() == wxID_OK;
        answer.x = dialog.x_field()->GetValue();
        answer.y = dialog.y_field()->GetValue();
    }
    // The grabber may have been destroyed during the dialog, so only locals may be used until this
    // test has passed.
    if (watch.gone())
        return;
    qel_apply_grab_size_answer(*this, answer);
}

void qel_apply_grab_size_answer(qel_keystone2grabber& grabber, const qel_grab_size_answer& answer)
{
    if (!answer.ok)
        return;
    // One zero side clears both: an answer of 640 x 0 is stored as 0 x 0.
    if (answer.x != 0 && answer.y != 0)
        grabber.set_grab_size(answer.x, answer.y);
    else
        grabber.set_grab_size(0, 0);
}

void qel_keystone2grabber::save_sized_element(TiXmlElement* parent, const char* tag)
{
    if (!parent)
        return;
    int w = 0, h = 0;
    grab_size(w, h);
    TiXmlElement element(tag);
    element.SetAttribute("grabsize_x", w);
    element.SetAttribute("grabsize_y", h);
    // The qualified call is needed because save_xml() is overridden as empty in this class, and an
    // unqualified call would reach the override instead of the element's writer.
    qel_keystone2element::save_xml(&element);
    // TinyXML inserts a copy, so the local element may go out of scope here.
    parent->InsertEndChild(element);
}

bool qel_keystone2grabber::load_sized_element(const TiXmlElement* element, int generation, const char* what,
                                              unsigned kind)
{
    bool read = false;
    try {
        // A missing attribute leaves its variable untouched, so an absent size reads as 0.
        int w = 0, h = 0;
        element->QueryIntAttribute("grabsize_x", &w);
        element->QueryIntAttribute("grabsize_y", &h);
        if (w < 0 || w > max_grab_side || h < 0 || h > max_grab_side) {
            qel_report_error(std::string("keystone2 ") + what + ": grab size " + std::to_string(w) + " x " +
                             std::to_string(h) + " is out of range (0.." + std::to_string(max_grab_side) +
                             "); no grab");
            // One side out of range drops both, but the element part is still loaded, so the
            // grabber keeps its saved position.
            w = h = 0;
        }
        if (const TiXmlElement* e = element->FirstChildElement("Keystone2Element")) {
            // Loading can change the kind, so it is restored before set_grab_size(), whose
            // override may run code of a subclass.
            qel_keystone2element::load_xml(e, generation);
            set_kind(kind);
            set_grab_size(w, h);
            read = true;
        }
    } catch (const std::exception& e) {
        qel_report_error(e.what());
    } catch (...) {
        qel_report_error("cannot load keystone2 element");
    }
    // Also reached after an exception, which skips the call inside the try block; errors are
    // reported and do not reach the caller.
    set_kind(kind);
    return read;
}
