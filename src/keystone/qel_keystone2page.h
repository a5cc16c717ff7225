// A context page of the keystone editor's notebook: the control that edits
// the current selection (elements, grabbers or pivots). The stage binds it
// to the selection before it shows the page and draws it with the page
// scale applied, the origin at the page's top left corner, the contents
// laid out downward. Main thread only; owned by the stage.
#pragma once
#include "widgets/qel_widget.h"

#include <vector>

class qel_keystone2element;
class qel_keystone2pivot;

class qel_keystone2page : public virtual qel_widget {
public:
    ~qel_keystone2page() override = default;
    // Element and grabber pages: the elements the page edits from now on.
    virtual void bind_elements(const std::vector<qel_ptr<qel_keystone2element>>&) {}
    // The pivot page: the pivots it edits from now on.
    virtual void bind_pivots(const std::vector<qel_ptr<qel_keystone2pivot>>&) {}
    // The page's contents (GL).
    virtual void draw_page() { draw(); }

protected:
    // The grabber pages' ground: moves down to the page's bottom edge and
    // a step nearer, fills the page dark grey and outlines it a step nearer
    // still (GL; the caller pushed the matrix and pops it).
    void draw_page_box();
};
