/*
 * Takes the Ctrl state from qel_ctrl_query if set, otherwise from wxWidgets.
 */
#include "widgets/qel_selectablepivot.h"

std::function<bool()> qel_ctrl_query;

bool qel_ctrl_held()
{
    if (qel_ctrl_query)
        return qel_ctrl_query();
    return wxGetKeyState(WXK_CONTROL);
}
