#include "mixer/qel_fxpack.h"

#include "core/qel_error.h"
#include "core/qel_staging_folder.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <vector>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/log.h>

namespace {
// Packs are read through the toolkit's virtual file system. Its zip handler
// is registered when no handler reads packs yet: once per toolkit session
// (the toolkit deletes its handlers when it is cleaned up), and not again
// when the program registered one.
void register_zip_handler()
{
    if (!wxFileSystem::HasHandlerForPath("pack.fxpack#zip:effects/"))
        wxFileSystem::AddHandler(new wxZipFSHandler);
}

// A pack path as a location of the virtual file system: escaped, so that
// "%" or "#" in a folder name stays part of the name.
wxString pack_location(const std::string& path, const char* inside)
{
    return wxFileSystem::FileNameToURL(wxFileName(wxString::FromUTF8(path))) + "#zip:" + inside;
}

// Every entry matching the pattern, listed to the end (which lets go of the
// archive).
std::vector<wxString> find_entries(wxFileSystem& fs, const wxString& pattern)
{
    std::vector<wxString> found;
    for (wxString f = fs.FindFirst(pattern, wxFILE); !f.empty(); f = fs.FindNext())
        found.push_back(f);
    return found;
}

// The entry's own file name, without any folder; empty when it is no
// plain name.
std::string entry_base_name(const wxString& location)
{
    const std::string text = location.utf8_string();
    const size_t cut = text.find_last_of("/\\:");
    const std::string base = cut == std::string::npos ? text : text.substr(cut + 1);
    if (base.empty() || base == "." || base == "..")
        return std::string();
    return base;
}

// A pack is a small archive from anywhere: a few entries inflating to
// gigabytes must not fill the memory or the temporary folder.
constexpr size_t max_source_bytes = size_t(1) << 20;
constexpr size_t max_picture_bytes = size_t(64) << 20;
constexpr size_t max_pictures = 256;
constexpr size_t max_pack_bytes = size_t(64) << 20;
constexpr size_t max_entries = 1024;

uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Whether the file is a plain zip archive whose every structure lies where
// it says, checked before the toolkit's zip reader sees it: the end record
// closes the file, the central directory fills exactly the space it
// claims, and every entry's local header and data lie before it. Nothing
// split, encrypted or ZIP64; no more than max_entries entries.
bool zip_is_sound(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 22 || static_cast<uint64_t>(length) > max_pack_bytes)
        return false;
    std::vector<uint8_t> b(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(b.data()), length))
        return false;
    const size_t size = b.size();

    // The end record: its comment runs exactly to the end of the file.
    size_t end = std::string::npos;
    for (size_t at = size - 22;; --at) {
        if (le32(b, at) == 0x06054b50 && at + 22 + le16(b, at + 20) == size) {
            end = at;
            break;
        }
        if (at == 0 || size - at > 22 + 0xFFFF)
            break;
    }
    if (end == std::string::npos)
        return false;
    const size_t entries = le16(b, end + 10);
    const size_t directory_bytes = le32(b, end + 12);
    const size_t directory = le32(b, end + 16);
    if (le16(b, end + 4) != 0 || le16(b, end + 6) != 0 || le16(b, end + 8) != entries || entries > max_entries ||
        directory > end || directory_bytes != end - directory)
        return false;

    size_t at = directory;
    for (size_t i = 0; i < entries; ++i) {
        if (end - at < 46 || le32(b, at) != 0x02014b50)
            return false;
        const uint16_t flags = le16(b, at + 8);
        const size_t packed = le32(b, at + 20);
        const size_t names = le16(b, at + 28), extra = le16(b, at + 30), comment = le16(b, at + 32);
        const size_t local = le32(b, at + 42);
        if ((flags & 0x1) || end - at - 46 < names + extra + comment)
            return false;
        // The local header, its name and extra field, then the data, all
        // before the central directory.
        if (local > directory || directory - local < 30 || le32(b, local) != 0x04034b50)
            return false;
        const size_t local_fields = size_t(le16(b, local + 26)) + le16(b, local + 28);
        if (directory - local - 30 < local_fields || directory - local - 30 - local_fields < packed)
            return false;
        // Both headers describe the same entry: name, method and flags.
        if (le16(b, local + 26) != names || std::memcmp(&b[local + 30], &b[at + 46], names) != 0 ||
            le16(b, local + 8) != le16(b, at + 10) || le16(b, local + 6) != flags)
            return false;
        at += 46 + names + extra + comment;
    }
    return at == end;
}

// The whole stream, or none when it holds more than `limit` bytes.
std::optional<std::string> read_text(wxInputStream& in, size_t limit)
{
    std::string text;
    char block[4096];
    for (;;) {
        in.Read(block, sizeof block);
        const size_t n = in.LastRead();
        if (n == 0)
            break;
        if (text.size() + n > limit)
            return std::nullopt;
        text.append(block, n);
    }
    return text;
}

// Line by line, each line ending in "\n" (a CR before it dropped).
std::string normalise_lines(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    return out;
}

bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The effect pictures' staging folder, "qel_effects_XXXXXX", with a
// trailing "/"; the folders of killed programs go when it is made.
class picture_folder {
public:
    picture_folder() : folder_("qel_effects_")
    {
        if (folder_.ok())
            path_ = folder_.path() + "/";
    }
    const std::string& path() const { return path_; }

private:
    qel_staging_folder folder_;
    std::string path_;
};
}

const std::string& qel_effect_picture_folder()
{
    static picture_folder folder;
    return folder.path();
}

void qel_fxpack::extract_pictures()
{
    qel_extract_pack_pictures(path_, name());
}

void qel_extract_pack_pictures(const std::string& pack_path, const std::string& effect_name)
{
    if (!zip_is_sound(pack_path))
        return;
    register_zip_handler();
    const std::string& folder = qel_effect_picture_folder();
    if (folder.empty())
        return;
    wxLogNull quiet;  // a damaged archive is told by the load's own report
    wxFileSystem fs;
    std::vector<wxString> entries = find_entries(fs, pack_location(pack_path, "textures/*.*"));
    if (entries.size() > max_pictures)
        entries.resize(max_pictures);
    for (const wxString& entry : entries) {
        const std::string base = entry_base_name(entry);
        if (base.empty())
            continue;
        std::unique_ptr<wxFSFile> in(fs.OpenFile(entry, wxFS_READ | wxFS_SEEKABLE));
        if (!in || !in->GetStream())
            continue;
        const std::string destination = folder + effect_name + base;
        // An earlier extraction of ours: replace it, never write through
        // whatever sits under that name.
        ::unlink(destination.c_str());
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;  // the remaining pictures are not extracted either
        wxInputStream& stream = *in->GetStream();
        char block[4096];
        size_t written = 0;
        bool whole = true;
        for (;;) {
            stream.Read(block, sizeof block);
            const size_t n = stream.LastRead();
            if (n == 0)
                break;
            written += n;
            if (written > max_picture_bytes || !write_all(fd, block, n)) {
                whole = false;
                break;
            }
        }
        ::close(fd);
        if (!whole)
            ::unlink(destination.c_str());  // a picture cut short would load as another
    }
}

bool qel_fxpack::load()
{
    if (state_ == state::loaded)
        return true;
    if (state_ == state::failed)
        return false;
    register_zip_handler();
    extract_pictures();

    if (const std::optional<std::string> text = read_source()) {
        scan_source(normalise_lines(*text));
        state_ = state::loaded;
        return true;
    }
    qel_report_error("No shader source in effect pack " + path_);
    state_ = state::failed;
    return false;
}

std::optional<std::string> qel_fxpack::read_source() const
{
    return qel_read_pack_source(path_);
}

std::optional<std::string> qel_read_pack_source(const std::string& pack_path)
{
    if (!zip_is_sound(pack_path))
        return std::nullopt;
    register_zip_handler();
    wxLogNull quiet;  // a damaged archive is told by the load's own report
    wxFileSystem fs;
    const std::vector<wxString> sources = find_entries(fs, pack_location(pack_path, "effects/*.qef"));
    if (sources.empty())
        return std::nullopt;
    std::unique_ptr<wxFSFile> in(fs.OpenFile(sources.front(), wxFS_READ | wxFS_SEEKABLE));
    if (!in || !in->GetStream())
        return std::nullopt;
    return read_text(*in->GetStream(), max_source_bytes);
}

void qel_fxpack::scan_source(const std::string& text)
{
    qel_effect_tables scanned = qel_scan_effect_source(text, name(), qel_max_draw_buffers());
    auto& samplers = scanned.samplers;
    for (auto s = samplers.begin(); s != samplers.end();) {
        if (s->kind != qel_sampler_kind::picture) {
            ++s;
            continue;
        }
        const std::string file = name() + s->picture;
        s->media = g_mediamanager ? g_mediamanager->open_media(qel_effect_picture_folder() + file, true, false)
                                  : nullptr;
        if (s->media) {
            ++s;
            continue;
        }
        qel_report_error("corrupt shader missing aux texture " + file + " " + name());
        s = samplers.erase(s);
    }
    compile(std::move(scanned));
}
