// The external control's objects created at start-up.
//
// Non-owning: the start-up owner (app) creates them in its fixed order, sets
// these pointers and clears them at shutdown in its own order. A pointer is
// null before creation and after deletion; every user checks for that.
#pragma once

class qel_linksunten;
class qel_osc;
class qel_iomidi;
class qel_iotimer;
class qel_iokeyboard;
class qel_iotuio;
class qel_iobase;
class qel_programmablemap;

extern qel_linksunten* g_linksunten;
extern qel_osc* g_osc;
extern qel_iomidi* g_iomidi;
extern qel_iotimer* g_iotimer;
extern qel_iokeyboard* g_iokeyboard;
extern qel_iotuio* g_iotuio;
// Start-up creates the DMX device (a qel_iodmx) only when Art-Net or the USB
// Pro is to open with it; otherwise it stays null. Shutdown deletes it when
// set.
extern qel_iobase* g_iodmx;
extern qel_programmablemap* g_programmablemap;
