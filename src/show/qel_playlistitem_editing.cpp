// Placeholder for the editing side of the playlist cell (shared property
// controls and their reports) until the property panel exists: the cell's
// data and execution link without it.
#include "core/qel_log.h"
#include "show/qel_playlistitem.h"

void qel_playlistitem::create_shared_controls() {}
void qel_playlistitem::destroy_shared_controls() {}
void qel_playlistitem::bind_properties() {}
void qel_playlistitem::on_property_changed(int, int) {}
