/*
 * Hands out one shared table, built empty on first call.
 */
#include "show/qel_show_hooks.h"

qel_show_hooks& qel_show_room_hooks()
{
    static qel_show_hooks hooks;
    return hooks;
}
