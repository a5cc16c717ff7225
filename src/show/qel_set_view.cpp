// The set's drawing and pointer handling.
#include "show/qel_set.h"

void qel_set::draw()
{
    // Patches queued for deletion go before anything draws them, and a due
    // value selection loads before the frame shows the set.
    run_deletions();
    if (patch_count() > 0)
        process_value_selection();
    draw_panel_box();
}
