#include "keystone/qel_keystone2pivotcontrol.h"

#include "keystone/qel_keystone2pivot.h"

qel_keystone2pivotcontrol::qel_keystone2pivotcontrol()
{
    set_bbox(0.0f, 0.0f, 17.25f, 6.0f);
}

int qel_keystone2pivotcontrol::get_type()
{
    return 32;
}

void qel_keystone2pivotcontrol::bind_pivots(const std::vector<qel_ptr<qel_keystone2pivot>>& pivots)
{
    bound_ = pivots;
}
