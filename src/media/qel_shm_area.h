// One shared area of the video and Jitter bridges: a file under /tmp mapped
// into this process and into the peer that writes frames, guarded by a POSIX
// named semaphore of the same name (/dev/shm/sem.<name> with glibc).
//
// The names are the peers' protocol, so the areas stay in /tmp; this side
// keeps them safe to use there. A name may hold only letters, digits, "_"
// and "-". A file that is there already is used only when it is a regular
// file of this user, and is mapped at the size it has (a peer that made it
// decides its size; callers check that size against what they expect). A
// missing file is created only with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600
// and zero-filled; semaphores are made with mode 0600.
//
// Frames are read with read(), never through the mapping, so a peer that
// shrinks the file cannot fault this process.
//
// Threads: opened on the opening thread, then used by the drawing thread.
// Owned by its media; the destructor unmaps it and closes the semaphore.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <semaphore.h>
#include <string>

struct qel_shm_area {
    qel_shm_area() = default;
    ~qel_shm_area();
    qel_shm_area(const qel_shm_area&) = delete;
    qel_shm_area& operator=(const qel_shm_area&) = delete;

    std::string path;          // "/tmp/" + the area's name
    bool existed = false;      // the file was there when the area was opened
    bool semaphore_open = false;
    size_t size = 0;           // bytes mapped
    int descriptor = -1;       // kept open for read()
    uint8_t* mapping = nullptr;
    sem_t* semaphore = nullptr;
    // Why opening failed, for the log.
    std::string problem;

    // The largest area this side maps or makes (a 16384 x 16384 BGRA frame
    // and a little more).
    static constexpr size_t max_bytes = (size_t(1) << 30) + 4096;
    static bool valid_name(const std::string& name);

    // Copies `length` bytes from `offset` of the file with pread rather than
    // through the mapping: a peer may shrink the file at any time, and a
    // mapping read past the file's end kills the process, where pread only
    // comes up short. False when the file no longer holds them.
    bool read(size_t offset, void* out, size_t length) const;

    // sem_trywait: never waits for the peer.
    bool try_take();
    void post();
};

// A 32-bit integer of the peers' layouts, in the machine's byte order.
inline int32_t qel_shm_int(const uint8_t* bytes, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

enum class qel_shm_missing { create, refuse };

// Maps /tmp/<name>: the file that is there at its own size, or (with
// qel_shm_missing::create) a new zero-filled file of `size` bytes; then opens
// the semaphore <name>, creating it with the value 1 when missing, and posts
// it once when post_once is set. True when both are open; otherwise the area
// holds nothing and `problem` says why (a missing file that was not to be
// created leaves `existed` false and the problem "missing").
bool open_shared_area(qel_shm_area& area, const std::string& name, size_t size, qel_shm_missing missing,
                      bool post_once);
