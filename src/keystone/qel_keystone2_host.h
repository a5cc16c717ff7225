// What keystone elements, pivots and the element page ask of the stage that
// holds them, whose editor lies above this room: show their context page,
// delete an element, reorder and duplicate the selected ones. The stage
// installs itself as the one host; with no host the asks do nothing. Main
// thread only.
#pragma once

class qel_keystone2element;
class qel_keystone2pivot;

class qel_keystone2_host {
public:
    virtual ~qel_keystone2_host() = default;
    virtual void show_element_page(qel_keystone2element* element) = 0;
    virtual void show_pivot_page(qel_keystone2pivot* pivot) = 0;
    // A grabber clicked and selected: its kind's page, brought to the front.
    virtual void show_grabber_page(qel_keystone2element*) {}
    // Takes the element out of the stage (deleted at the next widget pass).
    virtual void delete_element(qel_keystone2element* element) = 0;
    // The element page's order buttons (0 "++" to the top .. 3 "--" to the
    // bottom) and "Duplicate", acting on the stage's selected elements.
    virtual void change_element_order(int /*step*/) {}
    virtual void duplicate_selected_element() {}
};

// The installed host, or null.
qel_keystone2_host* qel_keystone_host();
void qel_set_keystone_host(qel_keystone2_host* host);
