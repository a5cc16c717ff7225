// What keystone elements and pivots ask of the stage that holds them, whose
// editor lies above this room: show their context page and delete an
// element. The stage installs itself as the one host; with no host the asks
// do nothing. Main thread only.
#pragma once

class qel_keystone2element;
class qel_keystone2pivot;

class qel_keystone2_host {
public:
    virtual ~qel_keystone2_host() = default;
    virtual void show_element_page(qel_keystone2element* element) = 0;
    virtual void show_pivot_page(qel_keystone2pivot* pivot) = 0;
    // A grabber selected itself: its kind's page.
    virtual void show_grabber_page(qel_keystone2element*) {}
    // Takes the element out of the stage (deleted at the next widget pass).
    virtual void delete_element(qel_keystone2element* element) = 0;
};

// The installed host, or null.
qel_keystone2_host* qel_keystone_host();
void qel_set_keystone_host(qel_keystone2_host* host);
