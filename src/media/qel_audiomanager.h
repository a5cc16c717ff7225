// The audio manager: a reference-counted singleton whose time is the master
// clock. Until audio output exists the clock is a stopwatch started when the
// manager is created. Any thread.
#pragma once
#include "core/qel_singleton.h"

#include <chrono>

class qel_audiomanager : public qel_singleton<qel_audiomanager> {
public:
    // Master clock in ms since the manager was created.
    double get_time_ms() const;

private:
    friend class qel_singleton<qel_audiomanager>;
    qel_audiomanager();
    ~qel_audiomanager() = default;
    std::chrono::steady_clock::time_point start_;
};
