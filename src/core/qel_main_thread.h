// Which thread is the main thread: the one that runs the toolkit's event
// loop, the frame and every GL call. Helpers that must run there check it
// with qel_is_main_thread() rather than trusting their callers.
//
// Any thread may ask. The main thread is recorded during static
// initialisation (before main(), so on the thread that runs it); start-up
// records it once more with qel_record_main_thread() before it starts any
// worker, which keeps the answer right even when the program is started from
// a thread of its own.
#pragma once

// Makes the calling thread the main thread. Start-up only, before workers run.
void qel_record_main_thread();
bool qel_is_main_thread();
