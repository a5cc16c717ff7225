#include "media/qel_ffmpegmedia.h"

#include "media/qel_codec_chooser.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_helpers.h"
#include "core/qel_main_thread.h"
#include "media/qel_decoderthread.h"
#include "media/qel_media_globals.h"
#include "media/qel_mediamanager.h"
#include "media/qel_syncmaster.h"
#include "platform/qel_moviedecoder.h"
#include "media/qel_filecache_settings.h"
#include "media/qel_media_settings.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <exception>
#include <mutex>
#include <thread>

namespace media_settings = qel_media_settings;
namespace filecache_settings = qel_filecache_settings;

namespace {

std::mutex& reap_mutex()
{
    static std::mutex m;
    return m;
}

// Decoder threads whose loop has ended, waiting to be joined and deleted.
std::vector<t_decoder*>& reap_list()
{
    static std::vector<t_decoder*> list;
    return list;
}

thread_local bool t_unattended = false;

bool is_movie_file_name(const std::string& file)
{
    std::string ext = std::filesystem::path(file).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* movie : {".mp4", ".mkv", ".avi", ".m4v", ".webm"})
        if (ext == movie)
            return true;
    return false;
}

int preloaded_decoders()
{
    qel_configref config;
    return config->get_int(media_settings::ffmpeg_path, media_settings::preloaded_decoders_key,
                           media_settings::preloaded_decoders_default);
}

t_decoder* make_thread(std::unique_ptr<qel_moviedecoder> decoder, bool yuv420)
{
    return new t_decoder(std::move(decoder), yuv420, false);
}

qel_ffmpegmedia::thread_maker g_thread_maker = &make_thread;

}

qel_ffmpegmedia::qel_ffmpegmedia()
{
    kind = qel_media_kind::movie;
}

qel_ffmpegmedia::~qel_ffmpegmedia()
{
    for (t_decoder* d : pool_)
        d->detach_client();
    pool_.clear();
    // Clients normally release their decoders before the media goes; one
    // still attached must not outlive the movie's decoder either.
    for (auto& [client, d] : clients_)
        if (d)
            d->detach_client();
    clients_.clear();
}

std::unique_ptr<qel_moviedecoder> qel_ffmpegmedia::make_decoder() const
{
    return std::make_unique<qel_moviedecoder>(media_file, max_picture_size());
}

bool qel_ffmpegmedia::open(const std::string& path)
{
    media_file = path;
    auto decoder = std::make_unique<qel_moviedecoder>(path, max_picture_size());
    try {
        if (decoder->open() != qel_moviedecoder::ok || decoder->next_frame() != qel_moviedecoder::ok) {
            const std::string why = decoder->error_text();
            if (!why.empty())
                qel_status("movie %s: %s ", path.c_str(), why.c_str());
            error = "cannot open stream";
            return false;
        }
    } catch (...) {
        error = "serious problems";
        return false;
    }
    yuv420_ = decoder->pixel_format() == qel_moviedecoder::pixel_format_yuv420;
    has_alpha = decoder->bits_per_coded_sample() == 32;
    const double rate = decoder->frame_rate();
    if (!set_media_file(path)) {
        error = "cannot open stream";
        return false;
    }
    if (!setDimensions(static_cast<unsigned>(decoder->width()), static_cast<unsigned>(decoder->height()),
                       static_cast<unsigned>(decoder->frame_count()), static_cast<float>(1000.0 / rate), false,
                       false)) {
        error = "setDimensions failed";
        return false;
    }
    // The probing decoder becomes the first pooled one. It is closed so that
    // its thread starts from the first picture, not from the one decoded here.
    // A movie opened off the main thread (a remote command) pools nothing:
    // decoder threads make GL objects, and its first client, on the main
    // thread, makes one.
    decoder->close();
    if (qel_is_main_thread()) {
        if (t_decoder* d = create_decoder_thread(std::move(decoder)))
            pool_.push_back(d);
    }
    return true;
}

t_decoder* qel_ffmpegmedia::create_decoder_thread(std::unique_ptr<qel_moviedecoder> decoder)
{
    qel_gl_scope gl;  // the decoder's texture and pixel buffers are made here
    try {
        std::unique_ptr<t_decoder> d(g_thread_maker(std::move(decoder), yuv420_));
        d->start(&qel_ffmpegmedia::queue_reap);
        return d.release();
    } catch (const std::exception& e) {
        if (!creation_failure_reported_)
            qel_report_error("Cannot start a decoder for " + media_file + ": " + e.what());
    } catch (...) {
        if (!creation_failure_reported_)
            qel_report_error("Cannot start a decoder for " + media_file);
    }
    creation_failure_reported_ = true;
    return nullptr;
}

t_decoder* qel_ffmpegmedia::take_decoder()
{
    if (pool_.empty())
        return create_decoder_thread(make_decoder());
    t_decoder* d = pool_.back();
    pool_.pop_back();
    return d;
}

t_decoder* qel_ffmpegmedia::attach_decoder(qel_media_client* client)
{
    t_decoder* d = take_decoder();
    t_decoder*& slot = clients_[client];
    if (slot && slot != d)
        slot->detach_client();
    // A client whose decoder could not be made keeps an empty entry: it shows
    // the null texture and no decoder is tried for it again.
    slot = d;
    if (d) {
        qel_syncmaster* master = dynamic_cast<qel_syncmaster*>(client);
        d->attach_client(master ? master->decoder_side() : nullptr);
    }
    return d;
}

void qel_ffmpegmedia::release_decoder(qel_media_client* client)
{
    auto it = clients_.find(client);
    if (it == clients_.end())
        return;
    t_decoder* d = it->second;
    clients_.erase(it);
    if (d)
        d->detach_client();
    if (clients_.empty())
        trim_pool();
}

void qel_ffmpegmedia::trim_pool()
{
    const size_t keep = static_cast<size_t>(std::max(0, preloaded_decoders()));
    while (pool_.size() > keep) {
        pool_.back()->detach_client();
        pool_.pop_back();
    }
}

t_decoder* qel_ffmpegmedia::client_decoder(qel_media_client* client)
{
    auto it = clients_.find(client);
    return it == clients_.end() ? nullptr : it->second;
}

void qel_ffmpegmedia::getTexture(int& frame, qel_media_client* client, int offset)
{
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        attach_decoder(client);
        frame = static_cast<int>(qel_null_texture());
        return;
    }
    frame = it->second ? static_cast<int>(it->second->get_texture(frame, offset)) : static_cast<int>(qel_null_texture());
}

void qel_ffmpegmedia::setClient(bool add, qel_media_client* client)
{
    if (add)
        attach_decoder(client);
    else
        release_decoder(client);
}

void qel_ffmpegmedia::setClientSpeed(qel_media_client* client, double speed)
{
    if (t_decoder* d = client_decoder(client))
        d->set_speed(speed);
}

int qel_ffmpegmedia::seekClient(qel_media_client* client, int frame)
{
    t_decoder* d = client_decoder(client);
    if (!d)
        return 0;
    const float ms = static_cast<float>(frame) * ms_per_frame;
    return d->seek(static_cast<int>(ms));
}

bool qel_ffmpegmedia::isClientReady(qel_media_client* client)
{
    t_decoder* d = client_decoder(client);
    return d && d->has_frame();
}

std::string qel_ffmpegmedia::getDisplayEffect()
{
    return yuv420_ ? "sys_yuv420bgra" : "0-No-Effect";
}

std::string qel_ffmpegmedia::getSlowMotionEffect()
{
    // The YUV pack converts as it cross-fades; other pictures are BGRA already.
    return yuv420_ ? "sys_yuv420bgra_slomo" : "sys_SlowMotion";
}

void qel_ffmpegmedia::releaseClient(qel_media_client* client)
{
    release_decoder(client);
}

void qel_ffmpegmedia::refillDecoderPool()
{
    const size_t wanted = static_cast<size_t>(std::max(0, preloaded_decoders()));
    while (pool_.size() < wanted) {
        t_decoder* d = create_decoder_thread(make_decoder());
        if (!d)
            break;
        pool_.push_back(d);
    }
}

qel_ffmpegmedia::unattended_scope::unattended_scope(bool unattended) : previous_(t_unattended)
{
    t_unattended = t_unattended || unattended;
}

qel_ffmpegmedia::unattended_scope::~unattended_scope()
{
    t_unattended = previous_;
}

bool qel_ffmpegmedia::use_external_codec(const std::string& file)
{
    {
        // Only the container and stream information are read here: this runs
        // for every file name the picture library does not claim.
        qel_moviedecoder probe(file);
        if (probe.open() != qel_moviedecoder::ok) {
            // A damaged or empty movie file still goes to this class, which
            // reports why it cannot be played; other files go on to the
            // rules of their extension.
            return is_movie_file_name(file) && std::filesystem::is_regular_file(file);
        }
    }
    qel_configref config;
    std::string long_path = file;
    const std::string element =
        std::string(filecache_settings::file_settings_path) + qel_configstore::make_key(long_path) + "/";
    config->set_string(element, "filename", file);
    const std::string choice = config->get_string(element, "internal_externalcodec", "unknown");
    if (choice == "internal")
        return false;
    if (choice != "unknown")
        return true;
    if (config->get_bool(media_settings::avi_path, media_settings::prefer_external_key,
                         media_settings::prefer_external_default) ||
        config->get_bool(media_settings::quicktime_path, media_settings::prefer_external_key,
                         media_settings::prefer_external_default)) {
        config->set_string(element, "internal_externalcodec", "external");
        return true;
    }
    const qel_codec_choice answer = qel_choose_codec(file, !t_unattended);
    if (answer.remember)
        config->set_string(element, "internal_externalcodec", answer.internal ? "internal" : "external");
    return !answer.internal;
}

qel_ffmpegmedia::thread_maker qel_ffmpegmedia::set_thread_maker(thread_maker maker)
{
    const thread_maker previous = g_thread_maker;
    g_thread_maker = maker ? maker : &make_thread;
    return previous;
}

void qel_ffmpegmedia::queue_reap(t_decoder* decoder)
{
    std::lock_guard<std::mutex> lock(reap_mutex());
    reap_list().push_back(decoder);
}

void qel_ffmpegmedia::reap_decoders()
{
    for (;;) {
        t_decoder* d = nullptr;
        {
            std::lock_guard<std::mutex> lock(reap_mutex());
            if (reap_list().empty())
                return;
            d = reap_list().back();
            reap_list().pop_back();
        }
        // Its loop has ended: the destructor joins it, then frees it.
        delete d;
    }
}

void qel_ffmpegmedia::reap_all_decoders()
{
    // Each stopped thread ends within one pass; a texture write can hold it
    // for at most about two seconds.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (t_decoder::running_count() > 0 && std::chrono::steady_clock::now() < give_up) {
        reap_decoders();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reap_decoders();
}
