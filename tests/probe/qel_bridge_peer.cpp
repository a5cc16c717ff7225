// The other process of the bridge tests (see support/qel_test_bridge_peer.h):
// it makes or finds a shared area under /tmp with its semaphore, as a video
// source or the Jitter external would, and writes headers, sizes and frames
// when told to on stdin.
#include "support/qel_test_bridge_peer.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <semaphore.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The area for the whole process: create and attach set these, and later commands work on them.
// The name serves both as the file under /tmp and, with a leading slash, as the semaphore.
std::string area_name;
uint8_t* mapping = nullptr;
size_t mapped = 0;
sem_t* semaphore = nullptr;

bool map_and_open(int fd, size_t bytes, std::string& problem)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives its descriptor, so this can close whether or not mmap worked.
    close(fd);
    if (p == MAP_FAILED) {
        problem = "mmap failed";
        return false;
    }
    mapping = static_cast<uint8_t*>(p);
    mapped = bytes;
    // The count of 1 applies only when this call makes the semaphore; an existing one keeps its
    // count.
    semaphore = sem_open(("/" + area_name).c_str(), O_CREAT, 0600, 1);
    if (semaphore == SEM_FAILED) {
        problem = "sem_open failed";
        return false;
    }
    return true;
}

void put32(size_t offset, int32_t v)
{
    // A value that would cross the end of the area is dropped, though the command still answers
    // "ok".
    if (offset + 4 <= mapped)
        std::memcpy(mapping + offset, &v, 4);
}

std::string run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string problem;
    if (command == "create" || command == "attach") {
        size_t bytes = 0;
        in >> area_name >> bytes;
        const std::string path = "/tmp/" + area_name;
        int fd = -1;
        if (command == "create") {
            // O_EXCL makes "create" fail when a file of that name is already there.
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
                return "error cannot create " + path;
        } else {
            fd = open(path.c_str(), O_RDWR);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0)
                return "error cannot open " + path;
            // "attach" takes the size from the file, whatever the command said.
            bytes = static_cast<size_t>(st.st_size);
        }
        return map_and_open(fd, bytes, problem) ? "ok" : "error " + problem;
    }
    if (!mapping)
        return command == "quit" ? "ok" : "error no area";
    if (command == "header") {
        int32_t channels = 0, w = 0, h = 0, header_bytes = 120, total = -1;
        in >> channels >> w >> h;
        // A failed read leaves the stream failed, so total can only be given after header_bytes.
        // "header 4 64 48" gets 120 and 4 * 64 * 48 + 120 = 12408.
        if (!(in >> header_bytes))
            header_bytes = 120;
        if (!(in >> total))
            total = channels * w * h + 120;
        std::memset(mapping, 0, 120);
        // At most 31 characters go into bytes 32 to 63, so a zero from the memset still ends a
        // long name.
        std::strncpy(reinterpret_cast<char*>(mapping) + 32, area_name.c_str(), 31);
        std::memcpy(mapping + 64, "ThisIsAQELVideoIPC", 19);
        put32(100, channels);
        put32(104, w);
        put32(108, h);
        put32(112, total);
        put32(116, header_bytes);
        return "ok";
    }
    if (command == "put32") {
        size_t offset = 0;
        int32_t v = 0;
        in >> offset >> v;
        put32(offset, v);
        return "ok";
    }
    if (command == "frame" || command == "write") {
        size_t offset = 0;
        int seed = 0;
        in >> offset >> seed;
        // "write" fills the same bytes without taking the semaphore.
        if (command == "frame")
            sem_wait(semaphore);
        // The pattern counts from offset, so a seed gives the same bytes wherever the frame
        // starts.
        for (size_t i = offset; i < mapped; ++i)
            mapping[i] = qel_peer_pattern(i - offset, seed);
        if (command == "frame")
            sem_post(semaphore);
        return "ok";
    }
    if (command == "wait") {
        // Stays taken after the answer, until a "post".
        sem_wait(semaphore);
        return "ok";
    }
    if (command == "post") {
        sem_post(semaphore);
        return "ok";
    }
    if (command == "quit")
        return "ok";
    return "error unknown command " + command;
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string answer = run(line);
        // endl flushes, so the answer leaves at once even through a pipe.
        std::cout << answer << std::endl;
        if (line == "quit")
            break;
    }
    return 0;
}
