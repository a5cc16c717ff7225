// What the render output remembers of its past pictures: the history of
// held render-size textures that effects sample earlier frames from, and the
// running average of the output's luminance. Main thread only; owned by the
// render output.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>

class qel_output_history {
public:
    // Where the held textures come from and go back to (the media manager's
    // pool in the program, a stand-in in tests).
    struct pool {
        std::function<unsigned(int w, int h)> take_held;
        std::function<void(unsigned& texture)> release;
    };

    explicit qel_output_history(pool p) : pool_(std::move(p)) {}
    // Gives every held texture back.
    ~qel_output_history();
    qel_output_history(const qel_output_history&) = delete;
    qel_output_history& operator=(const qel_output_history&) = delete;

    // This frame's target: 0 while no past picture was ever asked for (the
    // caller takes a per-frame texture then); otherwise a newly held texture
    // appended as the newest entry, the oldest given back when more than the
    // depth are kept. A new render size starts the history afresh.
    unsigned next_target(int w, int h);
    // The newest entry, 0 when empty.
    unsigned newest() const { return entries_.empty() ? 0u : entries_.back(); }

    // The picture n frames back (n < 0; n >= 0 gives `output`), the oldest
    // kept when fewer are kept, `output` while nothing is kept. From now on
    // at least |n| + 1 pictures are kept, but never more than max_depth
    // (a deeper request is held to it and answers true in `capped`).
    unsigned lookup(int n, unsigned output, unsigned max_depth, bool* capped = nullptr);

    unsigned depth() const { return depth_; }
    size_t size() const { return entries_.size(); }

private:
    void release_all();

    pool pool_;
    std::deque<unsigned> entries_;  // oldest first
    unsigned depth_ = 0;            // only grows
    int w_ = 0, h_ = 0;             // the size of the kept textures
};

// The averaged luminance that effects read: every request adds the
// luminance of the last measured output colour and averages the last
// `length` values.
class qel_luminance_average {
public:
    // Adds l and answers the average. A length below 1 counts as 1; while
    // more values are kept than the length, up to two old ones go per call,
    // so a lowered length takes effect within a few requests.
    float add(float l, int length);
    size_t size() const { return values_.size(); }

private:
    std::deque<float> values_;
};
