// The the widget toolkit's objects created at start-up.
//
// Non-owning: the start-up owner (app) creates them in its fixed order, sets
// these pointers and clears them at shutdown in its own order. A pointer is
// null before creation and after deletion; every user checks for that.
#pragma once

class qel_gltext;
class qel_widgetreg;
class qel_skin;
class qel_address_resolver;

extern qel_gltext* g_gltext;
extern qel_widgetreg* g_widgetreg;
extern qel_skin* g_skin;

// Lifelong references start-up takes on reference-counted singletons;
// non-null while held.
extern qel_address_resolver* g_address_resolver;
