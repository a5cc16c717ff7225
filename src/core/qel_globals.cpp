#include "core/qel_globals.h"

bool qel_starting_up = false;
bool qel_shutting_down = false;
bool qel_modal_open = false;
int qel_view_width = 0;
int qel_view_height = 0;
int qel_clock_ms = 0;
double qel_clock_ms_f = 0.0;
int qel_frame_count = 0;

qel_gltext* g_gltext = nullptr;
qel_mediamanager* g_mediamanager = nullptr;
qel_effectregistry* g_effectregistry = nullptr;
qel_widgetreg* g_widgetreg = nullptr;
qel_trackmanager* g_trackmanager = nullptr;
qel_layermanager* g_layermanager = nullptr;
qel_render* g_render = nullptr;
qel_set* g_set = nullptr;
qel_editor* g_editor = nullptr;
qel_linksunten* g_linksunten = nullptr;
qel_skin* g_skin = nullptr;
qel_osc* g_osc = nullptr;
qel_iomidi* g_iomidi = nullptr;
qel_iotimer* g_iotimer = nullptr;
qel_iokeyboard* g_iokeyboard = nullptr;
qel_iotuio* g_iotuio = nullptr;
qel_iobase* g_iodmx = nullptr;
qel_programmablemap* g_programmablemap = nullptr;

qel_memorypool* g_memorypool = nullptr;
qel_configstore* g_configstore = nullptr;
qel_audiomanager* g_audiomanager = nullptr;
qel_mouselistener_registry* g_mouselisteners = nullptr;
qel_address_resolver* g_address_resolver = nullptr;
