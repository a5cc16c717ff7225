// GL work asked for by other threads (a stream texture's upload, a grabber's
// new texture, freeing a texture a worker let go of): a GLX context is current
// on the main thread only, so such work runs there, at once when the caller
// already is the main thread and otherwise at the next drain.
//
// Threads: run_or_queue from any thread; drain on the main thread only (the
// frame's GL task step). The queue's own lock guards only the waiting tasks
// (see qel_handover_queue); tasks run outside it.
//
// Owned by start-up, which hands it to the subsystems that ask for GL work.
// Every task runs with the main context made current (qel_gl_scope), even
// when it comes outside the frame. A task that throws is reported in the log
// with its message and the tasks after it still run.
#pragma once
#include "core/qel_handover_queue.h"

#include <cstddef>
#include <functional>

class qel_gl_task_queue {
public:
    using task = std::function<void()>;

    // capacity: the most tasks that may wait between two drains.
    explicit qel_gl_task_queue(size_t capacity = 1024);

    // On the main thread: runs the task now and returns true. Elsewhere:
    // queues it for the next drain; false when the queue was full and the
    // task was dropped, so the caller still owns the work (frees the pixels,
    // keeps the texture name for another try).
    bool run_or_queue(task t);

    // The frame step: runs the tasks that waited, in the order they were
    // queued, and logs how many were dropped since the last drain. Main thread
    // only; elsewhere it asserts in debug builds and runs nothing. Returns how
    // many tasks ran.
    size_t drain();

    // Tasks waiting for the next drain. Main thread.
    size_t waiting() const { return queue_.waiting(); }

private:
    qel_handover_queue<task> queue_;
};
