// Registered pointers: holders go null together when the strong reference
// goes, and the two text exceptions.
#include "widgets/qel_ptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// The virtual destructor makes the type polymorphic, which a run-time checked cast from target
// down to derived needs.
struct target : qel_ptrbase {
    virtual ~target() = default;
    int payload = 7;
};
struct derived : target {};

// Catches a thrown const char* and nothing else; an exception of another type passes through and
// fails the test.
std::string thrown_text(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}
}

TEST(QelPtr, EveryHolderBecomesNullWhenTheStrongReferenceGoes)
{
    target t;
    // Held by pointer so the strong reference can end while t itself stays alive, leaving the
    // holders to be inspected.
    auto strong = std::make_unique<qel_strong_ptr>(&t);
    qel_ptr<target> a(&t);
    qel_ptr<target> b = a;
    qel_ptr<target> c;
    c = b;
    // One each for a, b and c; the strong reference is not counted as a holder.
    EXPECT_EQ(t.holder_count(), 3u);
    EXPECT_EQ(a->payload, 7);

    strong.reset();
    // Goes through addresses, because copies would be tested in place of the registered holders.
    for (qel_ptr<target>* p : {&a, &b, &c}) {
        EXPECT_FALSE(*p);
        EXPECT_TRUE(*p == nullptr);
        EXPECT_EQ(thrown_text([&] { (void)(*p)->payload; }), "Null pointer");
    }
    // Releasing a nulled holder leaves the target alone.
    a.release();
    b.release();
}

TEST(QelPtr, MakingAPointerWithoutAStrongReferenceThrowsAndRegistersNothing)
{
    target never_registered;
    EXPECT_EQ(thrown_text([&] { qel_ptr<target> p(&never_registered); }), "No strong pointer yet");
    EXPECT_EQ(never_registered.holder_count(), 0u);

    target gone;
    { qel_strong_ptr s(&gone); }
    // The object still exists, but its strong reference has ended, and that is refused just like
    // never having had one.
    EXPECT_EQ(thrown_text([&] { qel_ptr<target> p(&gone); }), "No strong pointer yet");

    // A null reference gives an empty pointer, no throw.
    qel_ptr<target> empty(static_cast<target*>(nullptr));
    EXPECT_FALSE(empty);
}

TEST(QelPtr, CopiesAssignmentsAndReleasesKeepTheHolderSetExact)
{
    target t, u;
    // Declared after the targets and before the holders, so on leaving the test the holders go
    // first and the targets last.
    qel_strong_ptr st(&t), su(&u);
    qel_ptr<target> a(&t);

    a = a;  // self-assignment: still registered once
    EXPECT_EQ(t.holder_count(), 1u);

    qel_ptr<target> empty;
    qel_ptr<target> copy_of_empty = empty;
    EXPECT_FALSE(copy_of_empty);

    qel_ptr<target> b(&u);
    b = empty;  // only releases the old target
    EXPECT_EQ(u.holder_count(), 0u);
    EXPECT_FALSE(b);

    b = a;  // moves to the other target
    EXPECT_EQ(t.holder_count(), 2u);
    b.release();
    b.release();  // twice: no effect
    EXPECT_EQ(t.holder_count(), 1u);
}

TEST(QelPtr, ElementsOfAGrowingListStayRegisteredAtTheirNewPlace)
{
    target t;
    auto strong = std::make_unique<qel_strong_ptr>(&t);
    std::vector<qel_ptr<target>> list;
    for (int i = 0; i < 100; ++i)
        list.emplace_back(&t);  // grows past its capacity several times
    EXPECT_EQ(t.holder_count(), 100u);
    // Shifts the last 60 elements down by assignment and destroys 40, so registrations must follow
    // the elements to their new addresses.
    list.erase(list.begin(), list.begin() + 40);
    EXPECT_EQ(t.holder_count(), 60u);
    strong.reset();
    for (const auto& p : list)
        EXPECT_FALSE(p);
}

TEST(QelPtr, UpAndDownCastsShareTheTarget)
{
    derived d;
    auto strong = std::make_unique<qel_strong_ptr>(&d);
    qel_ptr<derived> pd(&d);
    qel_ptr<target> pt = pd;
    qel_ptr<derived> back = qel_ptr_cast<derived>(pt);
    EXPECT_EQ(back.raw(), &d);
    target plain;
    qel_strong_ptr sp(&plain);
    // plain is a target but not a derived, so the cast yields an empty pointer instead of
    // throwing.
    EXPECT_FALSE(qel_ptr_cast<derived>(qel_ptr<target>(&plain)));
    strong.reset();
    EXPECT_FALSE(pt);
    EXPECT_FALSE(back);
}

TEST(QelPtr, HoldersOfOneTargetMayComeAndGoOnSeveralThreads)
{
    target t;
    auto strong = std::make_unique<qel_strong_ptr>(&t);
    qel_ptr<target> kept(&t);
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                // Registers with the shared target from four threads at once. Each round adds two
                // holders and drops both, so the count must come back to the one in kept.
                qel_ptr<target> a = kept;
                qel_ptr<target> b(&t);
                a = b;
                b.release();
            }
        });
    // All threads must be done before the strong reference goes: making b after that would throw
    // inside a thread and end the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(t.holder_count(), 1u);
    strong.reset();
    EXPECT_FALSE(kept);
}
