#include "widgets/qel_widget.h"

#include "core/qel_globals.h"
#include "widgets/qel_widgetreg.h"

qel_widget::qel_widget()
{
    if (g_widgetreg)
        id_ = g_widgetreg->add(this);
}

qel_widget::~qel_widget()
{
    if (g_widgetreg)
        g_widgetreg->remove(this);
}

void qel_widget::make_top_level()
{
    if (g_widgetreg)
        g_widgetreg->make_top_level(this);
}
