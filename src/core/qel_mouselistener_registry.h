// Receivers of every raw mouse event of the main canvas (open drop-down lists,
// the current scrollbar): a reference-counted singleton. The canvas hands each
// event here before it routes the event to a widget.
//
// Threads: acquire and release from any thread (the singleton mutex guards the
// instance and the count only); add, remove and dispatch on the main thread.
// A receiver may add or remove receivers, itself included, from within
// on_event: one removed before its turn is not called, one added hears the
// next event.
#pragma once
#include "core/qel_singleton.h"

#include <map>
#include <set>

class wxMouseEvent;

// The face through which a control hears raw toolkit events.
template <class E>
class qel_eventreceiver {
public:
    virtual ~qel_eventreceiver() = default;
    virtual void on_event(E& event) = 0;
};

class qel_mouselistener_registry : public qel_singleton<qel_mouselistener_registry> {
public:
    using receiver = qel_eventreceiver<wxMouseEvent>;

    // Every user in the program registers and dispatches under key 0.
    void add(int key, receiver* r);
    void remove(int key, receiver* r);
    // Each receiver under key 0 gets its own copy of the event.
    void dispatch(const wxMouseEvent& event);

private:
    friend class qel_singleton<qel_mouselistener_registry>;
    qel_mouselistener_registry() = default;
    ~qel_mouselistener_registry() = default;

    // Non-owning: a receiver removes itself in its destructor.
    std::map<int, std::set<receiver*>> receivers_;
};
