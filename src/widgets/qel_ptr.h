// Registered weak pointers to widgets.
//
// Every object a qel_ptr may point at carries a qel_ptrbase: a strong count,
// the set of the addresses of the qel_ptr holders that point at it, and a
// mutex guarding both. The widget registry holds the one qel_strong_ptr per
// widget; when it goes, every holder is set to null at once, so a qel_ptr
// never dangles. A strong pointer does not own its object: the owner deletes
// it and the widget's destructor drops the strong reference first.
//
// Threads: the target's mutex guards its bookkeeping, so pointers to one
// object may be made and released on different threads; one holder itself is
// used by one thread at a time.
//
// The two failures are thrown as plain character strings, as the widget
// system catches them per widget: "No strong pointer yet" when a pointer is
// made from an object without a strong reference, "Null pointer" when an
// empty pointer is dereferenced.
#pragma once
#include <cstddef>
#include <mutex>
#include <set>
#include <type_traits>

class qel_ptr_link;

class qel_ptrbase {
public:
    qel_ptrbase() = default;
    // Frees the holder set; by now the registry has nulled every holder.
    ~qel_ptrbase() = default;
    qel_ptrbase(const qel_ptrbase&) = delete;
    qel_ptrbase& operator=(const qel_ptrbase&) = delete;

    int strong_count() const;
    size_t holder_count() const;

private:
    friend class qel_ptr_link;
    friend class qel_strong_ptr;
    int strong_count_ = 0;
    std::set<qel_ptr_link*> holders_;
    mutable std::mutex mutex_;
};

// The untyped part of every qel_ptr: what the target's holder set refers to.
class qel_ptr_link {
protected:
    qel_ptr_link() = default;
    ~qel_ptr_link() { unlink(); }

    // Registers this holder with base; throws "No strong pointer yet" when
    // check_strong is set and base has no strong reference.
    void link(void* object, qel_ptrbase* base, bool check_strong);
    void unlink();

    void* object_ = nullptr;
    qel_ptrbase* base_ = nullptr;  // meaningful only while object_ is set

private:
    friend class qel_strong_ptr;
};

template <class T>
class qel_ptr : private qel_ptr_link {
public:
    qel_ptr() = default;
    qel_ptr(std::nullptr_t) {}
    // Makes a pointer from a plain reference; throws "No strong pointer yet"
    // when the object is not registered (or no longer is).
    explicit qel_ptr(T* p)
    {
        if (p)
            link(static_cast<void*>(p), static_cast<qel_ptrbase*>(p), true);
    }
    qel_ptr(const qel_ptr& o) { copy_from(o.raw(), o.base_); }
    // Up-cast copy (a qel_ptr<qel_button> to a qel_ptr<qel_widget>).
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    qel_ptr(const qel_ptr<U>& o)
    {
        copy_from(static_cast<T*>(o.raw()), o.link_base());
    }
    ~qel_ptr() = default;

    qel_ptr& operator=(const qel_ptr& o)
    {
        if (this == &o)
            return *this;
        T* p = o.raw();
        qel_ptrbase* b = o.base_;
        unlink();
        copy_from(p, b);
        return *this;
    }
    qel_ptr& operator=(std::nullptr_t)
    {
        unlink();
        return *this;
    }

    // Empties the pointer; nothing happens when it is empty already.
    void release() { unlink(); }

    // The target; throws "Null pointer" when empty.
    T* get() const
    {
        if (!object_)
            throw "Null pointer";
        return static_cast<T*>(object_);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    // Plain access without the check.
    T* raw() const { return static_cast<T*>(object_); }
    explicit operator bool() const { return object_ != nullptr; }
    bool is_null() const { return object_ == nullptr; }

    friend bool operator==(const qel_ptr& a, const qel_ptr& b) { return a.raw() == b.raw(); }
    friend bool operator!=(const qel_ptr& a, const qel_ptr& b) { return a.raw() != b.raw(); }
    friend bool operator<(const qel_ptr& a, const qel_ptr& b) { return a.raw() < b.raw(); }
    friend bool operator==(const qel_ptr& a, std::nullptr_t) { return a.raw() == nullptr; }
    friend bool operator!=(const qel_ptr& a, std::nullptr_t) { return a.raw() != nullptr; }

    qel_ptrbase* link_base() const { return object_ ? base_ : nullptr; }

    // A pointer to the same object under a derived type (dynamic_cast);
    // empty when the object is not a T. Like a copy, no strong-count check.
    template <class U>
    static qel_ptr<T> cast_from(const qel_ptr<U>& o)
    {
        qel_ptr<T> r;
        if (T* t = dynamic_cast<T*>(o.raw()))
            r.copy_from(t, o.link_base());
        return r;
    }

private:
    template <class>
    friend class qel_ptr;

    void copy_from(T* p, qel_ptrbase* b)
    {
        if (p)
            link(static_cast<void*>(p), b, false);
    }
};

template <class T, class U>
qel_ptr<T> qel_ptr_cast(const qel_ptr<U>& p)
{
    return qel_ptr<T>::cast_from(p);
}

// The one strong reference the registry keeps per widget. Creating it raises
// the target's strong count; releasing it lowers the count and, at 0, nulls
// every registered holder. The object itself is never deleted here.
class qel_strong_ptr {
public:
    explicit qel_strong_ptr(qel_ptrbase* base);
    ~qel_strong_ptr() { release(); }
    qel_strong_ptr(const qel_strong_ptr&) = delete;
    qel_strong_ptr& operator=(const qel_strong_ptr&) = delete;
    void release();

private:
    qel_ptrbase* base_;
};
