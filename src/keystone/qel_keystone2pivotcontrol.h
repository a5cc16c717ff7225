// The keystone editor's "Pivot" page: edits the selected pivots together.
// This first form only keeps the pivots it is bound to; the controls come
// with the page itself. Main thread only; owned by the stage.
#pragma once
#include "keystone/qel_keystone2page.h"
#include "widgets/qel_button.h"

#include <vector>

class qel_keystone2pivotcontrol : public qel_button, public qel_keystone2page {
public:
    qel_keystone2pivotcontrol();
    int get_type() override;  // 32
    void draw() override { qel_button::draw(); }
    void bind_pivots(const std::vector<qel_ptr<qel_keystone2pivot>>& pivots) override;
    const std::vector<qel_ptr<qel_keystone2pivot>>& bound_pivots() const { return bound_; }

private:
    std::vector<qel_ptr<qel_keystone2pivot>> bound_;
};
