// A library loaded by qel_planted_fault with dlopen, whose thread-local
// variable the C library therefore places in a block of its own, allocated
// with malloc on the first access from each thread (as a driver or toolkit
// module's thread-local data is).
thread_local void* qel_planted_thread_local[5];

extern "C" __attribute__((visibility("default"))) void** qel_planted_thread_local_block()
{
    return qel_planted_thread_local;
}
