// One fault of the kind named on the command line, for the tests of the
// sanitizer builds themselves: each kind must end its run with a failing
// status and the sanitizer's report, or a clean suite proves nothing.
// "none" makes no fault and must pass, so a set-up that fails every run is
// caught too, and so must "thread-local-block". Built with the same flags and
// run-time options as every program of the build.
#include <dlfcn.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Kept out of the optimiser's sight, so each fault is made as written.
volatile int sink;

__attribute__((noinline)) int overflow()
{
    // A size the compiler cannot see, or UndefinedBehaviorSanitizer's
    // object-size check would report the read before AddressSanitizer does.
    volatile size_t size = 16;
    char* buffer = static_cast<char*>(std::malloc(size));
    std::memset(buffer, 1, size);
    volatile size_t past_end = size;
    const int read = buffer[past_end];
    std::free(buffer);
    return read;
}

__attribute__((noinline)) int use_after_free()
{
    int* value = new int(7);
    delete value;
    int* volatile freed = value;
    return *freed;
}

__attribute__((noinline)) int data_race()
{
    // Both threads write without any lock; the second one starts after the
    // first write, so nothing orders the two writes.
    static int shared = 0;
    std::thread other([] { shared = shared + 1; });
    shared = shared + 2;
    other.join();
    return shared;
}

__attribute__((noinline)) void* lose(size_t n)
{
    void* p = std::malloc(n);
    std::memset(p, 2, n);
    return p;
}

__attribute__((noinline)) int leak()
{
    // Allocated and forgotten on a thread that has ended, so no stale copy
    // of the pointer is left on a stack the leak checker reads at exit.
    std::thread([] { sink = static_cast<char*>(lose(64))[3]; }).join();
    return 0;
}

// No fault: a block of dynamic thread-local storage that starts 16 bytes
// into a page, where the runtime's interceptor of __tls_get_addr takes the
// two words before it for an old C library's header and would give the leak
// check a range it crashes on at exit. The block holds the only pointer to a
// heap block, which must not be reported as leaked: the check still reads
// these blocks, as allocations of the dynamic loader.
__attribute__((noinline)) int thread_local_block()
{
    void* library = dlopen(QEL_PLANTED_THREAD_LOCAL_LIBRARY, RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", QEL_PLANTED_THREAD_LOCAL_LIBRARY, dlerror());
        std::exit(2);
    }
    using block_function = void** (*)();
    const auto block = reinterpret_cast<block_function>(dlsym(library, "qel_planted_thread_local_block"));
    // The allocator hands out blocks of this size class one after another,
    // 64 bytes apart, 16 bytes into each: once one lies 48 bytes before the
    // end of a page, the next, the thread-local block, lies 16 bytes into
    // the next page.
    const size_t size = 40;
    std::vector<void*> before;
    before.reserve(10000);
    while (before.size() < 10000) {
        before.push_back(std::malloc(size));
        if (reinterpret_cast<uintptr_t>(before.back()) % 4096 == 4096 - 48)
            break;
    }
    void** slots = block();
    for (void* p : before)
        std::free(p);
    if (reinterpret_cast<uintptr_t>(slots) % 4096 != 16) {
        std::fprintf(stderr, "the thread-local block lies at %p, not 16 bytes into a page\n",
                     static_cast<void*>(slots));
        std::exit(2);
    }
    slots[1] = lose(64);
    return 0;
}

__attribute__((noinline)) int undefined()
{
    volatile int big = INT_MAX;
    return big + 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "overflow")
        sink = overflow();
    else if (kind == "use-after-free")
        sink = use_after_free();
    else if (kind == "data-race")
        sink = data_race();
    else if (kind == "leak")
        sink = leak();
    else if (kind == "undefined")
        sink = undefined();
    else if (kind == "thread-local-block")
        sink = thread_local_block();
    else if (kind != "none") {
        std::fprintf(stderr, "usage: %s overflow|use-after-free|data-race|leak|undefined|thread-local-block|none\n", argv[0]);
        return 2;
    }
    std::printf("%s: ran to the end\n", kind.c_str());
    return 0;
}
