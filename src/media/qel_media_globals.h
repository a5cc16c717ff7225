// The the media engine's objects created at start-up.
//
// Non-owning: the start-up owner (app) creates them in its fixed order, sets
// these pointers and clears them at shutdown in its own order. A pointer is
// null before creation and after deletion; every user checks for that.
#pragma once

class qel_memorypool;
class qel_mediamanager;
class qel_audiomanager;

extern qel_mediamanager* g_mediamanager;
// The media manager's null texture; 0 without a manager.
unsigned qel_null_texture();

// Lifelong references start-up takes on reference-counted singletons;
// non-null while held.
extern qel_memorypool* g_memorypool;
extern qel_audiomanager* g_audiomanager;
