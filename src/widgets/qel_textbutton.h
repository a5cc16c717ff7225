// A button that shows one line of text, fitted into its box every frame: a
// path is cut to its file name, long text becomes head ".." tail, and the
// whole text scrolls like a marquee while the pointer rests on the button.
// Base of the integer control and the toggleable text buttons; the two
// variants here let the user change the text (a text entry on double click)
// or pick a file (the file selector on release) and tell the owner with a
// kind 9 report. Main thread only. The text is not saved ("Button" form).
#pragma once
#include "widgets/qel_button.h"

#include <functional>
#include <optional>
#include <string>

class qel_textbutton : public virtual qel_button {
public:
    qel_textbutton() = default;
    ~qel_textbutton() override = default;

    void handle_mouse_event(const qel_mouse_event& e) override;
    void draw() override;

    // Stores the text and, when it is not empty, estimates visible_chars.
    void set_text(const std::string& t);
    void clear_text();
    const std::string& get_text() const { return text; }
    // The text as the last draw fitted it into the button.
    const std::string& get_shown_text() const { return drawn_text; }
    int get_visible_chars() const { return visible_chars; }
    bool is_scrolling() const { return scrolling; }

    // How many characters of a font size fit into a width of pixels.
    static int chars_that_fit(float width_px, int size);
    // What is drawn of text when g characters fit; elapsed_ms is the time
    // since the marquee began (only read while scrolling).
    static std::string fitted_text(const std::string& text, int g, bool scroll, int elapsed_ms);
    // What a line (the status line) shows of text when g characters fit: it
    // keeps its start. A path in it (from the word holding its first '/' to
    // the end of the word holding its last) is kept whole while it fits,
    // whatever comes after it is cut to ".." or, where even that does not
    // fit, left out; a path that does not fit takes the room to the line's
    // end (what followed it goes, but for a closing " ]") and gives up
    // characters from its middle for "...", never its start or its file
    // name, as few as let the line fit; a file name that does not fit even
    // so gives up its own middle for "...", keeping its start and its end
    // with the extension (or, with no room for that, the line ends "..").
    static std::string fitted_line(const std::string& text, int g);
    // What a button shows of a label and the file name after it ("Missing:
    // clip.avi", the label running to its first ": ") when g characters
    // fit: the label whole, then the name shortened as fitted_line shortens
    // a file name, its start and its end with the extension kept; with no
    // room for that it ends "..".
    static std::string fitted_labelled_name(const std::string& text, int g);

    // How text that does not fit is shortened: a button names a file by
    // its name (fitted_text), with as many characters as the width estimate
    // allows; a line keeps its start (fitted_line) and has as many as the
    // font's glyphs fill, so it runs to its box's end; a labelled name
    // (fitted_labelled_name) has as many as a name.
    enum class fitting { name, line, labelled_name };
    fitting fit = fitting::name;
    int font_size = 8;
    int alignment = 0;  // 0 left, 1 centred, 2 right

protected:
    // The button's report plus the status line and the text hover flag.
    void handle_text_mouse_event(const qel_mouse_event& e);

    std::string text;
    std::string drawn_text;
    bool scrolling = false;
    bool text_hovered = false;
    int visible_chars = 10;
};

// Double click: asks for a new text; on OK stores it and reports kind 9.
class qel_editabletextbutton : public qel_textbutton {
public:
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Asks the user; empty when cancelled. Replaceable for tests.
    static std::function<std::optional<std::string>(const std::string& initial)> ask_text;
};

// Release: the file selector; a chosen path is stored and reported (kind 9);
// no path asks "Clear entry?" and empties it on Yes.
class qel_filenamebutton : public qel_textbutton {
public:
    explicit qel_filenamebutton(const std::string& wildcard);
    void handle_mouse_event(const qel_mouse_event& e) override;

    const std::string& get_dialog_title() const { return dialog_title; }
    const std::string& get_wildcard() const { return wildcard; }
    std::string default_folder;
    std::string default_file;

    // The user's dialogs; replaceable for tests. choose_file returns the
    // chosen path or empty; confirm_clear answers "Clear entry?".
    static std::function<std::string(const qel_filenamebutton&)> choose_file;
    static std::function<bool()> confirm_clear;

private:
    void report_text_change();
    std::string wildcard;
    std::string dialog_title;
};
