#include "keystone/qel_keystone2elementcontrol.h"

#include "keystone/qel_keystone2element.h"

qel_keystone2elementcontrol::qel_keystone2elementcontrol()
{
    set_bbox(0.0f, 0.0f, 19.5f, 6.25f);
}

int qel_keystone2elementcontrol::get_type()
{
    return 34;
}

void qel_keystone2elementcontrol::bind_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements)
{
    bound_ = elements;
}
