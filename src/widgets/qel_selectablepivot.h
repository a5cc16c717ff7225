// A pivot that also belongs to a typed selection set kept per class T (the
// keystone control points and the keystone elements). Every change of a
// typed set rebuilds the program-wide pivot selection, so a whole element
// is selected and dragged like one pivot. T derives from
// qel_selectablepivot<T> once (non-virtually). Main thread only; the sets
// have no lock.
#pragma once
#include "core/qel_modifier_keys.h"
#include "widgets/qel_pivot.h"

#include <set>
#include <vector>

template <class T>
class qel_selectablepivot : public qel_pivot {
public:
    qel_selectablepivot() : qel_pivot(false) {}
    // Deleting one member clears the selection of its kind.
    ~qel_selectablepivot() override { selection().clear(); }

    static bool is_selected(qel_selectablepivot* pivot) { return selection().count(as_t(pivot)) != 0; }
    static void clear_selection_unless_ctrl()
    {
        if (!qel_ctrl_held())
            selection().clear();
    }
    // Throws "No strong pointer yet" for a member the registry does not hold.
    static std::vector<qel_ptr<T>> get_selection()
    {
        std::vector<qel_ptr<T>> out;
        for (T* t : selection())
            out.push_back(qel_ptr<T>(t));
        return out;
    }
    // Adds the listed members (the set is emptied first unless Ctrl is held)
    // and rebuilds the pivot selection from this set alone. Null entries are
    // skipped.
    static void set_selection(const std::vector<qel_ptr<T>>& list)
    {
        clear_selection_unless_ctrl();
        for (const qel_ptr<T>& p : list) {
            if (p)
                selection().insert(p.raw());
        }
        qel_pivot::selected_pivots.clear();
        for (T* t : selection())
            qel_pivot::selected_pivots.insert(static_cast<qel_pivot*>(t));
    }
    // Without Ctrl an unselected member becomes the only one; a selected one
    // keeps the selection; with Ctrl it is added.
    static void select(qel_selectablepivot* pivot)
    {
        T* t = as_t(pivot);
        if (!selection().count(t) && !qel_ctrl_held())
            selection().clear();
        selection().insert(t);
        set_selection(get_selection());
    }
    static void deselect(qel_selectablepivot* pivot)
    {
        selection().erase(as_t(pivot));
        set_selection(get_selection());
    }
    static size_t selection_size() { return selection().size(); }

private:
    static T* as_t(qel_selectablepivot* pivot) { return static_cast<T*>(pivot); }
    // Ordered by address; one per T, created at first use, kept until exit.
    static std::set<T*>& selection()
    {
        static std::set<T*> set;
        return set;
    }
};
