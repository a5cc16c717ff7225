#include "media/qel_mediamanager.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "core/qel_log.h"
#include "core/qel_remote_log.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_cache_reader.h"
#include "media/qel_cachedpicturefolder.h"
#include "media/qel_compressthread.h"
#include "media/qel_pooledmedia.h"
#include "media/qel_cached_media.h"
#include "media/qel_cached_pic.h"
#include "media/qel_cachedtext.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_mediaframe.h"
#include "media/qel_memorypool.h"
#include "media/qel_picture.h"
#include "media/qel_media_client.h"
#include "media/qel_media_globals.h"
#include "core/qel_main_thread.h"
#include "media/qel_cached_swf.h"
#include "media/qel_mediaclassjitter.h"
#include "media/qel_videobridge.h"
#include "platform/qel_swf_kit.h"
#include "platform/qel_swf_render_handler_gl.h"
#include "media/qel_media_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <FreeImage.h>  // after every wx header

namespace media_settings = qel_media_settings;

namespace {

// A kind whose media class is not part of the program yet: its open says so
// and fails, so the manager reports the file as not opened.
class qel_unbuilt_media : public qel_cached_media {
public:
    qel_unbuilt_media(int k, const char* feature) : feature_(feature) { kind = k; }
    int getKind() override { return kind; }
    bool open(const std::string&) override
    {
        qel_log_not_built(feature_);
        error = std::string(feature_) + " not built yet";
        return false;
    }
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client*, int) override
    {
        frame = g_mediamanager ? static_cast<int>(g_mediamanager->null_texture()) : 0;
    }

private:
    const char* feature_;
};

template <int kind_code>
qel_cached_media* make_unbuilt()
{
    static const char* const names[] = {"", "", "picture folder media", "", "still picture media", "Flash media", "",
                                        "movie media", "Jitter bridge", "text media", "video bridge"};
    return new qel_unbuilt_media(kind_code, names[kind_code]);
}

// One line per media kind that has a class; a kind joins by replacing its
// line's maker.
std::vector<qel_media_kind_entry>& media_kinds()
{
    static std::vector<qel_media_kind_entry> table = {
        {qel_media_kind::picture_folder, [] { return static_cast<qel_cached_media*>(new qel_cachedpicturefolder()); },
         nullptr},
        {qel_media_kind::still_picture, [] { return static_cast<qel_cached_media*>(new qel_cached_pic()); }, nullptr},
        {qel_media_kind::flash, [] { return static_cast<qel_cached_media*>(new qel_cached_swf()); }, nullptr},
        {qel_media_kind::movie, [] { return static_cast<qel_cached_media*>(new qel_ffmpegmedia()); },
         qel_ffmpegmedia::use_external_codec},
        {qel_media_kind::jitter_bridge, [] { return static_cast<qel_cached_media*>(new qel_mediaclassjitter()); },
         nullptr},
        {qel_media_kind::text, [] { return static_cast<qel_cached_media*>(new qel_cachedtext()); }, nullptr},
        {qel_media_kind::video_bridge, [] { return static_cast<qel_cached_media*>(new qel_videobridge()); },
         nullptr},
    };
    return table;
}

const qel_media_kind_entry* kind_entry(int kind)
{
    for (const auto& e : media_kinds())
        if (e.kind == kind)
            return &e;
    return nullptr;
}

std::string lower_extension(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

void add_sorted(std::vector<std::string>& list, const std::string& path)
{
    list.push_back(path);
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        return lower_extension(a) < lower_extension(b);
    });
}

std::string normalised_path(const std::string& path)
{
    wxFileName name(wxString::FromUTF8(path));
    // A relative path that names nothing in the working folder is looked up
    // beside the program, where the shipped clips lie: sets and preloads
    // that come with the program name their clips so.
    if (name.IsRelative() && !name.FileExists() && !path.empty()) {
        const wxString beside = wxString::FromUTF8(qel_app_path(path));
        if (wxFileName::FileExists(beside))
            name = wxFileName(beside);
    }
    name.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                   wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    return name.GetFullPath().utf8_string();
}

// The SWF kit's file opener: regular files only (a FIFO or device named
// like a movie would block or never end), read-only, mode "rb".
std::FILE* open_swf_file(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

// False for a path that names something other than a regular file once
// links are followed (a FIFO, a device, a folder, a socket).
bool could_be_media_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// True when nothing is found at the path: a file moved away, a drive not
// mounted. A path that cannot be looked at for another reason (no
// permission) is left to the kinds' own opens.
bool file_is_missing(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Whether a media of this kind plays from the file it was opened from.
// A Jitter bridge is opened by its index and has no file.
bool reads_a_file(int kind)
{
    return kind != qel_media_kind::jitter_bridge;
}

// The kit's messages are not shown.
void discard_swf_log(bool, const char*) {}

}

qel_mediamanager::qel_mediamanager()
{
    qel_configref config;
    const wxMemorySize free_memory = wxGetFreeMemory();
    free_memory_at_start_ = free_memory.GetValue() > 0 ? free_memory.GetValue() : 0;

    pool_.free_all_textures();
    pool_.make_null_texture();
    // Picture loaders may not ask GL: they read the limit measured here.
    qel_cached_pic::measure_max_texture_size();

    compress_thread_ = std::make_unique<qel_compressthread>(this);
    cache_loader_ = std::make_unique<qel_queueingcacheloader>(this);

    qel_swf::register_file_opener(open_swf_file);
    qel_swf::register_log_handler(discard_swf_log);
    swf_render_handler_ = std::make_unique<qel_swf_render_handler_gl>();
    qel_swf::set_render_handler(swf_render_handler_.get());

    // Jitter bridges open by index, not by path.
    const int bridges =
        config->get_int(media_settings::bridges_path, media_settings::bridges_key, media_settings::bridges_default);
    for (int i = 0; i < bridges; ++i) {
        std::unique_ptr<qel_cached_media> bridge(make_media(qel_media_kind::jitter_bridge));
        if (!bridge || !bridge->open(std::to_string(i)))
            continue;
        const std::string path = normalised_path(bridge->media_file);
        std::lock_guard<std::mutex> lock(path_mutex_);
        all_paths_.push_back(path);
        live_paths_.push_back(path);
        media_by_path_[path] = std::move(bridge);
    }
}

qel_mediamanager::~qel_mediamanager()
{
    // The writer first, then the reader: both use the media below.
    if (compress_thread_)
        compress_thread_->stop();
    compress_thread_.reset();
    cache_loader_.reset();
    remove_all_cache_chunks();
    {
        std::lock_guard<std::mutex> lock(loaded_chunks_mutex_);
        loaded_chunks_.clear();
    }
    // Deleted with none of the manager's locks held, as in retire_media.
    std::map<std::string, std::unique_ptr<qel_cached_media>> media;
    std::vector<std::unique_ptr<qel_cached_media>> retired;
    {
        std::lock_guard<std::mutex> lock(path_mutex_);
        media.swap(media_by_path_);
        retired.swap(retired_media_);
    }
    while (!media.empty())
        media.erase(media.begin());
    retired.clear();
    // The movies told their decoder threads to stop; their textures go back
    // to the pools before the pools go.
    qel_ffmpegmedia::reap_all_decoders();
    qel_swf::clear_shared_state();
    swf_render_handler_.reset();
    pool_.free_all_textures();
    qel_pooledmedia::free_decode_buffer();
}

qel_cached_media* qel_mediamanager::make_media(int kind)
{
    const qel_media_kind_entry* entry = kind_entry(kind);
    return entry && entry->make ? entry->make() : nullptr;
}

qel_media_kind_entry qel_mediamanager::set_media_kind(const qel_media_kind_entry& entry)
{
    for (auto& e : media_kinds()) {
        if (e.kind == entry.kind) {
            const qel_media_kind_entry old = e;
            e = entry;
            return old;
        }
    }
    media_kinds().push_back(entry);
    return qel_media_kind_entry{entry.kind, nullptr, nullptr};
}

int qel_mediamanager::get_media_kind(const std::string& file)
{
    if (file.empty())
        return qel_media_kind::none;
    if (qel_picture::format_of(file, qel_picture::detect::name_only) != FIF_UNKNOWN)
        return qel_media_kind::still_picture;
    const std::string ext = lower_extension(file);
    if (ext == "qelbridge")
        return qel_media_kind::video_bridge;
    if (ext == "qeltext")
        return qel_media_kind::text;
    if (ext == "swf")
        return qel_media_kind::flash;
    const qel_media_kind_entry* movie = kind_entry(qel_media_kind::movie);
    if (movie && movie->probe && movie->probe(file))
        return qel_media_kind::movie;
    if (ext == "avi" || ext == "mpg" || ext == "mpeg")
        return qel_media_kind::external_movie;
    if (ext == "mov")
        return qel_media_kind::quicktime_movie;
    return qel_media_kind::none;
}

void qel_mediamanager::list_media(const std::string& path, int kind)
{
    add_sorted(all_paths_, path);
    switch (kind) {
    case qel_media_kind::external_movie:
    case qel_media_kind::quicktime_movie:
    case qel_media_kind::picture_folder:
    case qel_media_kind::movie:
        add_sorted(movie_paths_, path);
        break;
    case qel_media_kind::still_picture:
        add_sorted(picture_paths_, path);
        break;
    case qel_media_kind::flash:
        add_sorted(flash_paths_, path);
        break;
    case qel_media_kind::live_input:
        add_sorted(live_paths_, path);
        break;
    default:
        break;
    }
    lists_dirty_ = true;
}

std::function<void()> qel_mediamanager::lists_changed;

std::string qel_mediamanager::normalise_path(const std::string& path)
{
    return normalised_path(path);
}

qel_cached_media* qel_mediamanager::open_media(const std::string& path_in, bool internal, bool reload,
                                               qel_media_open_origin origin)
{
    std::string lower = path_in;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "null")
        return nullptr;

    // A path another machine sent is its problem: its failures go to the
    // rate-limited log, never to the operator's error report.
    const auto report = [origin](const std::string& text) {
        if (origin == qel_media_open_origin::remote)
            qel_log_remote("remote media open", text);
        else
            qel_report_error(text);
    };
    // A file that is not there is said to be missing, whatever its name
    // promises and whether or not this run opened it before: the media
    // already open for it goes on playing where it plays, but nothing new
    // is handed it.
    const auto report_missing = [&report](const std::string& path) -> qel_cached_media* {
        report(qel_not_opening_text(path, "file does not exist"));
        return nullptr;
    };
    // The media held for a key, unless its file has gone since it opened.
    const auto held_for = [&](const std::string& key, bool& found) -> qel_cached_media* {
        qel_cached_media* held = nullptr;
        bool from_file = false;
        {
            std::lock_guard<std::mutex> lock(path_mutex_);
            auto it = media_by_path_.find(key);
            if (it != media_by_path_.end()) {
                held = it->second.get();
                from_file = reads_a_file(held->getKind());
            }
        }
        found = held != nullptr;
        if (held && from_file && file_is_missing(key))
            return report_missing(key);
        return held;
    };

    std::string path = path_in;
    bool found = false;
    if (!reload) {
        // The exact text first: a path asked for again costs no more than a
        // look whether its file is still there.
        qel_cached_media* held = held_for(path_in, found);
        if (found)
            return held;
    }
    const std::string full = normalised_path(path_in);
    if (!reload) {
        path = full;
        qel_cached_media* held = held_for(full, found);
        if (found)
            return held;
    }

    // Every kind reads its file on this thread while it opens: a FIFO or a
    // device named like a movie or picture would hold the frame until
    // someone writes into it. A missing file goes on to the kinds' own
    // reports.
    if (!could_be_media_file(full)) {
        if (qel_is_main_thread())
            report("Error: Cannot open this media type: " + path);
        return nullptr;
    }

    int kind = qel_media_kind::none;
    {
        // A remote command is never answered with a dialog.
        qel_ffmpegmedia::unattended_scope unattended(origin == qel_media_open_origin::remote);
        kind = get_media_kind(full);
    }
    // A kind told from the file's content finds none in a file that is not
    // there: such a file is missing, not of a kind nothing opens.
    if ((kind == qel_media_kind::none || kind == qel_media_kind::external_movie ||
         kind == qel_media_kind::quicktime_movie) &&
        file_is_missing(full))
        return report_missing(path);
    std::unique_ptr<qel_cached_media> media;
    switch (kind) {
    case qel_media_kind::external_movie:
    case qel_media_kind::quicktime_movie:
        report(qel_not_opening_text(path, ""));
        return nullptr;
    case qel_media_kind::still_picture:
    case qel_media_kind::flash:
        if (reload) {
            std::lock_guard<std::mutex> lock(path_mutex_);
            if (media_by_path_.find(path) == media_by_path_.end()) {
                report(qel_not_opening_text(path, ""));
                return nullptr;
            }
        }
        if (kind == qel_media_kind::still_picture && qel_cachedpicturefolder::is_image_sequence(full, origin == qel_media_open_origin::person)) {
            media.reset(make_media(qel_media_kind::picture_folder));
        } else if (kind == qel_media_kind::flash) {
            qel_gl_scope gl;  // a Flash movie sets up GL state when it is made
            media.reset(make_media(kind));
        } else {
            media.reset(make_media(kind));
        }
        break;
    case qel_media_kind::movie:
    case qel_media_kind::text:
    case qel_media_kind::video_bridge:
        media.reset(make_media(kind));
        break;
    default:
        break;
    }
    if (!media) {
        if (qel_is_main_thread())
            report("Error: Cannot open this media type: " + path);
        return nullptr;
    }

    media->internal = internal;
    media->opened_by_person = origin == qel_media_open_origin::person;
    media->opening = true;
    bool opened = false;
    try {
        opened = media->open(path);
    } catch (...) {
        report(wxString::Format("Error opening %s - \nis media handler correctly installed?", wxString::FromUTF8(path))
                   .utf8_string());
        return nullptr;
    }
    if (!opened) {
        report(qel_not_opening_text(path, media->error));
        if (compress_thread_)
            compress_thread_->remove_job(media.get());
        return nullptr;
    }
    media->opening = false;

    std::unique_ptr<qel_cached_media> replaced;
    qel_cached_media* held = nullptr;
    {
        std::lock_guard<std::mutex> lock(path_mutex_);
        const int opened_kind = media->getKind();
        auto& slot = media_by_path_[path];
        if (slot && !reload) {
            // Another thread opened the same path meanwhile: one object per
            // path, and the one already handed out stays.
            return slot.get();
        }
        replaced = std::move(slot);
        slot = std::move(media);
        held = slot.get();
        if (!reload && !internal)
            list_media(path, opened_kind);
    }
    retire_media(std::move(replaced));
    if (qel_is_main_thread())
        announce_list_change();
    return held;
}

void qel_mediamanager::announce_list_change()
{
    if (lists_dirty_.exchange(false) && lists_changed)
        lists_changed();
}

void qel_mediamanager::retire_media(std::unique_ptr<qel_cached_media> media)
{
    if (!media)
        return;
    {
        // The cache reader may be inside the media, reached through a
        // snapshot taken before the replacement: wait for that visit to end.
        // No later visit finds it under its path.
        std::lock_guard<std::mutex> visits(visit_mutex_);
        remove_loaded_chunks(media.get());
    }
    if (media->get_users().empty() && media->client_count() == 0) {
        // Deleted with none of the manager's locks held: a picture's
        // destructor joins its loader thread, and the toolkit takes locks of
        // its own for that, which would then be ordered both before and
        // after ours.
        media.reset();
        return;
    }
    std::lock_guard<std::mutex> lock(path_mutex_);
    retired_media_.push_back(std::move(media));
}

qel_cached_media* qel_mediamanager::reload_media(std::string path)
{
    {
        std::lock_guard<std::mutex> lock(path_mutex_);
        auto it = media_by_path_.find(path);
        if (it == media_by_path_.end())
            return nullptr;
        if (!qel_is_main_thread() || !it->second->isStillPicture())
            return it->second.get();
    }
    open_media(path, false, true);
    std::lock_guard<std::mutex> lock(path_mutex_);
    auto it = media_by_path_.find(path);
    return it == media_by_path_.end() ? nullptr : it->second.get();
}

int qel_mediamanager::memory_level(double used, double budget)
{
    const double f = 2.0 * used / budget;
    if (std::isnan(f) || f < 0.0)
        return 0;
    if (f > 4.0)
        return 4;
    return static_cast<int>(f);
}

void qel_mediamanager::get_memory_pressure(int& level, double& budget, int64_t& used)
{
    qel_configref config;
    if (config->get_string("/memory/", "scheme", "fixed") == "fixed")
        budget = static_cast<double>(config->get_int("/memory/fixed/", "amount", 512)) * 1048576.0;
    else
        budget = config->get_int("/memory/relative/", "amount", 75) / 100.0 * static_cast<double>(free_memory_at_start_);
    used = pool_.texture_bytes() + pixel_buffers_.bytes() + qel_ram_frame_total();
    level = memory_level(static_cast<double>(used), budget);
}

void qel_mediamanager::per_frame_update()
{
    announce_list_change();
    int level = 0;
    double budget = 0.0;
    int64_t used = 0;
    get_memory_pressure(level, budget, used);
    if (level > 1)
        purge_free_textures();
    pool_.release_textures_of_class(qel_usage::per_frame);
    std::vector<qel_cached_media*> media;
    {
        std::lock_guard<std::mutex> lock(path_mutex_);
        for (auto& [path, m] : media_by_path_)
            media.push_back(m.get());
    }
    for (qel_cached_media* m : media)
        m->tick();
    qel_ffmpegmedia::reap_decoders();
}

void qel_mediamanager::on_resize()
{
    pool_.release_textures_of_class(qel_usage::released);
    per_frame_update();
    purge_free_textures();
}

void qel_mediamanager::purge_free_textures()
{
    pool_.purge_free_textures();
    pixel_buffers_.purge_free();
}

void qel_mediamanager::add_loaded_chunk(const qel_loaded_chunk& entry)
{
    std::lock_guard<std::mutex> lock(loaded_chunks_mutex_);
    loaded_chunks_[entry.media].push_back(entry);
}

size_t qel_mediamanager::loaded_chunk_count(qel_cached_media* media)
{
    std::lock_guard<std::mutex> lock(loaded_chunks_mutex_);
    auto it = loaded_chunks_.find(media);
    return it == loaded_chunks_.end() ? 0 : it->second.size();
}

void qel_mediamanager::remove_loaded_chunks(qel_cached_media* media)
{
    std::lock_guard<std::mutex> lock(loaded_chunks_mutex_);
    auto it = loaded_chunks_.find(media);
    if (it == loaded_chunks_.end())
        return;
    for (const qel_loaded_chunk& c : it->second)
        remove_cache_chunk(c.media, c.first_frame);
    it->second.clear();
}

void qel_mediamanager::housekeeping()
{
    if (pool_.textures_not_resident() && qel_is_main_thread()) {
        pool_.release_textures_of_class(qel_usage::released);
        per_frame_update();
        purge_free_textures();
        pool_.clear_not_resident();
        return;
    }
    if (qel_clock_ms - last_housekeeping_ < 1000)
        return;
    last_housekeeping_ = qel_clock_ms;

    // Pixel buffers first: pinned memory they give back joins the blocks
    // the memory pool trims.
    pixel_buffers_.trim(3000);
    {
        qel_poolref memory;
        memory->trim(3000);
    }
    int level = 0;
    double budget = 0.0;
    int64_t used = 0;
    get_memory_pressure(level, budget, used);
    if (level == 0)
        return;

    free_raw_frames(static_cast<int64_t>(budget));

    std::vector<qel_cached_media*> candidates;
    {
        std::vector<qel_cached_media*> media;
        {
            std::lock_guard<std::mutex> lock(path_mutex_);
            for (auto& [path, m] : media_by_path_)
                if (qel_media_kind::is_cache_backed(m->getKind()))
                    media.push_back(m.get());
        }
        for (qel_cached_media* m : media) {
            if (m->client_count() == 0)
                remove_loaded_chunks(m);
            else
                candidates.push_back(m);
        }
    }

    int64_t excess = used - static_cast<int64_t>(budget);
    for (qel_cached_media* m : candidates) {
        if (excess <= 0)
            break;
        if (loaded_chunk_count(m) == 0)
            continue;
        std::vector<int> needed;
        m->list_client_chunks_ahead(needed, 8);
        if (needed.empty())
            continue;
        std::vector<qel_loaded_chunk> entries;
        {
            std::lock_guard<std::mutex> lock(loaded_chunks_mutex_);
            entries.swap(loaded_chunks_[m]);
        }
        for (const qel_loaded_chunk& c : entries) {
            if (std::find(needed.begin(), needed.end(), c.first_frame) != needed.end()) {
                std::lock_guard<std::mutex> lock(loaded_chunks_mutex_);
                loaded_chunks_[m].push_back(c);
                continue;
            }
            remove_cache_chunk(c.media, c.first_frame);
            excess -= c.bytes;
        }
    }
}

std::vector<std::string> qel_mediamanager::all_paths()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    return all_paths_;
}

std::vector<std::string> qel_mediamanager::movie_paths()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    return movie_paths_;
}

std::vector<std::string> qel_mediamanager::picture_paths()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    return picture_paths_;
}

std::vector<std::string> qel_mediamanager::flash_paths()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    return flash_paths_;
}

std::vector<std::string> qel_mediamanager::live_paths()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    return live_paths_;
}

std::vector<qel_cached_media*> qel_mediamanager::media_snapshot()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    std::vector<qel_cached_media*> media;
    for (auto& [path, m] : media_by_path_)
        media.push_back(m.get());
    return media;
}

bool qel_mediamanager::visit_media(qel_cached_media* media, const std::function<void(qel_cached_media&)>& visit)
{
    std::lock_guard<std::mutex> visits(visit_mutex_);
    {
        std::lock_guard<std::mutex> lock(path_mutex_);
        const auto held = std::find_if(media_by_path_.begin(), media_by_path_.end(),
                                       [media](const auto& entry) { return entry.second.get() == media; });
        if (!media || held == media_by_path_.end())
            return false;
    }
    visit(*media);
    return true;
}

size_t qel_mediamanager::media_count()
{
    std::lock_guard<std::mutex> lock(path_mutex_);
    return media_by_path_.size();
}

std::vector<std::string>& qel_mediamanager::live_device_names()
{
    static std::vector<std::string> names;
    return names;
}
