// The keystone editor's "Element" page: edits the selected elements
// together. This first form only keeps the elements it is bound to; the
// controls come with the page itself. Main thread only; owned by the stage.
#pragma once
#include "keystone/qel_keystone2page.h"

#include <vector>

class qel_keystone2elementcontrol : public qel_keystone2page {
public:
    qel_keystone2elementcontrol();
    int get_type() override;  // 34
    void bind_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements) override;
    const std::vector<qel_ptr<qel_keystone2element>>& bound_elements() const { return bound_; }

private:
    std::vector<qel_ptr<qel_keystone2element>> bound_;
};
