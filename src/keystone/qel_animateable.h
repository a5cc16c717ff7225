// What the animation controller drives: anything that can record its present
// state under a number and later take the state at a position between two
// recorded ones (state k at position k). The keystone pivots are the one
// kind so far. Main thread only.
#pragma once
#include <cmath>
#include <vector>

class TiXmlElement;
class qel_animationcontroller;

class qel_animateablebase {
public:
    qel_animateablebase() = default;
    // Leaves its controller's driven set, so that no controller keeps a
    // pointer to a destroyed animateable.
    virtual ~qel_animateablebase();
    qel_animateablebase(const qel_animateablebase&) = delete;
    qel_animateablebase& operator=(const qel_animateablebase&) = delete;

    // Records the present state as state n; missing states below n become
    // copies of the present state too.
    virtual void store_state(unsigned n) = 0;
    virtual void clear_states() = 0;
    // Takes the state at position p (between state floor(p) and the next);
    // a negative p, no states or p at or beyond the state count change
    // nothing.
    virtual void apply(float position) = 0;

    // The controller that drives this one; null when none. Set by the
    // controller when it adopts it and cleared when the controller goes.
    qel_animationcontroller* controller = nullptr;
};

// The state list kept for a state record S; the owner says how S is made
// from it, applied and stored.
template <class S>
class qel_animateable : public qel_animateablebase {
public:
    void store_state(unsigned n) override
    {
        const S s = get_animation_state();
        while (n >= states.size())
            states.push_back(s);
        states[n] = s;
    }
    void clear_states() override { states.clear(); }
    // The present state.
    virtual S get_animation_state() = 0;
    // Appends the owner's element that carries its states.
    virtual void save_states(TiXmlElement* parent) = 0;
    // Appends the states found below element (existing states stay).
    virtual void load_states(const TiXmlElement* element, int generation) = 0;

    const std::vector<S>& get_states() const { return states; }

protected:
    std::vector<S> states;
};
