// A small disk a test can fill, for writes that must survive running out
// of room. Header only: few tests use it, and the support library's users
// need not be rebuilt for it.
#pragma once
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A tmpfs of `size` (as mount takes it: "1m", "3m") mounted at `dir` for as
// long as this lives, hiding what was there. Mounting needs the right to
// mount (root in the test runs); a test that cannot have one skips.
class qel_test_small_disk {
public:
    qel_test_small_disk(const std::filesystem::path& dir, const std::string& size) : dir_(dir)
    {
        std::filesystem::create_directories(dir_);
        const std::string options = "size=" + size + ",mode=0777";
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    ~qel_test_small_disk()
    {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
    }
    qel_test_small_disk(const qel_test_small_disk&) = delete;
    qel_test_small_disk& operator=(const qel_test_small_disk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

    // Writes the file "filler" until the disk has no room left; true when
    // it is full.
    bool fill()
    {
        const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

    // Remounts the disk read-only, as a folder that cannot be written;
    // true when it is.
    bool make_read_only()
    {
        return mounted_ && ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                                   nullptr) == 0;
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};
