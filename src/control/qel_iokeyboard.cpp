#include "control/qel_iokeyboard.h"

#include "widgets/qel_spinctrl.h"

#include <wx/event.h>

#include <algorithm>
#include <string>

namespace {
constexpr int key_shift = 306;
constexpr int key_control = 308;

// Key names and the toolkit's codes (wx's numbering from 300 on; the names
// are what mapping files store, so neither may change).
void fill_key_names(std::map<std::string, int>& names)
{
    const std::pair<int, const char*> fixed[] = {
        {8, "(back)"},        {9, "(tab)"},          {13, "(return)"},    {27, "(esc)"},
        {32, "(space)"},      {127, "(delete)"},     {300, "(start)"},    {301, "(lbutton)"},
        {302, "(rbutton)"},   {303, "(cancel)"},     {304, "(mbutton)"},  {305, "(clear)"},
        {306, "(shift)"},     {307, "(alt)"},        {308, "(control)"},  {309, "(menu)"},
        {310, "(pause)"},     {311, "(capital)"},    {312, "(end)"},      {313, "(home)"},
        {314, "(left)"},      {315, "(up)"},         {316, "(right)"},    {317, "(down)"},
        {318, "(select)"},    {319, "(print)"},      {320, "(execute)"},  {321, "(snapshot)"},
        {322, "(insert)"},    {323, "(help)"},       {334, "(multiply)"}, {335, "(add)"},
        {336, "(separator)"}, {337, "(subtract)"},   {338, "(decimal)"},  {339, "(divide)"},
        {364, "(num)"},       {365, "(scroll)"},     {366, "(pgup)"},     {367, "(pgdown)"},
        {368, "(numspace)"},  {369, "(numtab)"},     {370, "(numenter)"}, {371, "(numf1)"},
        {372, "(numf2)"},     {373, "(numf3)"},      {374, "(numf4)"},    {375, "(numhome)"},
        {376, "(numleft)"},   {377, "(numup)"},      {378, "(numright)"}, {379, "(numdown)"},
        {380, "(numprior)"},  {380, "(numpgup)"},    {381, "(numnext)"},  {381, "(numgdown)"},
        {382, "(numend)"},    {383, "(numbegin)"},   {384, "(numinsert)"}, {385, "(numdelete)"},
        {386, "(numequal)"},  {387, "(nummultiply)"}, {388, "(numadd)"},  {389, "(numseparator)"},
        {390, "(numsubtract)"}, {391, "(numdecimal)"}, {392, "(numdivide)"},
    };
    for (const auto& [code, name] : fixed)
        names[name] = code;
    for (int d = 0; d <= 9; ++d)
        names["(num" + std::to_string(d) + ")"] = 324 + d;
    for (int f = 1; f <= 24; ++f)
        names["(f" + std::to_string(f) + ")"] = 339 + f;
}

const char* const shift_prefix = "(shift+)";
const char* const ctrl_prefix = "(ctrl+)";
}

std::function<bool()> qel_iokeyboard::kiosk_mode;

qel_iokeyboard::qel_iokeyboard() : qel_iobase("keyboardmappings")
{
    fill_key_names(key_names_);
}

std::vector<std::string> qel_iokeyboard::get_key_names()
{
    std::vector<std::string> names;
    for (const auto& [name, code] : key_names_)
        names.push_back(name);
    return names;
}

std::string qel_iokeyboard::key_to_text(int keyA, int keyB)
{
    if (keyA == io_no_key && keyB == io_no_key)
        return "--/--";
    std::string text;
    if (keyA & shift)
        text += shift_prefix;
    if (keyA & ctrl)
        text += ctrl_prefix;
    // In name order, so of two names of one code the first in order answers.
    for (const auto& [name, code] : key_names_)
        if (code == keyB)
            return text + name;
    return text + static_cast<char>(keyB & 0xFF);
}

void qel_iokeyboard::text_to_key(const std::string& text, int& keyA, int& keyB)
{
    keyA = 0;
    // The prefixes are read in either order; the key follows the last.
    size_t key_start = 0;
    const std::pair<const char*, int> prefixes[] = {{shift_prefix, shift}, {ctrl_prefix, ctrl}};
    for (const auto& [prefix, bit] : prefixes) {
        const size_t at = text.find(prefix);
        if (at == std::string::npos)
            continue;
        keyA |= bit;
        key_start = std::max(key_start, at + std::char_traits<char>::length(prefix));
    }
    const std::string rest = text.substr(key_start);
    const auto it = key_names_.find(rest);
    if (it != key_names_.end()) {
        keyB = it->second;
        return;
    }
    // The comma as forwarded in simulated-event texts; not a name of the
    // table, so maps and the editor keep the plain comma.
    if (rest == qel_comma_key_text) {
        keyB = ',';
        return;
    }
    keyB = rest.empty() ? 0 : static_cast<int>(static_cast<signed char>(rest[0]));
}

void qel_iokeyboard::key_event(const wxKeyEvent& event, bool down)
{
    key_event(event.GetKeyCode(), event.ShiftDown(), event.ControlDown(), down);
}

void qel_iokeyboard::key_event(int key_code, bool shift_down, bool ctrl_down, bool down)
{
    if (kiosk_mode && kiosk_mode())
        return;
    if (qel_spinctrl::focused())
        return;
    if (key_code == key_shift || key_code == key_control)
        return;
    const int keyA = (shift_down ? shift : 0) | (ctrl_down ? ctrl : 0);
    const float value = down ? 1.0f : 0.0f;
    if (!down) {
        // A modifier pressed or let go while the key was held leaves the
        // press recorded under another modifier: release those too, or the
        // key would stay down there and its next press would post nothing.
        for (auto& [other, codes] : key_state_) {
            if (other == keyA)
                continue;
            const auto it = codes.find(key_code);
            if (it != codes.end() && it->second == 1.0f) {
                it->second = 0.0f;
                post_event(other, key_code, 0.0f, io_event_set, io_source_keyboard);
            }
        }
    }
    auto& codes = key_state_[keyA];
    const auto it = codes.find(key_code);
    if (it != codes.end() && it->second == value)
        return;  // auto-repeat, or a second release
    codes[key_code] = value;
    post_event(keyA, key_code, value, io_event_set, io_source_keyboard);
}
