/*
 * Gives the toggles their behaviour: a release flips the value, and the button base then does its
 * usual reporting and bookkeeping. Values are stored through qel_button::set_value, so the
 * receiver hears of changes made by clicks and by loading alike. The text variant silences the
 * receiver for part of the event to avoid repeated reports, and the picture variant chooses its
 * image from the hover state and the value.
 */
#include "widgets/qel_choice.h"

#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "media/qel_mediamanager.h"
#include "widgets/qel_widget_types.h"
#include "media/qel_media_globals.h"

#include <tinyxml.h>

qel_choice::qel_choice()
{
    qel_choice::set_value(0.0f);
}

int qel_choice::get_type()
{
    return qel_type_choice;
}

void qel_choice::set_value(float v)
{
    qel_button::set_value(v);
}

void qel_choice::handle_mouse_event(const qel_mouse_event& e)
{
    // Flips before the button pass, so the release report already carries the new value. set_value
    // sends a report of its own first.
    if (e.kind == qel_mouse_release)
        set_value(toggled_value());
    qel_button::handle_mouse_event(e);
}

void qel_choice::save_xml(TiXmlElement* parent_element)
{
    TiXmlElement choice("Choice");
    writeDoubleAttribute(&choice, "value", qel_widget::get_value());
    qel_widget::save_xml(&choice);
    parent_element->InsertEndChild(choice);
}

void qel_choice::load_xml(const TiXmlElement* element, int generation)
{
    // Without an element the toggle keeps its value, unlike the plain button, which falls back to
    // 0.
    if (!element)
        return;
    double v = 0.0;
    if (readDoubleAttribute(element, "value", &v))
        set_value(static_cast<float>(v));
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget"))
        qel_widget::load_xml(inner, generation);
}

void qel_choice::undo()
{
    step_back();
}

void qel_choice::redo()
{
    step_forward();
}

void qel_choice::remember_state()
{
    remember(this);
}

void qel_choice::remember_initial_state()
{
    begin_gesture(this);
}

void qel_toggleabletextbutton::handle_mouse_event(const qel_mouse_event& e)
{
    // The toggle and the first button pass stay silent; the text button's
    // pass then reports once, with the toggled value.
    qel_ptr<qel_widget> kept = receiver;
    receiver = nullptr;
    // An exception must not leave the button without its receiver, so both ways out put it back.
    try {
        if (e.kind == qel_mouse_release)
            qel_choice::set_value(toggled_value());
        // Calls the button's handler and not qel_choice's, which would flip the value a second
        // time.
        qel_button::handle_mouse_event(e);
    } catch (...) {
        receiver = kept;
        throw;
    }
    receiver = kept;
    handle_text_mouse_event(e);
}

namespace {
qel_cached_media* open_picture(const std::string& name)
{
    // Gives null when there is no media manager; pick_media copes with a missing hover or on
    // picture.
    return g_mediamanager ? g_mediamanager->open_media(name, false, false) : nullptr;
}
}

qel_mousesensitive_texture_button::qel_mousesensitive_texture_button(const std::string& normal,
                                                                     const std::string& hover, const std::string& on)
    : normal_media(open_picture(normal)), hover_media(open_picture(hover)), on_media(open_picture(on))
{
}

// With one picture for all three states, hovering and switching on do not change what is shown.
qel_mousesensitive_texture_button::qel_mousesensitive_texture_button(const std::string& all)
    : qel_mousesensitive_texture_button(all, all, all)
{
}

qel_cached_media* qel_mousesensitive_texture_button::pick_media(bool mouse_over)
{
    qel_cached_media* m = normal_media;
    if (mouse_over && hover_media)
        m = hover_media;
    // Tested last so that on wins over hover. At value 1 under the mouse on_media shows; had it
    // failed to open, the hover picture chosen above would stay.
    if (qel_widget::get_value() > 0.5f && on_media)
        m = on_media;
    return m;
}
