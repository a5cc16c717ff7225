/*
 * Creates the single hook table on the first call, with empty entries.
 */
#include "mixer/qel_mixer_hooks.h"

qel_mixer_hooks& qel_mixer_room_hooks()
{
    static qel_mixer_hooks hooks;
    return hooks;
}
