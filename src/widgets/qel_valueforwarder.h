// An invisible command receiver that hands every value it is given on to a
// member operation of its target, unclamped, after keeping the clamped value
// itself. The pivots' "xposition" and "yposition" children are the one use.
// Main thread only; a member of its target.
#pragma once
#include "widgets/qel_commandreceiver.h"

template <class T>
class qel_valueforwarder : public qel_commandreceiver {
public:
    using setter_type = void (T::*)(float);

    void set_value(float v) override
    {
        qel_widget::set_value(v);
        if (target && setter)
            (target.get()->*setter)(v);
    }

    qel_ptr<T> target;
    setter_type setter = nullptr;
};
