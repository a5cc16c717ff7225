// The the mixer's objects created at start-up.
//
// Non-owning: the start-up owner (app) creates them in its fixed order, sets
// these pointers and clears them at shutdown in its own order. A pointer is
// null before creation and after deletion; every user checks for that.
#pragma once

class qel_effectregistry;
class qel_trackmanager;
class qel_layermanager;
class qel_render;

extern qel_effectregistry* g_effectregistry;
extern qel_trackmanager* g_trackmanager;
extern qel_layermanager* g_layermanager;
extern qel_render* g_render;
