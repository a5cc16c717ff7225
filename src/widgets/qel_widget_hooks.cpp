/*
 * Keeps the single hook table, built empty on first use.
 */
#include "widgets/qel_widget_hooks.h"

qel_widget_hooks& qel_toolkit_hooks()
{
    static qel_widget_hooks hooks;
    return hooks;
}
