/*
 * Gives the external control's global pointers their storage, null until other code sets them.
 */
#include "control/qel_control_globals.h"

qel_linksunten* g_linksunten = nullptr;
qel_osc* g_osc = nullptr;
qel_iomidi* g_iomidi = nullptr;
qel_iotimer* g_iotimer = nullptr;
qel_iokeyboard* g_iokeyboard = nullptr;
qel_iotuio* g_iotuio = nullptr;
qel_iobase* g_iodmx = nullptr;
qel_programmablemap* g_programmablemap = nullptr;
