#include "mixer/qel_fxpack.h"

#include "core/qel_error.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"

#include <cerrno>
#include <fcntl.h>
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

class picture_folder {
public:
    picture_folder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "qel_effects_XXXXXX").string();
        if (ec)
            pattern = "/tmp/qel_effects_XXXXXX";
        // mkdtemp makes the folder private (mode 0700): nobody else can plant
        // names in it.
        if (mkdtemp(pattern.data()))
            path_ = pattern + "/";
    }
    ~picture_folder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);  // removes links, never follows them
    }
    picture_folder(const picture_folder&) = delete;
    picture_folder& operator=(const picture_folder&) = delete;
    const std::string& path() const { return path_; }

private:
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
