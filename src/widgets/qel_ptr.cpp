#include "widgets/qel_ptr.h"

int qel_ptrbase::strong_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return strong_count_;
}

size_t qel_ptrbase::holder_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return holders_.size();
}

void qel_ptr_link::link(void* object, qel_ptrbase* base, bool check_strong)
{
    std::lock_guard<std::mutex> lock(base->mutex_);
    if (base->strong_count_ < 1) {
        if (check_strong)
            throw "No strong pointer yet";
        // A copy racing with the last strong release on another thread: the
        // target is going, so the copy stays empty instead of dangling.
        return;
    }
    object_ = object;
    base_ = base;
    base->holders_.insert(this);
}

void qel_ptr_link::unlink()
{
    if (!object_)
        return;
    std::lock_guard<std::mutex> lock(base_->mutex_);
    base_->holders_.erase(this);
    object_ = nullptr;
}

qel_strong_ptr::qel_strong_ptr(qel_ptrbase* base) : base_(base)
{
    if (!base_)
        return;
    std::lock_guard<std::mutex> lock(base_->mutex_);
    ++base_->strong_count_;
}

void qel_strong_ptr::release()
{
    if (!base_)
        return;
    std::lock_guard<std::mutex> lock(base_->mutex_);
    if (--base_->strong_count_ <= 0) {
        base_->strong_count_ = 0;
        // The holders stay in the set; their own release finds them empty and
        // leaves the (possibly destroyed) target alone.
        for (qel_ptr_link* h : base_->holders_)
            h->object_ = nullptr;
        base_->holders_.clear();
    }
    base_ = nullptr;
}
