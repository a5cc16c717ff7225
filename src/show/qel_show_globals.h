// The the show structure's objects created at start-up.
//
// Non-owning: the start-up owner (app) creates them in its fixed order, sets
// these pointers and clears them at shutdown in its own order. A pointer is
// null before creation and after deletion; every user checks for that.
#pragma once

class qel_set;
class qel_editor;

extern qel_set* g_set;
extern qel_editor* g_editor;
