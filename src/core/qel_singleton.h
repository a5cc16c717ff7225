// Reference-counted process-wide singletons.
//
// The configuration store, memory pool, audio manager, mouse-listener registry
// and address resolver all follow one pattern: a static mutex, one instance,
// a 16-bit use count; the first acquire creates the instance, the last release
// deletes it. Any thread may acquire and release. T's destructor runs under the
// singleton mutex, so it must not acquire T again.
#pragma once
#include <cstdint>
#include <mutex>

template <class T>
class qel_singleton {
public:
    static T* acquire()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (!instance())
            instance() = new T();
        ++count();
        return instance();
    }

    // A reference to the instance only when one exists (null otherwise, and
    // nothing is created): for workers that must not bring a singleton to
    // life on their own thread, e.g. while the program shuts down. A non-null
    // answer is released like any acquire.
    static T* acquire_existing()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (!instance())
            return nullptr;
        ++count();
        return instance();
    }

    static void release()
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (count() == 0)
            return;
        if (--count() == 0) {
            delete instance();
            instance() = nullptr;
        }
    }

    static uint16_t use_count()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return count();
    }

    // The instance without taking a reference; only for holders that already
    // have one (or for checks in tests). Null when none exists.
    static T* peek()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return instance();
    }

private:
    // Function-local statics: initialised on first use, thread-safe, so a
    // singleton can be acquired during static initialisation of another file.
    static std::mutex& mutex() { static std::mutex m; return m; }
    static T*& instance() { static T* p = nullptr; return p; }
    static uint16_t& count() { static uint16_t c = 0; return c; }
};

// One reference held for the holder's lifetime, so acquire and release can
// never come apart.
template <class T>
class qel_ref {
public:
    qel_ref() : ptr_(T::acquire()) {}
    ~qel_ref() { T::release(); }
    qel_ref(const qel_ref&) = delete;
    qel_ref& operator=(const qel_ref&) = delete;
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }

private:
    T* ptr_;
};

// Like qel_ref, but only when the instance already exists: null (and nothing
// held) otherwise.
template <class T>
class qel_existing_ref {
public:
    qel_existing_ref() : ptr_(T::acquire_existing()) {}
    ~qel_existing_ref()
    {
        if (ptr_)
            T::release();
    }
    qel_existing_ref(const qel_existing_ref&) = delete;
    qel_existing_ref& operator=(const qel_existing_ref&) = delete;
    explicit operator bool() const { return ptr_ != nullptr; }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }

private:
    T* ptr_;
};
