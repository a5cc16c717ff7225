#include "media/qel_cached_pic.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "media/qel_dxtthread.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_picture.h"
#include "media/qel_media_settings.h"

#include <algorithm>
#include <sys/stat.h>
#include <wx/thread.h>

namespace media_settings = qel_media_settings;

std::atomic<int> qel_cached_pic::running_loaders_{0};

namespace {
// Until GL has been asked: the edge every driver of the program's kind takes.
constexpr int unmeasured_texture_size = 2048;
std::atomic<int> g_max_texture_size{0};
}

// What one run of the loader produced.
struct qel_cached_pic::loaded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool dxt5 = false;
    int dxt_width = 0, dxt_height = 0;
};

class qel_cached_pic::loader : public wxThread {
public:
    explicit loader(qel_cached_pic& pic) : wxThread(wxTHREAD_JOINABLE), pic_(pic) { qel_run_one_toolkit_thread_first(); }

protected:
    ExitCode Entry() override
    {
        ++running_loaders_;
        try {
            pic_.load_picture();
        } catch (...) {
            qel_report_error("picture loader: unexpected failure reading " + pic_.media_file);
        }
        --running_loaders_;
        pic_.loader_done_ = true;
        return 0;
    }

private:
    qel_cached_pic& pic_;  // non-owning; the picture joins this thread before it goes
};

void qel_cached_pic::set_max_texture_size(int edge)
{
    g_max_texture_size = edge;
}

int qel_cached_pic::max_texture_size()
{
    const int edge = g_max_texture_size.load();
    return edge > 0 ? edge : unmeasured_texture_size;
}

qel_cached_pic::qel_cached_pic()
{
    kind = qel_media_kind::still_picture;
}

qel_cached_pic::~qel_cached_pic()
{
    if (loader_)
        loader_->Wait();
    // A small picture's held texture goes back to the pool (a reload makes a
    // new object); a large one's per-frame textures the pool takes back itself.
    if (texture && !pending_dxt5_ && g_mediamanager)
        g_mediamanager->release_texture(texture);
}

bool qel_cached_pic::open(const std::string& path)
{
    qel_configref config;
    if (!config->get_bool(media_settings::images_path, media_settings::open_key, media_settings::open_default)) {
        error = "do not open pics by prefs";
        return false;
    }
    set_media_file(path);
    struct stat st {};
    if (::stat(media_file.c_str(), &st) != 0) {
        error = "file does not exist";
        return false;
    }
    max_edge = max_texture_size();
    shrink_ = config->get_int(media_settings::images_path, media_settings::shrink_key, media_settings::shrink_default);
    shrink_edge_ =
        config->get_int(media_settings::images_path, media_settings::max_edge_key, media_settings::max_edge_default);
    static_limit_ = config->get_int("/media/images/", "image_maxbytes_for_static_texture", 16777216);
    setDimensions(1, 1, 1, 1000.0f, false, false);

    loader_ = std::make_unique<loader>(*this);
    if (loader_->Create() != wxTHREAD_NO_ERROR) {
        loader_.reset();
        error = "cannot start the picture loader";
        return false;
    }
    loader_->SetPriority(10);
    if (loader_->Run() != wxTHREAD_NO_ERROR) {
        // A created thread that never ran is deleted, not joined.
        loader_.reset();
        error = "cannot start the picture loader";
        return false;
    }
    return true;
}

void qel_cached_pic::load_picture()
{
    auto result = std::make_unique<loaded>();
    auto publish = [this, &result] {
        std::lock_guard<std::mutex> lock(result_mutex_);
        result_ = std::move(result);
    };

    qel_picture picture;
    switch (picture.load(media_file)) {
    case qel_picture::status::unknown_format:
        result->error = "unknown image format ";
        publish();
        return;
    case qel_picture::status::cannot_open:
        result->error = "cannot open image format ";
        publish();
        return;
    case qel_picture::status::ok:
        break;
    }

    int edge = max_edge;
    if (shrink_ == 1)
        edge = std::min(edge, shrink_edge_);
    // Effect textures and skin pictures keep their size: their users count
    // on it.
    if (!internal) {
        int w = picture.width(), h = picture.height();
        qel_fit_longer_edge(w, h, edge);
        if ((w != picture.width() || h != picture.height()) && !picture.rescale(w, h)) {
            result->error = "cannot open image format ";
            publish();
            return;
        }
    }
    result->width = picture.width();
    result->height = picture.height();
    const int64_t raw_bytes = static_cast<int64_t>(result->width) * result->height * 4;
    const int w4 = result->width / 4 * 4;
    const int h4 = result->height / 4 * 4;

    // A picture too thin for one 4 x 4 block stays raw whatever its size.
    if (raw_bytes < static_limit_ || w4 == 0 || h4 == 0) {
        result->pixels.resize(static_cast<size_t>(raw_bytes));
        picture.copy_pixels(result->pixels.data());
        result->ok = true;
        publish();
        return;
    }

    // DXT5 takes whole blocks: the picture is rescaled to them, while the
    // media keeps reporting the size of the file's picture.
    if ((w4 != result->width || h4 != result->height) && !picture.rescale(w4, h4)) {
        result->error = "cannot open image format ";
        publish();
        return;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(w4) * h4 * 4);
    picture.copy_pixels(rgba.data(), w4, h4);
    picture = qel_picture();  // its memory is not needed any more
    qel_swap_red_blue(rgba.data(), static_cast<unsigned long>(rgba.size()));

    // All processors while this loader is alone, as many of them as the
    // coder splits a picture for (1, 2 or 4; it complains of any other
    // count); the toolkit may not know the count (-1), and no thread at all
    // would compress nothing.
    int threads = 1;
    if (running_loaders_.load() <= 1) {
        const int cpus = wxThread::GetCPUCount();
        threads = cpus >= 4 ? 4 : cpus >= 2 ? 2 : 1;
    }
    // DXT5: 16 bytes per 4 x 4 block, one byte per pixel.
    const unsigned expected = static_cast<unsigned>(w4) * static_cast<unsigned>(h4);
    result->pixels.resize(expected);
    const int written = compressDxtBands(rgba.data(), result->pixels.data(), w4, h4, qel_dxt_kind::dxt5, threads);
    if (written != static_cast<int>(expected)) {
        result->pixels.clear();
        result->error = "DXT5 compression gave " + std::to_string(written) + " bytes of " + std::to_string(expected);
        publish();
        return;
    }
    result->dxt5 = true;
    result->dxt_width = w4;
    result->dxt_height = h4;
    result->ok = true;
    publish();
}

void qel_cached_pic::adopt_result()
{
    std::unique_ptr<loaded> result;
    {
        std::lock_guard<std::mutex> lock(result_mutex_);
        result.swap(result_);
    }
    if (!result)
        return;
    if (!result->ok) {
        error = result->error;
        qel_report_error(qel_not_opening_text(media_file, error));
        return;
    }
    setDimensions(static_cast<unsigned>(result->width), static_cast<unsigned>(result->height), 1, 1000.0f, false,
                  false);
    pixels_ = std::move(result->pixels);
    pending_dxt5_ = result->dxt5;
    dxt_width_ = result->dxt_width;
    dxt_height_ = result->dxt_height;
    compressed_bytes = pending_dxt5_ ? static_cast<int>(pixels_.size()) : 0;
}

void qel_cached_pic::tick()
{
    adopt_result();
}
