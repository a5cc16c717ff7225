/*
 * Defines the start-up pointers, null until set, and a null-texture lookup that tolerates their
 * absence.
 */
#include "media/qel_media_globals.h"

#include "media/qel_mediamanager.h"

qel_memorypool* g_memorypool = nullptr;
qel_mediamanager* g_mediamanager = nullptr;
qel_audiomanager* g_audiomanager = nullptr;

unsigned qel_null_texture()
{
    return g_mediamanager ? g_mediamanager->null_texture() : 0;
}
