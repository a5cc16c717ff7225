// Process-wide flags and the global objects created at start-up.
//
// The flags are plain main-thread values. The object pointers are set by
// qelGLCanvas::init_gl in its fixed order and cleared by the global shutdown in
// its own order; between those points every subsystem reaches the objects
// through them. A pointer is null before creation and after deletion, and
// every user checks for that.
#pragma once
#include <memory>

extern bool qel_starting_up;
extern bool qel_shutting_down;
extern bool qel_modal_open;
extern int qel_view_width;
extern int qel_view_height;
extern int qel_clock_ms;
extern double qel_clock_ms_f;
extern int qel_frame_count;

class qel_memorypool;
class qel_configstore;
class qel_gltext;
class qel_mediamanager;
class qel_audiomanager;
class qel_effectregistry;
class qel_mouselistener_registry;
class qel_address_resolver;
class qel_widgetreg;
class qel_trackmanager;
class qel_layermanager;
class qel_render;
class qel_set;
class qel_editor;
class qel_linksunten;
class qel_skin;
class qel_osc;
class qel_iobase;
class qel_iomidi;
class qel_iotimer;
class qel_iokeyboard;
class qel_iotuio;
class qel_programmablemap;

// Owned by start-up and shutdown (non-owning everywhere else).
extern qel_gltext* g_gltext;
extern qel_mediamanager* g_mediamanager;
extern qel_effectregistry* g_effectregistry;
extern qel_widgetreg* g_widgetreg;
extern qel_trackmanager* g_trackmanager;
extern qel_layermanager* g_layermanager;
extern qel_render* g_render;
extern qel_set* g_set;
extern qel_editor* g_editor;
extern qel_linksunten* g_linksunten;
extern qel_skin* g_skin;
extern qel_osc* g_osc;
extern qel_iomidi* g_iomidi;
extern qel_iotimer* g_iotimer;
extern qel_iokeyboard* g_iokeyboard;
extern qel_iotuio* g_iotuio;
// Start-up never creates a DMX device; the pointer stays null unless a later
// feature sets it, and shutdown deletes it when set.
extern qel_iobase* g_iodmx;
extern qel_programmablemap* g_programmablemap;

// The lifelong references start-up takes on the reference-counted singletons;
// non-null while held. Shutdown gives them back in its order.
extern qel_memorypool* g_memorypool;
extern qel_configstore* g_configstore;
extern qel_audiomanager* g_audiomanager;
extern qel_mouselistener_registry* g_mouselisteners;
extern qel_address_resolver* g_address_resolver;
