/*
 * Tells this widget apart from other widgets by its type constant.
 */
#include "widgets/qel_commandreceiver.h"

#include "widgets/qel_widget_types.h"

int qel_commandreceiver::get_type()
{
    return qel_type_commandreceiver;
}
