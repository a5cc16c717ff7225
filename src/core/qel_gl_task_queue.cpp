/*
 * Runs GL work at once on the main thread and parks work from other threads until the main thread
 * drains it. Both paths end in the same guarded call, so a task that throws cannot stop the ones
 * behind it.
 */
#include "core/qel_gl_task_queue.h"

#include "core/qel_gl.h"
#include "core/qel_guarded.h"
#include "core/qel_main_thread.h"

#include <wx/debug.h>
#include <wx/log.h>

namespace {
void run(const qel_gl_task_queue::task& t)
{
    if (t)
        qel_run_guarded("GL task", t);
}
}

qel_gl_task_queue::qel_gl_task_queue(size_t capacity) : queue_(capacity) {}

bool qel_gl_task_queue::run_or_queue(task t)
{
    if (!qel_is_main_thread())
        return queue_.push(std::move(t));
    qel_gl_scope gl;
    run(t);
    return true;
}

size_t qel_gl_task_queue::drain()
{
    if (!qel_is_main_thread()) {
        wxFAIL_MSG("qel_gl_task_queue::drain called outside the main thread");
        return 0;
    }
    size_t ran = 0;
    // Checked first so that a frame with nothing waiting does not make the context current.
    if (queue_.waiting() > 0) {
        qel_gl_scope gl;  // once for the whole batch
        ran = queue_.drain([](task& t) { run(t); });
    }
    if (const size_t dropped = queue_.take_dropped())
        wxLogWarning("GL task queue full: %zu tasks dropped", dropped);
    return ran;
}
