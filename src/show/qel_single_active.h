// A mix-in that gives a class one class-wide active member: the timelines,
// the sequence containers and the sequences each have one that addresses
// such as "timeline/active" lead to. Each class makes a new member active as
// the last step of its constructor, so the newest member is the active one
// until another is chosen.
//
// A member that goes away is never left behind as the active one: the
// newest remaining member takes its place (without the change hook, which
// belongs to a deliberate choice), or none when it was the last.
//
// Main thread only.
#pragma once
#include <algorithm>
#include <utility>
#include <vector>

template <class T>
class qel_class_with_one_single_active_member {
public:
    qel_class_with_one_single_active_member() = default;
    qel_class_with_one_single_active_member(const qel_class_with_one_single_active_member&) = delete;
    qel_class_with_one_single_active_member& operator=(const qel_class_with_one_single_active_member&) = delete;

    // `self` is this object as T; the first call also enters it into the
    // class's member list. Then the class's hook runs.
    void set_active(T* self)
    {
        auto found = std::find_if(members_.begin(), members_.end(), [this](const auto& m) { return m.first == this; });
        if (found == members_.end())
            members_.emplace_back(this, self);
        active_ = self;
        active_base_ = this;
        on_set_active();
    }
    virtual void on_set_active() {}

    virtual ~qel_class_with_one_single_active_member()
    {
        members_.erase(std::remove_if(members_.begin(), members_.end(), [this](const auto& m) { return m.first == this; }),
                       members_.end());
        if (active_base_ != this)
            return;
        if (members_.empty()) {
            active_ = nullptr;
            active_base_ = nullptr;
        } else {
            active_base_ = members_.back().first;
            active_ = members_.back().second;
        }
    }

    static T* get_active() { return active_; }
    bool is_active() const { return active_base_ == this; }

private:
    using base = qel_class_with_one_single_active_member<T>;
    static inline T* active_ = nullptr;
    static inline base* active_base_ = nullptr;
    // Every member that was ever made active, oldest first.
    static inline std::vector<std::pair<base*, T*>> members_;
};
