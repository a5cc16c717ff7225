#include "widgets/qel_textbutton.h"

#include "core/qel_globals.h"
#include "core/qel_messagebox.h"
#include "widgets/qel_gltext.h"
#include "core/qel_utf8.h"

#include <algorithm>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/textdlg.h>

namespace {
// Pixels per character of the fitting estimate, by font size.
double char_width(int size)
{
    switch (size) {
    case 14:
        return 3.5;
    case 16:
        return 4.0;
    case 18:
        return 4.5;
    case 20:
        return 5.0;
    default:
        return size * 0.125 * 6.5;
    }
}

std::optional<std::string> ask_text_dialog(const std::string& initial)
{
    wxTextEntryDialog dialog(nullptr, _("Change Text"), _("Please enter text"), wxString::FromUTF8(initial),
                             wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return std::string(dialog.GetValue().utf8_str());
}

std::string choose_file_dialog(const qel_filenamebutton& b)
{
    return std::string(wxFileSelector(wxString::FromUTF8(b.get_dialog_title()), wxString::FromUTF8(b.default_folder),
                                      wxString::FromUTF8(b.default_file), wxEmptyString,
                                      wxString::FromUTF8(b.get_wildcard()), wxFD_OPEN)
                           .utf8_str());
}

bool confirm_clear_dialog()
{
    qel_messagebox box(nullptr, _("Clear entry?"), _("Clear entry?"), wxYES_NO | wxNO_DEFAULT);
    return box.ShowModal() == wxID_YES;
}
}

std::function<std::optional<std::string>(const std::string&)> qel_editabletextbutton::ask_text = ask_text_dialog;
std::function<std::string(const qel_filenamebutton&)> qel_filenamebutton::choose_file = choose_file_dialog;
std::function<bool()> qel_filenamebutton::confirm_clear = confirm_clear_dialog;

void qel_textbutton::set_text(const std::string& t)
{
    text = t;
    if (text.empty())
        return;
    const float f = font_size > 8 ? 0.7f : 1.0f;
    visible_chars = qel_gltext::fit_count(text, static_cast<int>((bboxx2 - bboxx1) * f));
}

void qel_textbutton::clear_text()
{
    text.clear();
    visible_chars = 0;
}

int qel_textbutton::chars_that_fit(float width_px, int size)
{
    return static_cast<int>(width_px / char_width(size));
}

std::string qel_textbutton::fitted_text(const std::string& text, int g, bool scroll, int elapsed_ms)
{
    // Counted and cut in characters: a UTF-8 character is one glyph wide
    // however many bytes it takes.
    std::string t = text;
    const int length = static_cast<int>(qel_utf8_length(t));
    if (g >= length)
        return t;
    if (scroll) {
        const std::string p = " " + t + " ";
        const int r = length + 2 - g;
        if (r > 0 && g > 0)
            t = qel_utf8_substr(p, static_cast<size_t>((elapsed_ms / 100) % r), static_cast<size_t>(g));
        return t;
    }
    // '/' never occurs inside a multi-byte character.
    const size_t slash = t.rfind('/');
    if (slash != std::string::npos)
        t = t.substr(slash + 1);
    const int name_length = static_cast<int>(qel_utf8_length(t));
    if (g < name_length) {
        int o = static_cast<int>(g * 0.5 - 1);
        if (o < 0)
            o = 0;
        t = qel_utf8_substr(t, 0, static_cast<size_t>(o)) + ".." +
            qel_utf8_substr(t, static_cast<size_t>(name_length - o));
    }
    return t;
}

namespace {
int char_count(const std::string& text)
{
    return static_cast<int>(qel_utf8_length(text));
}

// The first g characters of text, its end given up to "..".
std::string cut_end(const std::string& text, int g)
{
    if (char_count(text) <= g)
        return text;
    if (g <= 2)
        return qel_utf8_substr(text, 0, static_cast<size_t>(std::max(g, 0)));
    return qel_utf8_substr(text, 0, static_cast<size_t>(g - 2)) + "..";
}

// The file name in at most n characters: its start, "...", then its end
// with the extension, so that neither what it is called nor what kind of
// file it is goes. Empty when n leaves no room for that.
std::string short_name(const std::string& name, int n)
{
    const size_t dot = name.rfind('.');
    const int extension = dot == std::string::npos || dot == 0 ? 0 : char_count(name.substr(dot));
    const int room = n - 3;
    const int tail = std::max(room / 2, std::max(extension, 1));
    const int head = room - tail;
    if (head < 1)
        return std::string();
    return qel_utf8_substr(name, 0, static_cast<size_t>(head)) + "..." +
           qel_utf8_substr(name, static_cast<size_t>(char_count(name) - tail));
}

// The path in at most n characters: its start, "...", then its last '/'
// and the file name; never less than its first character and the name,
// unless the name alone does not fit: then the name gives up its middle too.
// Three dots, since ".." in a path names the folder above.
std::string short_path(const std::string& path, int n)
{
    const int length = char_count(path);
    if (n >= length)
        return path;
    const std::string name = path.substr(path.rfind('/'));
    const int head = std::max(1, n - 3 - char_count(name));
    if (head + 3 + char_count(name) >= length)
        return path;
    const std::string folders = qel_utf8_substr(path, 0, static_cast<size_t>(head)) + "...";
    if (char_count(folders) + char_count(name) > n) {
        const std::string shortened = short_name(name.substr(1), n - char_count(folders) - 1);
        if (!shortened.empty())
            return folders + "/" + shortened;
    }
    return folders + name;
}
}

std::string qel_textbutton::fitted_line(const std::string& text, int g)
{
    const int length = char_count(text);
    if (g >= length)
        return text;
    // '/' and ' ' never occur inside a multi-byte character.
    const size_t first_slash = text.find('/');
    if (first_slash == std::string::npos)
        return cut_end(text, g);
    const size_t space_before = text.rfind(' ', first_slash);
    const size_t start = space_before == std::string::npos ? 0 : space_before + 1;
    const size_t end = std::min(text.find(' ', text.rfind('/')), text.size());
    const int before = char_count(text.substr(0, start));
    const int through = char_count(text.substr(0, end));
    // The path fits whole, with ".." after it.
    if (through + 2 <= g)
        return cut_end(text, g);
    // What follows the path (a hint) gives way before the path does: the
    // path whole, ending the line, where only the ".." would not fit.
    if (through <= g)
        return text.substr(0, end);
    // The path takes the room to the line's end. A closing bracket alone
    // after it (" ]") stays; anything longer goes.
    const std::string tail = length - through <= 2 ? text.substr(end) : std::string();
    const std::string path = short_path(text.substr(start, end - start), g - before - char_count(tail));
    return cut_end(text.substr(0, start) + path + tail, g);
}

std::string qel_textbutton::fitted_labelled_name(const std::string& text, int g)
{
    if (g >= char_count(text))
        return text;
    // ':' and ' ' never occur inside a multi-byte character.
    const size_t colon = text.find(": ");
    const size_t start = colon == std::string::npos ? 0 : colon + 2;
    const std::string label = text.substr(0, start);
    const std::string name = short_name(text.substr(start), g - char_count(label));
    return name.empty() ? cut_end(text, g) : label + name;
}

void qel_textbutton::handle_text_mouse_event(const qel_mouse_event& e)
{
    qel_button::handle_mouse_event(e);
    if (e.kind == qel_mouse_hover) {
        show_hover_label(text);
        text_hovered = true;
    } else if (e.kind == qel_mouse_leave) {
        text_hovered = false;
    }
}

void qel_textbutton::handle_mouse_event(const qel_mouse_event& e)
{
    handle_text_mouse_event(e);
}

void qel_editabletextbutton::handle_mouse_event(const qel_mouse_event& e)
{
    handle_text_mouse_event(e);
    if (e.kind != qel_mouse_double_click || !ask_text)
        return;
    std::optional<std::string> entered = ask_text(text);
    if (!entered)
        return;
    set_text(*entered);
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 9.0f});
}

qel_filenamebutton::qel_filenamebutton(const std::string& filter)
    : wildcard(filter), dialog_title(std::string(_("Choose a file of type ").utf8_str()) + " " + filter)
{
}

void qel_filenamebutton::report_text_change()
{
    if (receiver)
        receiver->on_child_changed({static_cast<float>(report_id), 0.0f, 0.0f, 9.0f});
}

void qel_filenamebutton::handle_mouse_event(const qel_mouse_event& e)
{
    handle_text_mouse_event(e);
    if (e.kind != qel_mouse_release || !choose_file)
        return;
    const std::string path = choose_file(*this);
    if (!path.empty()) {
        set_text(path);
        report_text_change();
    } else if (confirm_clear && confirm_clear()) {
        set_text("");
        report_text_change();
    }
}
