#include "core/qel_staging_folder.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The kinds of staging folder the program makes.
const char* const prefixes[] = {"qel_show.", "qel_effects_"};

bool is_staging_name(const std::string& name)
{
    for (const char* prefix : prefixes)
        if (qel_is_temporary_name(name, prefix))
            return true;
    return false;
}

void remove_tree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // removes links, never follows them
}

int open_folder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether `fd` is still the folder named `path`: another program's sweep
// may have removed it, and a new one taken the name, meanwhile.
bool still_named(int fd, const std::string& path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// How long a folder of a build that took no lock may go untouched before
// it counts as left behind: no save or load lasts that long.
constexpr time_t unlocked_life_seconds = 24 * 60 * 60;

// Whether a folder nobody holds the lock of was left behind.
bool left_behind(const struct stat& st)
{
    return (st.st_mode & S_ISVTX) != 0 || time(nullptr) - st.st_mtime >= unlocked_life_seconds;
}

// Removes `folder` when it was left behind: true when it was removed.
bool remove_when_stale(const std::string& folder, uid_t user)
{
    const int fd = open_folder(folder);
    if (fd < 0)
        return false;  // a link, a file, or gone
    struct stat st;
    bool removed = false;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        left_behind(st) && still_named(fd, folder)) {
        // Removed while the lock is held, so no other sweep works on it.
        remove_tree(folder);
        removed = true;
    }
    ::close(fd);
    return removed;
}
}

bool qel_is_temporary_name(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::string qel_temporary_root()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string root = tmp && *tmp ? tmp : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

int qel_remove_stale_staging_folders(const std::string& root)
{
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return 0;
    const uid_t user = geteuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (is_staging_name(name) && remove_when_stale(root + "/" + name, user))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

qel_staging_folder::qel_staging_folder(const std::string& prefix, const std::string& root)
{
    qel_remove_stale_staging_folders(root);
    std::string pattern = root + "/" + prefix + "XXXXXX";
    // mkdtemp makes the folder with mode 0700: nobody else can plant names
    // in it. Unmarked and new, no sweep takes it before it is locked.
    if (!::mkdtemp(pattern.data())) {
        error_ = errno;
        return;
    }
    const int fd = open_folder(pattern);
    // Marked only once locked: a sweep never sees the mark without the lock
    // while this program lives.
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || fchmod(fd, S_IRWXU | S_ISVTX) != 0) {
        error_ = errno;
        if (fd >= 0)
            ::close(fd);
        remove_tree(pattern);
        return;
    }
    path_ = pattern;
    lock_fd_ = fd;
}

qel_staging_folder::~qel_staging_folder()
{
    if (!path_.empty())
        remove_tree(path_);
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}
