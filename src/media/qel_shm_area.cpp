/*
 * Opens a file under /tmp and a named semaphore as one area shared with another process. Opening
 * goes in a fixed order: name check, descriptor, size, mapping, semaphore. A step that fails goes
 * through fail, which undoes the earlier ones and keeps the reason in problem. Afterwards frames
 * are copied out with read, while try_take and post work the semaphore without ever waiting.
 */
#include "media/qel_shm_area.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts each handle back to its empty value, so it may run on an area that is half open or already
// released. The file and the semaphore's name are left in place for the peer.
void release(qel_shm_area& area)
{
    if (area.mapping) {
        ::munmap(area.mapping, area.size);
        area.mapping = nullptr;
    }
    if (area.descriptor >= 0) {
        ::close(area.descriptor);
        area.descriptor = -1;
    }
    if (area.semaphore) {
        ::sem_close(area.semaphore);
        area.semaphore = nullptr;
    }
    area.semaphore_open = false;
    area.size = 0;
}

bool fail(qel_shm_area& area, const std::string& problem)
{
    release(area);
    area.problem = problem;
    return false;
}

// Reads errno, so nothing that may change it can come between the failed call and this one. As an
// argument of fail it is evaluated before fail closes anything.
std::string system_error(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

qel_shm_area::~qel_shm_area()
{
    release(*this);
}

// Without slashes or dots a name cannot lead out of /tmp. The test below 128 refuses letters that
// only the locale knows, and the unsigned char keeps isalnum's argument in its valid range.
bool qel_shm_area::valid_name(const std::string& name)
{
    if (name.empty() || name.size() > 200)
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) && c < 128) && c != '_' && c != '-')
            return false;
    return true;
}

bool qel_shm_area::read(size_t offset, void* out, size_t length) const
{
    if (descriptor < 0)
        return false;
    auto* to = static_cast<uint8_t*>(out);
    // pread may return less than asked: if 4096 bytes at offset 0 bring 1000, the next turn asks
    // for 3096 at 1000. A result of 0 is the file's end, and out may then be partly filled.
    while (length > 0) {
        const ssize_t got = ::pread(descriptor, to, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        offset += static_cast<size_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool qel_shm_area::try_take()
{
    // False also when there is no semaphore. After true the caller holds one count and gives it
    // back with post.
    return semaphore && ::sem_trywait(semaphore) == 0;
}

void qel_shm_area::post()
{
    if (semaphore)
        ::sem_post(semaphore);
}

bool open_shared_area(qel_shm_area& area, const std::string& name, size_t size, qel_shm_missing missing,
                      bool post_once)
{
    release(area);
    area.problem.clear();
    area.existed = false;
    if (!qel_shm_area::valid_name(name))
        return fail(area, "the name \"" + name + "\" may hold only letters, digits, _ and -");
    area.path = "/tmp/" + name;

    struct stat st;
    // lstat looks at a symbolic link itself, so a link fails the regular file test instead of
    // being followed.
    if (::lstat(area.path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            return fail(area, area.path + " is not a regular file of this user");
        area.existed = true;
        area.descriptor = ::open(area.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (area.descriptor < 0)
            return fail(area, system_error("cannot open " + area.path));
        // The file may have been swapped between the look and the open.
        struct stat opened;
        if (::fstat(area.descriptor, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev ||
            !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
            return fail(area, area.path + " changed while it was opened");
        // An empty file cannot be mapped, as mmap refuses a length of 0.
        if (opened.st_size <= 0 || static_cast<unsigned long long>(opened.st_size) > qel_shm_area::max_bytes)
            return fail(area, area.path + " has a size no bridge uses");
        area.size = static_cast<size_t>(opened.st_size);
    } else {
        // Only ENOENT means the file is absent; after any other error it may exist, so nothing is
        // created.
        if (errno != ENOENT)
            return fail(area, system_error("cannot look at " + area.path));
        if (missing == qel_shm_missing::refuse)
            return fail(area, "missing");
        if (size == 0 || size > qel_shm_area::max_bytes)
            return fail(area, "no bridge makes an area of " + std::to_string(size) + " bytes");
        // O_EXCL makes this fail if a file or link has appeared under the name since lstat.
        area.descriptor = ::open(area.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (area.descriptor < 0)
            return fail(area, system_error("cannot create " + area.path));
        // ftruncate fills with zeros without writing them.
        if (::ftruncate(area.descriptor, static_cast<off_t>(size)) != 0)
            return fail(area, system_error("cannot size " + area.path));
        area.size = size;
    }

    void* mapped = ::mmap(nullptr, area.size, PROT_READ | PROT_WRITE, MAP_SHARED, area.descriptor, 0);
    // MAP_FAILED is not null, so it must not reach area.mapping, where release would try to unmap
    // it.
    if (mapped == MAP_FAILED)
        return fail(area, system_error("cannot map " + area.path));
    area.mapping = static_cast<uint8_t*>(mapped);

    // The umask can only take bits away from 0600.
    sem_t* s = ::sem_open(("/" + name).c_str(), O_CREAT, 0600, 1);
    // The starting value 1 counts only for a semaphore made by this call; one that exists keeps
    // its count.
    if (s == SEM_FAILED)
        return fail(area, system_error("cannot open the semaphore " + name));
    area.semaphore = s;
    area.semaphore_open = true;
    // Adds one to the count: a semaphore left at 0 becomes 1 and can be taken again.
    if (post_once)
        area.post();
    return true;
}
