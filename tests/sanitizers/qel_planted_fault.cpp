// One fault of the kind named on the command line, for the tests of the
// sanitizer builds themselves: each kind must end its run with a failing
// status and the sanitizer's report, or a clean suite proves nothing.
// "none" makes no fault and must pass, so a set-up that fails every run is
// caught too. Built with the same flags and run-time options as every
// program of the build.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
    else if (kind != "none") {
        std::fprintf(stderr, "usage: %s overflow|use-after-free|data-race|leak|undefined|none\n", argv[0]);
        return 2;
    }
    std::printf("%s: ran to the end\n", kind.c_str());
    return 0;
}
