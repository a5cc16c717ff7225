#include "core/qel_mouselistener_registry.h"

#include <gtest/gtest.h>
#include <wx/event.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
// A receiver that records its calls and then does what the case asks: an open
// drop-down list closes itself (or another one) on a click outside it.
struct acting_receiver : qel_mouselistener_registry::receiver {
    acting_receiver(std::string name, std::vector<std::string>& calls) : name(std::move(name)), calls(calls) {}
    void on_event(wxMouseEvent&) override
    {
        calls.push_back(name);
        if (act)
            act();
    }
    std::string name;
    std::vector<std::string>& calls;
    std::function<void()> act;
};
}

TEST(MouseListeners, AReceiverMayRemoveOrDeleteReceiversFromItsOwnEvent)
{
    qel_ref<qel_mouselistener_registry> registry;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<acting_receiver>> r;
    for (const char* name : {"a", "b", "c"})
        r.push_back(std::make_unique<acting_receiver>(name, calls));
    // The registry keeps a set of pointers: find out which order it calls in,
    // so the case can act on the ones before and after the acting receiver.
    for (auto& x : r)
        registry->add(0, x.get());
    wxMouseEvent e(wxEVT_LEFT_DOWN);
    registry->dispatch(e);
    ASSERT_EQ(calls.size(), 3u);
    auto by_name = [&](const std::string& n) {
        for (auto& x : r)
            if (x && x->name == n)
                return x.get();
        return static_cast<acting_receiver*>(nullptr);
    };
    acting_receiver* first = by_name(calls[0]);
    acting_receiver* middle = by_name(calls[1]);
    acting_receiver* last = by_name(calls[2]);
    const std::string first_name = first->name, middle_name = middle->name, last_name = last->name;

    // Takes a receiver out of the registry and hands it over for deletion.
    auto close = [&](acting_receiver* victim) {
        registry->remove(0, victim);
        std::unique_ptr<acting_receiver> doomed;
        for (auto& x : r)
            if (x.get() == victim)
                doomed = std::move(x);
        return doomed;
    };

    // The middle one deletes itself, as a list does when it closes; nothing
    // of it is touched once it is gone.
    calls.clear();
    middle->act = [&] { close(middle); };
    registry->dispatch(e);
    EXPECT_EQ(calls, (std::vector<std::string>{first_name, middle_name, last_name}));

    // The first one deletes the last before its turn: the last is not called.
    calls.clear();
    first->act = [&] { close(last); };
    registry->dispatch(e);
    EXPECT_EQ(calls, std::vector<std::string>{first_name});

    // A receiver added during an event hears the next one.
    calls.clear();
    acting_receiver late("late", calls);
    first->act = [&] { registry->add(0, &late); };
    registry->dispatch(e);
    EXPECT_EQ(calls, std::vector<std::string>{first_name});
    first->act = nullptr;
    calls.clear();
    registry->dispatch(e);
    EXPECT_EQ(calls.size(), 2u);

    registry->remove(0, first);
    registry->remove(0, &late);
}
