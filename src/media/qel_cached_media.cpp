/*
 * Holds what the media kinds share: picture geometry, frame records made on demand, the choice of
 * cache folder and the sets of clients and users. An opening media passes its path to
 * set_media_file, which picks and creates the cache folder, and its geometry to setDimensions. The
 * frame count stored there decides how many records the first successful getFrame makes and where
 * wrap_frame_index wraps, so it has to be set before frames are asked for. Most virtual operations
 * here are neutral defaults for kinds that have nothing to add.
 */
#include "media/qel_cached_media.h"
#include "media/qel_filecache_settings.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "media/qel_mediaframe.h"
#include "media/qel_media_client.h"
#include "core/qel_main_thread.h"

#include <GL/glew.h>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/log.h>
#include <wx/thread.h>

namespace filecache = qel_filecache_settings;

namespace {

// stat follows symbolic links, so a link to a folder counts as one.
bool folder_exists(const std::string& folder)
{
    struct stat st;
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder part with its trailing separator ("" when there is none).
std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}


}

std::string qel_not_opening_text(const std::string& path, const std::string& reason)
{
    return "not opening " + path + (reason.empty() ? " " : " / " + reason);
}

// Works from the top down: "/a/b/" tries "/a", then "/a/b", then the whole string. The search
// starts at pos + 1, which steps over a leading slash.
bool qel_make_folders(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (partial.empty() || folder_exists(partial))
            continue;
        // EEXIST is let through because another thread may have made the folder since the test. A
        // plain file of that name also gives it, and the final folder_exists turns that down.
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return folder_exists(folder);
}

qel_cached_media::qel_cached_media() = default;

qel_cached_media::~qel_cached_media()
{
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        delete *it;
    frames.clear();
}

void qel_cached_media::clientCountChanged(int) {}

// Adding a client twice counts once. clientCountChanged runs with client_mutex held, so an
// override must not call client_count, get_clients or setClient: the mutex is not recursive and
// the thread would block on itself.
void qel_cached_media::setClient(bool add, qel_media_client* client)
{
    std::lock_guard<std::mutex> lock(client_mutex);
    if (add)
        clients.insert(client);
    else
        clients.erase(client);
    clientCountChanged(static_cast<int>(clients.size()));
}

// Answers for a kind that overrides nothing: no decoder to seek, each client ready, neither
// streamed nor time based.
void qel_cached_media::tick() {}
void qel_cached_media::setClientSpeed(qel_media_client*, double) {}
int qel_cached_media::seekClient(qel_media_client*, int) { return 0; }
double qel_cached_media::getDoubleValue() { return 0.0; }
bool qel_cached_media::isClientReady(qel_media_client*) { return true; }
bool qel_cached_media::hasAlpha() { return has_alpha; }
void qel_cached_media::setLossless(bool l) { lossless = l; }
bool qel_cached_media::isLossless() { return lossless; }
bool qel_cached_media::isYuv420() { return false; }
bool qel_cached_media::isTimeBased() { return false; }
std::string qel_cached_media::getDisplayEffect() { return "0-No-Effect"; }
std::string qel_cached_media::getSlowMotionEffect() { return "sys_SlowMotion"; }
void qel_cached_media::mouseInput(float, float, int) {}
void qel_cached_media::releaseClient(qel_media_client*) {}
void qel_cached_media::refillDecoderPool() {}
bool qel_cached_media::isStillPicture() { return false; }
bool qel_cached_media::isUntouched() { return false; }
void qel_cached_media::spareHookA() {}
void qel_cached_media::spareHookB() {}
bool qel_cached_media::isStreamed() { return false; }

bool qel_cached_media::setCacheComplete(bool complete)
{
    cache_complete = complete;
    return cache_complete;
}

qel_mediaframe* qel_cached_media::getFrame(unsigned i)
{
    // Worker threads and the main thread ask at the same time; the first
    // call makes the records.
    std::lock_guard<std::mutex> lock(frame_mutex);
    return frame_record(i);
}

// The caller holds frame_mutex. The number of records is fixed by frame_count when they are made;
// while it is 0 the list stays empty and a later call tries again. An index past the end is
// clamped, not wrapped: 120 of 100 frames gives record 99.
qel_mediaframe* qel_cached_media::frame_record(unsigned i)
{
    if (frames.empty()) {
        frames.reserve(frame_count);
        for (unsigned k = 0; k < frame_count; ++k)
            frames.push_back(new qel_mediaframe(this, static_cast<int>(k)));
    }
    if (frames.empty())
        return nullptr;
    return frames[std::min<size_t>(i, frames.size() - 1)];
}

bool qel_cached_media::setDimensions(unsigned w, unsigned h, unsigned count, float ms, bool alpha, bool lossless_)
{
    // Tested before anything is stored, so a refused call leaves the earlier geometry whole.
    if (count == 0) {
        error = "Cannot open media. Media has zero length\n";
        return false;
    }
    width = w;
    height = h;
    frame_count = count;
    ms_per_frame = ms;
    has_alpha = alpha;
    lossless = lossless_;
    pot_width = qel_next_power_of_two(w);
    pot_height = qel_next_power_of_two(h);
    // A picture 1920 wide in a 2048 texture gives 0.9375. The test for 0 avoids a division by
    // zero.
    u_scale = pot_width ? static_cast<float>(static_cast<double>(w) / pot_width) : 0.0f;
    v_scale = pot_height ? static_cast<float>(static_cast<double>(h) / pot_height) : 0.0f;
    // 1920 x 1080 is 480 * 270 = 129600 blocks: 2073600 bytes with alpha, 1036800 without.
    dxt_frame_bytes = qel_dxt_size(w, h, 1, alpha ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    // A single picture has no frame rate to warn about.
    if (count > 1)
        qel_warn_media_framerate(ms, media_file);
    return true;
}

// kind must already be set, since it decides both the time stamp and the folder. A failed stat is
// not an error here: file_time just keeps its value.
bool qel_cached_media::set_media_file(const std::string& file)
{
    media_file = file;
    if (kind < 3) {
        struct stat st;
        if (::stat(file.c_str(), &st) == 0)
            file_time = st.st_mtime;
    }
    cache_folder = get_cache_folder(media_file, kind, opened_by_person);
    return qel_make_folders(cache_folder);
}

// Works in two steps: first the root, from the configuration or the media's own folder, then for
// kinds 0 to 2 a subfolder named after the file. Only the path is returned; the media's subfolder
// is created by set_media_file.
std::string qel_cached_media::get_cache_folder(const std::string& media_file, int kind, bool may_ask)
{
    qel_configref config;
    const int usecache = config->get_int(filecache::path, filecache::mode_key, filecache::mode_default);
    const std::string relative_root =
        folder_of(media_file) +
        config->get_string(filecache::path, filecache::relative_key, filecache::relative_default) + "/";

    std::string root;
    // A picture folder keeps its cache beside the media whatever mode is configured.
    if (kind == qel_media_kind::picture_folder || usecache == 1) {
        root = relative_root;
    } else if (usecache == 0 || usecache == 2) {
        const std::string configured = config->get_string(filecache::path, filecache::absolute_key, "");
        // Only what precedes the last separator names the folder.
        root = folder_of(configured);
        if (configured.empty()) {
            // Nothing configured yet: the media's own cache folder serves
            // rather than asking on every open.
            root = relative_root;
        } else if (!folder_exists(root) && !qel_make_folders(root)) {
            const std::string message = "The previous cachepath '" + configured + "' does not exist anymore.";
            // wxWidgets dialogs need a running application and the main thread, so a worker thread
            // takes the reporting branch even when asking is allowed.
            if (may_ask && wxTheApp && qel_is_main_thread()) {
                const wxString chosen = wxDirSelector(wxString::FromUTF8(message + " Please Choose another one."),
                                                      wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition, nullptr);
                if (!chosen.empty()) {
                    // The added slash lets folder_of return the whole path next time: "/x/cache/"
                    // stays as it is, while "/x/cache" would be cut to "/x/".
                    root = chosen.utf8_string() + "/";
                    config->set_string(filecache::path, filecache::absolute_key, root);
                }
            } else {
                qel_report_error(message + " / cannot handle under remote control. serve default path. "
                                           "performance warning");
                root = relative_root;
            }
        }
    }

    if (kind >= 0 && kind <= 2) {
        const auto slash = media_file.rfind('/');
        const std::string name = slash == std::string::npos ? media_file : media_file.substr(slash + 1);
        const auto dot = name.rfind('.');
        // Only the last dot is dropped and the extension stays, so clip.mov and clip.avi get the
        // separate folders "clipmov" and "clipavi".
        const std::string joined = dot == std::string::npos ? name : name.substr(0, dot) + name.substr(dot + 1);
        return root + joined + "/";
    }
    return root;
}

unsigned qel_cached_media::wrap_frame_index(float i) const
{
    // A neighbour frame of an effect may lie more than a whole media before
    // the current one (a short media), and a frame number is no more than a
    // float: wrapped at any distance, nothing for what is not a number.
    if (frame_count == 0 || !std::isfinite(i))
        return 0;
    const double n = static_cast<double>(frame_count);
    // floor rather than a cast, so fractions below zero go to the frame before: with 10 frames,
    // -0.5 becomes -1 and then 9, and -12.5 becomes -13, remainder -3, then 7. The result stays
    // below frame_count.
    const double r = std::fmod(std::floor(static_cast<double>(i)), n);
    return static_cast<unsigned>(r < 0 ? r + n : r);
}

int qel_cached_media::client_count()
{
    std::lock_guard<std::mutex> lock(client_mutex);
    return static_cast<int>(clients.size());
}

// The copy can be walked without the lock, but it does not keep the clients alive or registered.
std::set<qel_media_client*> qel_cached_media::get_clients()
{
    std::lock_guard<std::mutex> lock(client_mutex);
    return clients;
}

// The lock is held while the clients are asked, so none can be removed through setClient in the
// middle; in return a client must not call back into anything that takes client_mutex. Two clients
// may append the same chunk, as nothing here removes duplicates.
void qel_cached_media::list_client_chunks_ahead(std::vector<int>& first_frames, int count)
{
    std::lock_guard<std::mutex> lock(client_mutex);
    // A client that is gone without leaving is dropped alone; the others
    // keep being asked.
    if (clients.erase(nullptr))
        qel_report_error("qel_queueingcacheloader::Entry(): clip null ref");
    for (qel_media_client* client : clients)
        client->list_cache_chunks_ahead(first_frames, count);
}

void qel_cached_media::set_user(bool add, qel_media_client* clip)
{
    if (add)
        users.insert(clip);
    else
        users.erase(clip);
}

// Walks the live set, so reset_controls must not remove its clip through set_user: that would
// invalidate the iterator in use.
void qel_cached_media::reset_users()
{
    for (qel_media_client* clip : users)
        if (clip)
            clip->reset_controls();
}

// Rows are counted without padding: 1920 x 1080 gives 6220800. Before setDimensions has succeeded
// the result is 0.
int qel_cached_media::rgb_frame_bytes()
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return static_cast<int>(width * height * 3);
}

int qel_cached_media::bgra_frame_bytes()
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return static_cast<int>(width * height * 4);
}

unsigned qel_cached_media::qel_dxt_size(unsigned w, unsigned h, unsigned, unsigned gl_format)
{
    unsigned block_bytes = 0;
    switch (gl_format) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_RGB_S3TC:
    case GL_RGB4_S3TC:
        block_bytes = 8;
        break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_RGBA_S3TC:
    case GL_RGBA4_S3TC:
        block_bytes = 16;
        break;
    default:
        return 0;
    }
    // Partly filled blocks count as whole ones: 5 x 3 pixels need 2 * 1 blocks, 16 bytes in DXT1.
    // A size of 0 x 0 still gives one block.
    const unsigned blocks = ((w + 3) / 4) * ((h + 3) / 4);
    return std::max(1u, blocks) * block_bytes;
}
