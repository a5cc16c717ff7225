#include "control/qel_routedialog.h"

#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_globals.h"
#include "core/qel_number.h"
#include "widgets/qel_expression.h"
#include "widgets/qel_route.h"

#include <algorithm>
#include <tinyxml.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {
constexpr const char* settings_path = "/routeediting/";

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_sign(char c)
{
    return c == '+' || c == '-';
}

size_t skip_blanks(const std::string& s, size_t i)
{
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i;
}

// The end of the run of digits and points from i.
size_t run_end(const std::string& s, size_t i)
{
    while (i < s.size() && (is_digit(s[i]) || s[i] == '.'))
        ++i;
    return i;
}

// Whether s[from, to) is digits, at most one point, and ends in a digit.
bool is_unsigned_number(const std::string& s, size_t from, size_t to)
{
    if (from >= to || !is_digit(s[to - 1]))
        return false;
    return std::count(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to),
                      '.') <= 1;
}

// What follows a first number ending at i: blanks, a sign, blanks, a
// second number (with its own sign), blanks and "*x". The second number's
// text, or false.
bool linear_tail(const std::string& s, size_t i, std::string& second)
{
    i = skip_blanks(s, i);
    if (i >= s.size() || !is_sign(s[i]))
        return false;
    i = skip_blanks(s, i + 1);
    const size_t start = i;
    if (i < s.size() && is_sign(s[i]))
        ++i;
    const size_t end = run_end(s, i);
    if (!is_unsigned_number(s, i, end))
        return false;
    const size_t star = skip_blanks(s, end);
    if (star + 1 >= s.size() || s[star] != '*' || s[star + 1] != 'x')
        return false;
    second = s.substr(start, end - start);
    return true;
}
}

bool qel_find_linear_expression(const std::string& s, std::string& base, std::string& range)
{
    // The leftmost match of "[-+]?[0-9]*\.?[0-9]+ *[-+] *[-+]?[0-9]*\.?[0-9]+ *\*x",
    // found in one pass: every start inside one run of digits and points
    // shares what follows the run, so each run is looked at once, whatever
    // its length (a regular expression engine takes time, and stack, in
    // proportion to the run's length at each start).
    for (size_t i = 0; i < s.size();) {
        if (!is_digit(s[i]) && s[i] != '.') {
            ++i;
            continue;
        }
        const size_t end = run_end(s, i);
        std::string second;
        if (linear_tail(s, end, second)) {
            // The leftmost start: the sign before the run when the whole run
            // is a number, else the first place from which the rest of the
            // run is one (after all but its last point).
            size_t start = i;
            const size_t points = static_cast<size_t>(
                std::count(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(end), '.'));
            if (points > 1) {
                size_t seen = 0;
                while (seen < points - 1)
                    seen += s[start++] == '.';
            }
            if (is_unsigned_number(s, start, end)) {
                if (start == i && i > 0 && is_sign(s[i - 1]))
                    --start;
                base = s.substr(start, end - start);
                range = second;
                return true;
            }
        }
        i = end;
    }
    return false;
}

namespace {
constexpr const char* typing_key = "updatewhiletyping";

wxString utf8(const std::string& text)
{
    return wxString::FromUTF8(text);
}

bool typing_updates()
{
    qel_configref config;
    return config->get_bool(settings_path, typing_key, true);
}
}

qel_routedialog::qel_routedialog(wxWindow* parent, wxWindowID id, const wxString& title, qel_route* route,
                                 const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, title, pos, size), route_(route)
{
    auto* help = new wxStaticText(this, id_help,
                                  _("You can enter an expression here.\nEither you choose an expression from the list OR "
                                    "you type your own.\n\nAll incoming values have the range [0..1] and all "
                                    "\noutgoing Values should have the same range."));
    auto* line = new wxStaticLine(this, wxID_ANY);
    auto* base_label = new wxStaticText(this, wxID_ANY, _("Base"));
    auto* range_label = new wxStaticText(this, wxID_ANY, _("Range"));
    base_slider = new wxSlider(this, wxID_ANY, 500, 0, 1000);
    range_slider = new wxSlider(this, wxID_ANY, 500, 0, 1000);
    const wxString builtin[] = {_("1.0 * x                         // the simplest - just pass"),
                                _("1.0 - x                         // the negative")};
    expression_box = new wxComboBox(this, id_expression, wxEmptyString, wxDefaultPosition, wxDefaultSize, 2, builtin,
                                    wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
    typing_check = new wxCheckBox(this, wxID_ANY, _("update while typing"));
    status_field = new wxTextCtrl(this, id_status, _("Syntax OK"), wxDefaultPosition, wxSize(254, 60),
                                  wxTE_READONLY | wxTE_MULTILINE);
    status_field->SetMinSize(wxSize(254, 60));
    status_field->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    status_field->SetFont(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    auto* ok = new wxButton(this, wxID_OK);
    auto* favourites = new wxButton(this, id_favourites, _("OK + add to favourites"));
    auto* cancel = new wxButton(this, wxID_CANCEL);
    ok->SetDefault();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(help, 0, wxALL, 5);
    column->Add(line, 0, wxEXPAND | wxALL, 5);
    auto* grid = new wxFlexGridSizer(2, 2, 5, 5);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    grid->Add(base_label);
    grid->Add(range_label);
    grid->Add(base_slider, 0, wxEXPAND);
    grid->Add(range_slider, 0, wxEXPAND);
    column->Add(grid, 0, wxEXPAND | wxALL, 5);
    auto* text_row = new wxBoxSizer(wxHORIZONTAL);
    text_row->Add(expression_box, 1, wxEXPAND | wxRIGHT, 5);
    text_row->Add(typing_check, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(text_row, 0, wxEXPAND | wxALL, 5);
    column->Add(status_field, 0, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(favourites, 0, wxALL, 5);
    buttons->Add(cancel, 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_CENTER);
    SetSizerAndFit(column);
    Centre();

    checker_ = route_->make_parser();
    opening_expression_ = route_->get_expression();
    typing_check->SetValue(typing_updates());

    // Stored favourites replace the built-in entries: the first "favourite"
    // element and every element after it.
    {
        qel_configref config;
        const TiXmlElement stored = config->get_element(settings_path);
        const TiXmlElement* first = stored.FirstChildElement("favourite");
        if (first) {
            expression_box->Clear();
            for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
                const char* text = e->Attribute("expression");
                expression_box->Append(utf8(text ? text : ""));
            }
        }
    }
    expression_box->ChangeValue(utf8(opening_expression_));

    // A linear expression puts the sliders at its two numbers (the sign
    // between them is not read).
    std::string base_text, range_text;
    if (qel_find_linear_expression(opening_expression_, base_text, range_text)) {
        try {
            // A number beyond a slider's end puts it at that end.
            const auto slider_position = [](const std::string& text) {
                return qel_clamped_int(std::stod(text) * 1000.0, 0, 1000).value_or(500);
            };
            const int base = slider_position(base_text);
            const int range = slider_position(range_text);
            base_slider->SetValue(base);
            range_slider->SetValue(range);
        } catch (const std::exception&) {
            // Not numbers after all (or beyond a double): the sliders stay
            // in the middle.
        }
    }

    expression_box->Bind(wxEVT_TEXT, &qel_routedialog::on_text, this);
    expression_box->Bind(wxEVT_TEXT_ENTER, &qel_routedialog::on_text, this);
    expression_box->Bind(wxEVT_COMBOBOX, &qel_routedialog::on_text, this);
    const wxEventTypeTag<wxScrollEvent> scroll_events[] = {
        wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,     wxEVT_SCROLL_LINEUP,       wxEVT_SCROLL_LINEDOWN,
        wxEVT_SCROLL_PAGEUP,   wxEVT_SCROLL_PAGEDOWN,   wxEVT_SCROLL_THUMBTRACK,   wxEVT_SCROLL_THUMBRELEASE,
        wxEVT_SCROLL_CHANGED};
    for (wxSlider* slider : {base_slider, range_slider})
        for (const auto& type : scroll_events)
            slider->Bind(type, &qel_routedialog::on_slider, this);
    typing_check->Bind(wxEVT_CHECKBOX, &qel_routedialog::on_typing_check, this);
    Bind(wxEVT_BUTTON, &qel_routedialog::on_favourites, this, id_favourites);
    Bind(wxEVT_BUTTON, &qel_routedialog::on_cancel, this, wxID_CANCEL);
}

qel_routedialog::~qel_routedialog() = default;

std::string qel_routedialog::get_expression() const
{
    return expression_box->GetValue().utf8_string();
}

void qel_routedialog::check_text()
{
    if (!typing_updates())
        return;
    const std::string text = get_expression();
    std::string error;
    if (!qel_route::compile_expression(*route_, text, *checker_, &error)) {
        status_field->ChangeValue(utf8(error));
        return;
    }
    status_field->ChangeValue(_("Syntax Ok."));
    if (typing_check->GetValue())
        route_->set_expression(text);
}

void qel_routedialog::on_text(wxCommandEvent&)
{
    check_text();
}

void qel_routedialog::on_slider(wxScrollEvent& event)
{
    const float base = static_cast<float>(base_slider->GetValue()) * 0.001f;
    const float range = static_cast<float>(range_slider->GetValue()) * 0.001f;
    expression_box->ChangeValue(wxString::Format("%.3f + %.3f*x", base, range));
    check_text();
    event.Skip();
}

void qel_routedialog::on_typing_check(wxCommandEvent&)
{
    qel_configref config;
    config->set_bool(settings_path, typing_key, typing_check->GetValue());
}

void qel_routedialog::on_favourites(wxCommandEvent&)
{
    // Every entry of the list, then the current text: the list grows by one
    // at each use, repeats included.
    TiXmlElement list("routeediting");
    auto add = [&list](const wxString& text) {
        TiXmlElement favourite("favourite");
        favourite.SetAttribute("expression", text.utf8_string());
        list.InsertEndChild(favourite);
    };
    for (unsigned i = 0; i < expression_box->GetCount(); ++i)
        add(expression_box->GetString(i));
    add(expression_box->GetValue());
    {
        qel_configref config;
        config->set_element_children(settings_path, list);
    }
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
}

void qel_routedialog::on_cancel(wxCommandEvent& event)
{
    // Texts applied while typing do not outlive a Cancel.
    if (route_->get_expression() != opening_expression_)
        route_->set_expression(opening_expression_);
    event.Skip();  // the dialog ends as usual
}

void qel_edit_route_expression(qel_route& route)
{
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    qel_routedialog dialog(parent, -1, _("Expression Editor"), &route);
    dialog.Move(qel_dialog_position("route"));
    qel_modal_open = true;
    const int result = dialog.ShowModal();
    qel_modal_open = false;
    if (result == wxID_OK) {
        qel_store_dialog_position("route", dialog.GetPosition());
        route.set_expression(dialog.get_expression());
    }
}
