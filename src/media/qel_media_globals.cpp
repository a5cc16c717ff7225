#include "media/qel_media_globals.h"

qel_memorypool* g_memorypool = nullptr;
qel_mediamanager* g_mediamanager = nullptr;
qel_audiomanager* g_audiomanager = nullptr;
