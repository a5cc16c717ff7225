/*
 * Defines the toolkit's shared pointers, all null until they are assigned.
 */
#include "widgets/qel_widget_globals.h"

qel_gltext* g_gltext = nullptr;
qel_widgetreg* g_widgetreg = nullptr;
qel_skin* g_skin = nullptr;
qel_address_resolver* g_address_resolver = nullptr;
