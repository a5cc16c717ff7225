// Process-wide flags, the program clock and the foundation's global objects.
//
// The flags are plain main-thread values, but for qel_starting_up and
// qel_shutting_down. The object pointers are the
// lifelong references the start-up owner (app) takes on reference-counted
// singletons; non-null while held, given back at shutdown in its order. The
// other rooms' objects are declared in their own folders' *_globals.h.
#pragma once
#include <atomic>

// Read by the movie decoder threads too, which hold back sound while the
// program starts up; the main thread clears it while they may be running.
extern std::atomic<bool> qel_starting_up;
// Set once by the main thread as shutdown begins; the log, the OSC sockets
// and the sound callback read it on their own threads.
extern std::atomic<bool> qel_shutting_down;
extern bool qel_modal_open;
extern int qel_view_width;
extern int qel_view_height;
// The program clock: the main thread sets it each frame; pools stamp and
// age what worker threads (movie decoders, the pixel buffer worker) take
// from them with it.
extern std::atomic<int> qel_clock_ms;
extern double qel_clock_ms_f;
extern int qel_frame_count;

class qel_configstore;
class qel_mouselistener_registry;

extern qel_configstore* g_configstore;
extern qel_mouselistener_registry* g_mouselisteners;

// While one lives no frame renders (a modal question or a load is under way);
// the flag is back as it was however the scope ends. Nests. Main thread.
class qel_modal_scope {
public:
    qel_modal_scope() : outer_(qel_modal_open) { qel_modal_open = true; }
    ~qel_modal_scope() { qel_modal_open = outer_; }
    qel_modal_scope(const qel_modal_scope&) = delete;
    qel_modal_scope& operator=(const qel_modal_scope&) = delete;

private:
    bool outer_;
};
