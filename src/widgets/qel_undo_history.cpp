#include "widgets/qel_undo_history.h"

#include "core/qel_log.h"

void qel_undo_history::undo()
{
    qel_log_not_built("undo");
}

void qel_undo_history::redo()
{
    qel_log_not_built("redo");
}
