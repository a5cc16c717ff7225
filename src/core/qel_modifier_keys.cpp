#include "core/qel_modifier_keys.h"

#include <wx/utils.h>

std::function<bool()> qel_shift_query;
std::function<bool()> qel_ctrl_query;

bool qel_shift_held()
{
    if (qel_shift_query)
        return qel_shift_query();
    return wxGetKeyState(WXK_SHIFT);
}

bool qel_ctrl_held()
{
    if (qel_ctrl_query)
        return qel_ctrl_query();
    return wxGetKeyState(WXK_CONTROL);
}
