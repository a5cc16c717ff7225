// The frame's named steps: each runs on its own, so a step that throws costs
// only that step of that frame (the others and the next frame still run),
// and its wall time is added up under its name for the developer log and the
// benchmarks. Main thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class qel_frame_steps {
public:
    struct figure {
        std::string name;
        std::int64_t runs = 0;
        std::int64_t failures = 0;
        double total_ms = 0.0;
        double max_ms = 0.0;
    };

    // Runs the step under its name (a string literal or one that lives as long
    // as this object). True when it ran through. The first failure of each
    // step is logged as a warning; later ones are only counted.
    template <class F>
    bool run(const char* name, F&& step)
    {
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        try {
            step();
        } catch (const std::exception& e) {
            ok = false;
            failed(name, e.what());
        } catch (...) {
            ok = false;
            failed(name, nullptr);
        }
        note(name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return ok;
    }

    // The steps by total time, slowest first; at most n of them.
    std::vector<figure> slowest(size_t n) const;
    // Writes the slowest n steps to the developer log, one line each.
    void log_slowest(size_t n) const;
    void reset() { figures_.clear(); }

private:
    void note(const char* name, double ms);
    void failed(const char* name, const char* what);
    figure& entry(const char* name);

    // Few steps (under twenty): a vector searched by name beats a map.
    std::vector<figure> figures_;
};
