/*
 * Storage for the shared mixer pointers, null until start-up sets them.
 */
#include "mixer/qel_mixer_globals.h"

qel_effectregistry* g_effectregistry = nullptr;
qel_trackmanager* g_trackmanager = nullptr;
qel_layermanager* g_layermanager = nullptr;
qel_render* g_render = nullptr;
