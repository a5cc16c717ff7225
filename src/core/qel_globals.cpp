/*
 * Defines the process-wide flags, clock values, view size and object pointers, all false, zero or
 * null at first.
 */
#include "core/qel_globals.h"

std::atomic<bool> qel_starting_up{false};
std::atomic<bool> qel_shutting_down{false};
bool qel_modal_open = false;
int qel_view_width = 0;
int qel_view_height = 0;
std::atomic<int> qel_clock_ms{0};
double qel_clock_ms_f = 0.0;
int qel_frame_count = 0;

qel_configstore* g_configstore = nullptr;
qel_mouselistener_registry* g_mouselisteners = nullptr;
