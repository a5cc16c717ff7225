// Two-state toggles: a button whose value is 1 (on) or 0 (off), flipped by a
// click, with its own undo history of on/off states. qel_choice draws a check
// box (an X when on); qel_openpanelchoice a disclosure triangle (not undone);
// qel_toggleabletextbutton a text button lit red while on; and
// qel_mousesensitive_texture_button one of three pictures. All report type
// 12 and save as "Choice". Main thread only.
#pragma once
#include "widgets/qel_button.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"

#include <string>

class qel_cached_media;

class qel_choice : public qel_undoable<bool>, public virtual qel_button {
public:
    qel_choice();
    ~qel_choice() override = default;

    bool get_state() override { return qel_widget::get_value() > 0.5f; }
    // Through the button's set_value, so undo reaches the receiver.
    void set_state(bool on) override { qel_button::set_value(on ? 1.0f : 0.0f); }
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    int get_type() override;
    void set_value(float v) override;
    // Appends "Choice" with "value" and the base's "InnerWidget".
    void save_xml(TiXmlElement* parent) override;
    // element: a "Choice" element; without "value" the value stays.
    void load_xml(const TiXmlElement* element, int generation) override;
    void undo() override;
    void redo() override;
    void remember_state() override;
    // A gesture begins: undoing it brings back the state it found.
    void remember_initial_state() override;

    // The value a click leaves: 1 from exactly 0, else 0.
    float toggled_value() { return qel_widget::get_value() == 0.0f ? 1.0f : 0.0f; }
};

// A disclosure triangle: down while open, right while closed. Opening and
// closing a panel is not undone.
class qel_openpanelchoice : public qel_choice {
public:
    void draw() override;
    void undo() override {}
    void redo() override {}
};

// A text button that toggles and stays lit red while on. The receiver hears
// one report per mouse event, carrying the value after the toggle.
class qel_toggleabletextbutton : public qel_textbutton, public qel_choice {
public:
    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;
    int get_type() override { return qel_choice::get_type(); }
    void save_xml(TiXmlElement* parent) override { qel_choice::save_xml(parent); }
    void load_xml(const TiXmlElement* element, int generation) override { qel_choice::load_xml(element, generation); }
    void set_value(float v) override { qel_choice::set_value(v); }
    void undo() override { qel_choice::undo(); }
    void redo() override { qel_choice::redo(); }
    void remember_state() override { qel_choice::remember_state(); }
    void remember_initial_state() override { qel_choice::remember_initial_state(); }
};

// A toggleable text button shown as a picture: normal, hovered, or on (on
// wins over hovered). Without its normal picture it draws nothing and
// cannot be clicked. The media manager owns the pictures.
class qel_mousesensitive_texture_button : public qel_toggleabletextbutton {
public:
    qel_mousesensitive_texture_button(const std::string& normal, const std::string& hover, const std::string& on);
    explicit qel_mousesensitive_texture_button(const std::string& all);
    void draw() override;

    // The picture chosen at the last draw.
    qel_cached_media* get_shown_media() const { return shown_media; }
    // Which picture shows: the hover picture over the button, the on picture
    // while on; a state whose picture failed shows the normal one.
    qel_cached_media* pick_media(bool mouse_over);

private:
    qel_cached_media* normal_media = nullptr;  // non-owning; the media manager's
    qel_cached_media* hover_media = nullptr;
    qel_cached_media* on_media = nullptr;
    qel_cached_media* shown_media = nullptr;
};
