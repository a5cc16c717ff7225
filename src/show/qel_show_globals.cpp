/*
 * Gives the two pointers their single definition, null before any constructor runs.
 */
#include "show/qel_show_globals.h"

qel_set* g_set = nullptr;
qel_editor* g_editor = nullptr;
