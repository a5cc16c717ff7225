#include "show/qel_show_archive.h"

#include "core/qel_filesaveable.h"
#include "core/qel_report_gathering.h"
#include "core/qel_staging_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/stream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

namespace {
constexpr const char* entry_prefix = "qel_saved";

std::string errno_text(int e)
{
    return std::strerror(e);
}

// A name the private folder accepts: bare, no "/", not "." or "..".
bool is_bare_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

bool write_all(int fd, const char* p, size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The file a save of `path` replaces: a link is followed to what it names,
// so that the rename replaces the show, not the link.
std::string save_target(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            return resolved.string();
    }
    return path;
}

// A save killed part-way leaves its new archive beside the target
// (".NAME.XXXXXX"); the next save of the same target removes those that no
// running save holds locked.
void remove_killed_saves(const std::string& dir, const std::string& base)
{
    const std::string prefix = "." + base + ".";
    std::error_code ec;
    std::vector<std::string> candidates;
    for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string name = e.path().filename().string();
        if (qel_is_temporary_name(name, prefix))
            candidates.push_back(dir + name);
    }
    for (const std::string& path : candidates) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// The zip writer's way into the new archive: it writes straight to the file
// and keeps the first failure (a full disk, a quota, a file size limit) with
// its reason. After that it takes everything and writes nothing more, so
// the zip writer never meets a failing stream: the toolkit's own failure
// path logs a line per attempt and, closing, flushes a compressor into a
// stream it has already deleted.
class archive_sink : public wxOutputStream {
public:
    explicit archive_sink(int fd) : fd_(fd) {}
    // The errno of the first failed write; 0 while none failed.
    int failure() const { return failure_; }
    bool IsSeekable() const override { return true; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        if (failure_ == 0 && !write_all(fd_, static_cast<const char*>(buffer), size))
            failure_ = errno != 0 ? errno : EIO;
        return size;
    }
    // Seeking back lets the writer put each entry's sizes into its header,
    // as it does in a file.
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override
    {
        const int whence = mode == wxFromStart ? SEEK_SET : mode == wxFromCurrent ? SEEK_CUR : SEEK_END;
        const off_t at = ::lseek(fd_, static_cast<off_t>(pos), whence);
        return at < 0 ? wxInvalidOffset : static_cast<wxFileOffset>(at);
    }
    wxFileOffset OnSysTell() const override
    {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        return at < 0 ? wxInvalidOffset : static_cast<wxFileOffset>(at);
    }

private:
    int fd_;
    int failure_ = 0;
};

// Copies the whole file at `path` into the open zip entry; stops early once
// the archive can no longer be written.
bool copy_into(const std::string& path, wxZipOutputStream& zip, const archive_sink& sink, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno_text(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (sink.failure() == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno_text(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        zip.Write(buffer, static_cast<size_t>(n));
        if (!zip.IsOk()) {
            error = "the archive writer failed";
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}
}

// --- The private folder -------------------------------------------------------------------

qel_private_folder::qel_private_folder() : folder_("qel_show.") {}

std::string qel_private_folder::problem() const
{
    return "cannot make a temporary folder in " + qel_temporary_root() + " (" + errno_text(folder_.error()) + ")";
}

int qel_private_folder::create(const std::string& name)
{
    if (!ok() || !is_bare_name(name))
        return -1;
    return ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// --- Writing ------------------------------------------------------------------------------

std::string qel_show_entry_name(const qel_filesaveable& member)
{
    return entry_prefix + member.extension();
}

bool qel_write_show_archive(const std::string& archive, const std::vector<qel_show_member>& members,
                            std::string& error)
{
    qel_private_folder folder;
    if (!folder.ok()) {
        error = folder.problem();
        return false;
    }
    // Every member is written first: one that fails leaves the archive alone.
    for (const qel_show_member& m : members) {
        if (!m.file)
            continue;
        const int fd = folder.create(m.entry);
        if (fd < 0) {
            error = "cannot make the temporary file " + m.entry;
            return false;
        }
        ::close(fd);
        std::string path = folder.file(m.entry);
        // The member's own report becomes part of the archive's one.
        qel_report_gathering reports;
        if (!m.file->save_path(path) || path != folder.file(m.entry)) {
            const std::string why = reports.take();
            error = "its " + m.entry.substr(std::strlen(entry_prefix)) + " file could not be saved" +
                    (why.empty() ? "" : " (" + why + ")");
            return false;
        }
    }

    const std::string target = save_target(archive);
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    remove_killed_saves(dir, base);
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write beside " + target + " (" + errno_text(errno) + ")";
        return false;
    }
    // Held while the save runs, so that another save does not take the
    // file for one that was killed.
    (void)::flock(fd, LOCK_EX);
    // The new archive keeps the mode of the one it replaces; a new one gets
    // what the user's umask allows.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0) {
        (void)::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        (void)::fchmod(fd, 0666 & ~mask);
    }

    bool ok = true;
    archive_sink sink(fd);
    {
        // Lines the zip writer might log become part of the one report.
        qel_report_gathering reports;
        wxZipOutputStream zip(sink, -1, wxConvLocal);
        const wxDateTime now = wxDateTime::Now();
        for (const qel_show_member& m : members) {
            if (!m.file || sink.failure() != 0)
                continue;
            if (!zip.PutNextEntry(wxString::FromUTF8(m.entry), now)) {
                error = "the archive writer refused the entry " + m.entry;
                ok = false;
                break;
            }
            if (!copy_into(folder.file(m.entry), zip, sink, error)) {
                ok = false;
                break;
            }
        }
        if (!zip.Close() && ok && sink.failure() == 0) {
            error = "the archive writer failed";
            ok = false;
        }
        if (!ok && !reports.empty())
            error += " (" + reports.take() + ")";
    }
    if (sink.failure() != 0) {
        error = errno_text(sink.failure());
        ok = false;
    }
    // A full disk may only show at the sync or the close.
    if (ok && ::fsync(fd) != 0) {
        error = errno_text(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno_text(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot replace " + target + " (" + errno_text(errno) + ")";
        ok = false;
    }
    if (!ok) {
        std::remove(temp.c_str());
        return false;
    }
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

// --- Reading ------------------------------------------------------------------------------

namespace {
// Our own look at the file before the toolkit's zip reader sees it: a
// regular file that starts as a zip does (a local entry, or the end record
// of an empty archive) and is long enough for the end record.
bool looks_like_zip(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open it (" + errno_text(errno) + ")";
        return false;
    }
    struct stat st;
    unsigned char head[4] = {0, 0, 0, 0};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read_head = regular && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    if (!regular) {
        error = "it is not a file";
        return false;
    }
    // 22 bytes: the end record of the central directory.
    const bool zip_head = head[0] == 'P' && head[1] == 'K'
                          && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
    if (!read_head || st.st_size < 22 || !zip_head) {
        error = "it is not a packed show (no zip archive)";
        return false;
    }
    return true;
}

// Little-endian fields of the zip format, read from a buffer whose size the
// caller has checked.
std::uint64_t field(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

bool read_at(int fd, std::uint64_t offset, std::uint64_t size, std::vector<unsigned char>& out)
{
    out.assign(static_cast<size_t>(size), 0);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The largest central directory read: far beyond any show (seven entries).
constexpr std::uint64_t directory_cap = 16ull * 1024 * 1024;

// The entry names exactly as the archive's central directory stores them,
// in its order. The toolkit's reader hands names out with a leading "/" or
// "./" taken off, so "/qel_saved.qes" would pass for a member; the stored
// name tells them apart. False when the directory cannot be found or read.
bool stored_names(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } close_fd{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return false;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // The end record (22 bytes and a comment of at most 65535) is the last
    // one in the file, as the toolkit's reader takes it.
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, 22 + 65535);
    std::vector<unsigned char> tail;
    if (!read_at(fd, size - tail_size, tail_size, tail))
        return false;
    size_t end = tail.size() - 22;
    while (field(&tail[end], 4) != 0x06054b50) {
        if (end == 0)
            return false;
        --end;
    }
    const std::uint64_t end_at = size - tail_size + end;
    std::uint64_t count = field(&tail[end + 10], 2);
    std::uint64_t dir_size = field(&tail[end + 12], 4);
    std::uint64_t dir_end = end_at;
    if (count == 0xffff || dir_size == 0xffffffff || field(&tail[end + 16], 4) == 0xffffffff) {
        // Zip64: a locator just before the end record names the zip64 end
        // record, which holds the real count and size.
        std::vector<unsigned char> b;
        if (end_at < 20 || !read_at(fd, end_at - 20, 20, b) || field(&b[0], 4) != 0x07064b50)
            return false;
        const std::uint64_t at = field(&b[8], 8);
        if (at > end_at || end_at - at < 56 || !read_at(fd, at, 56, b) || field(&b[0], 4) != 0x06064b50)
            return false;
        count = field(&b[32], 8);
        dir_size = field(&b[40], 8);
        dir_end = at;
    }
    // The directory lies just before its end record (an archive with data
    // put in front keeps its stored offsets; the toolkit allows for that).
    if (dir_size > dir_end || dir_size > directory_cap)
        return false;
    std::vector<unsigned char> dir;
    if (!read_at(fd, dir_end - dir_size, dir_size, dir))
        return false;
    size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (dir.size() - at < 46 || field(&dir[at], 4) != 0x02014b50)
            return false;
        const size_t name_size = static_cast<size_t>(field(&dir[at + 28], 2));
        const size_t record = 46 + name_size + static_cast<size_t>(field(&dir[at + 30], 2)) +
                              static_cast<size_t>(field(&dir[at + 32], 2));
        if (dir.size() - at < record)
            return false;
        names.emplace_back(reinterpret_cast<const char*>(&dir[at + 46]), name_size);
        at += record;
    }
    return true;
}

// Copies the current entry of `zip` into fd, at most `cap` bytes.
bool copy_entry(wxZipInputStream& zip, int fd, std::uint64_t cap, const std::string& name, std::string& error)
{
    char buffer[65536];
    std::uint64_t total = 0;
    while (true) {
        zip.Read(buffer, sizeof buffer);
        const size_t n = zip.LastRead();
        if (n > 0) {
            total += n;
            if (total > cap) {
                error = "its entry " + name + " is larger than " + std::to_string(cap) + " bytes";
                return false;
            }
            if (!write_all(fd, buffer, n)) {
                error = "cannot write a temporary file (" + errno_text(errno) + ")";
                return false;
            }
        }
        if (zip.Eof())
            return true;
        // The reader reports a damaged entry (a wrong checksum, a short
        // stream) as a read error.
        if (n == 0 || zip.GetLastError() != wxSTREAM_NO_ERROR) {
            error = "its entry " + name + " is damaged";
            return false;
        }
    }
}
}

bool qel_extract_show_entries(const std::string& archive, const std::vector<std::string>& names,
                              qel_private_folder& folder, std::vector<bool>& present, std::string& error,
                              std::uint64_t cap)
{
    present.assign(names.size(), false);
    if (!folder.ok()) {
        error = folder.problem();
        return false;
    }
    if (!looks_like_zip(archive, error))
        return false;
    wxFFileInputStream in(wxString::FromUTF8(archive), "rb");
    if (!in.IsOk()) {
        error = "cannot open it";
        return false;
    }
    wxLogNull quiet;  // the reader's own complaints become our one report
    wxZipInputStream zip(in, wxConvLocal);
    if (!zip.IsOk()) {
        error = "it is not a packed show (no zip archive)";
        return false;
    }
    // The reader walks the central directory in its order: its k-th entry
    // is the k-th stored name.
    std::vector<std::string> stored;
    if (!stored_names(archive, stored)) {
        error = "it is damaged (its directory cannot be read)";
        return false;
    }
    size_t seen = 0;
    while (true) {
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry)
            break;
        const size_t k = seen++;
        if (entry->IsDir())
            continue;
        // The stored name as it is: an entry in a folder, or one whose name
        // starts "/" or "./", never matches a bare member name.
        const std::string name = entry->GetInternalName().utf8_string();
        if (name.empty() || k >= stored.size() || stored[k] != name)
            continue;
        size_t index = names.size();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name && !present[i])
                index = i;
        if (index == names.size())
            continue;
        const wxFileOffset size = entry->GetSize();
        if (size != wxInvalidOffset && static_cast<std::uint64_t>(size) > cap) {
            error = "its entry " + name + " is larger than " + std::to_string(cap) + " bytes";
            return false;
        }
        if (!zip.OpenEntry(*entry)) {
            error = "its entry " + name + " cannot be read";
            return false;
        }
        const int fd = folder.create(name);
        if (fd < 0) {
            error = "cannot make a temporary file (" + errno_text(errno) + ")";
            return false;
        }
        const bool copied = copy_entry(zip, fd, cap, name, error);
        const bool closed = ::close(fd) == 0;
        if (!copied)
            return false;
        if (!closed) {
            error = "cannot write a temporary file";
            return false;
        }
        present[index] = true;
    }
    // The end of the entries, or a reader that gave up on a damaged archive.
    if (zip.GetLastError() != wxSTREAM_EOF && zip.GetLastError() != wxSTREAM_NO_ERROR) {
        error = "it is damaged";
        return false;
    }
    // A reader that saw other entries than the directory holds paired the
    // names wrongly.
    if (seen != stored.size()) {
        error = "it is damaged (its directory does not match its entries)";
        return false;
    }
    return true;
}
