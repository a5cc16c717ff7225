// The one media and texture manager: opens each media path once and hands
// every later request for it the same media object, decides a file's media
// kind, keeps the per-kind lists the clip panel offers, owns the texture pool, the
// stream textures' pixel buffer pool and the memory budget, and runs the media engine's per-frame step and its housekeeping.
//
// Created by start-up after the memory pool and the configuration store, with
// the main GL context current; deleted by shutdown, again with GL current.
// open_media may be called from any thread (the path mutex guards the map and
// the lists); everything else runs on the main thread.
#pragma once
#include "media/qel_pixelbufferpool.h"
#include "media/qel_texturepool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class qel_cached_media;
class qel_compressthread;
class qel_queueingcacheloader;
class qel_swf_render_handler;

// Who asked for a media to be opened. A person at the program may be asked
// questions (a dialog); a remote command (OSC) never is, it gets the
// unattended choice and a report instead.
enum class qel_media_open_origin { person, remote };

// How the manager makes the media object of one kind. `probe` answers
// whether the kind reads a file by its contents (the movie decoder's test);
// null when the kind has none.
struct qel_media_kind_entry {
    int kind = 0;
    qel_cached_media* (*make)() = nullptr;
    bool (*probe)(const std::string& file) = nullptr;
};

// One cache chunk the cache reader handed to a media's frames.
struct qel_loaded_chunk {
    qel_cached_media* media = nullptr;
    int first_frame = 0;
    int last_frame = 0;
    int64_t bytes = 0;
};

class qel_mediamanager {
public:
    qel_mediamanager();
    ~qel_mediamanager();
    qel_mediamanager(const qel_mediamanager&) = delete;
    qel_mediamanager& operator=(const qel_mediamanager&) = delete;

    // The media open for path, or a newly opened one; null for "null" (any
    // case) or when it cannot be opened (reported). A path whose file is not
    // there is reported as not opened, also when its media is open (the
    // clips that already play it keep it): "not opening <path> / file does
    // not exist" wherever the kind would be told from the file's content.
    // Internal media (effect textures, skin pictures) are not listed. Never
    // release the result.
    qel_cached_media* open_media(const std::string& path, bool internal = false, bool reload = false,
                                 qel_media_open_origin origin = qel_media_open_origin::person);
    // A path as the manager keys it: environment variables, dots and tilde
    // expanded, made absolute; case kept.
    static std::string normalise_path(const std::string& path);
    // Called on the main thread after one of the path lists below changed
    // (at once for media opened on the main thread, else at the next
    // per_frame_update). The application installs it; empty means nobody
    // shows the lists.
    static std::function<void()> lists_changed;
    // The kind a file name stands for (qel_media_kind), 11 when none.
    static int get_media_kind(const std::string& file);
    // Replaces the maker of a kind; returns the line it replaced. Every kind
    // with a media class has a line from the start. Main thread, before media
    // of that kind are opened.
    static qel_media_kind_entry set_media_kind(const qel_media_kind_entry& entry);
    // Re-opens a still picture from its file. The replacement is opened
    // first and takes the path's entry only when it opened; the old object
    // stays alive while clips use it. Returns what the path holds afterwards.
    // The path is a copy: callers pass the media's own media_file, and the
    // old media may be deleted during the reload.
    qel_cached_media* reload_media(std::string path);
    // Live capture has no media kind: always false.
    bool probe_live_device(const std::string& device) { (void)device; return false; }
    // The live capture devices by name. Nothing looks for devices, so the
    // list starts and stays empty; tests fill it. Main thread.
    static std::vector<std::string>& live_device_names();

    // Once per drawn frame in this order, main thread, GL current.
    void per_frame_update();
    void housekeeping();
    // After the main canvas resized and set up its projection.
    void on_resize();

    // Texture pool (qel_texturepool), main thread.
    unsigned get_texture(int width, int height, int usage_class, int type, unsigned gl_format)
    {
        return pool_.get_texture(width, height, usage_class, type, gl_format);
    }
    void release_texture(unsigned& name) { pool_.release_texture(name); }
    void release_textures_of_class(int usage_class) { pool_.release_textures_of_class(usage_class); }
    void release_scratch_textures() { pool_.release_scratch_textures(); }
    // Deletes the free textures of a class below 2 and the free pixel buffers.
    void purge_free_textures();
    bool texture_matches_format(unsigned name, unsigned format) const
    {
        return pool_.texture_matches_format(name, format);
    }
    unsigned null_texture() const { return pool_.null_texture(); }
    qel_texturepool& texture_pool() { return pool_; }
    // The pixel buffers stream textures upload from; main thread.
    qel_pixelbufferpool& pixel_buffers() { return pixel_buffers_; }

    // The memory budget ("/memory/"): level 0..4, budget and bytes used
    // (pool textures, pooled pixel buffers and the RAM frame total).
    void get_memory_pressure(int& level, double& budget, int64_t& used);
    // 2 x used / budget truncated, clamped to 0..4; 0 for NaN.
    static int memory_level(double used, double budget);

    // The cache reader records each chunk it installs for a media.
    void add_loaded_chunk(const qel_loaded_chunk& entry);
    size_t loaded_chunk_count(qel_cached_media* media);

    // Lists of listed media, each sorted by extension.
    std::vector<std::string> all_paths();
    std::vector<std::string> movie_paths();
    std::vector<std::string> picture_paths();
    std::vector<std::string> flash_paths();
    std::vector<std::string> live_paths();
    // Rows of the media settings dialog; no media kind adds any.
    const std::vector<std::string>& live_names() const { return live_names_; }
    // Every media held, listed or internal.
    size_t media_count();
    // The media held now, in path order. A reload may delete one of them
    // later (a replaced still picture nobody uses): another thread reaches
    // them only through visit_media.
    std::vector<qel_cached_media*> media_snapshot();
    // Calls visit with the media while the manager still holds it under its
    // path, and deletes no media until visit returns; false, without a call,
    // when the media is no longer held. Any thread; visit must not open or
    // reload media.
    bool visit_media(qel_cached_media* media, const std::function<void(qel_cached_media&)>& visit);

    // The cache writer; null only while the manager is being torn down.
    qel_compressthread* compress_thread() { return compress_thread_.get(); }

private:
    qel_cached_media* make_media(int kind);
    // Expects path_mutex_ held.
    void list_media(const std::string& path, int kind);
    // Keeps a replaced media alive while clips use it, else deletes it once
    // no visit is under way. Without path_mutex_ held.
    void retire_media(std::unique_ptr<qel_cached_media> media);
    void remove_loaded_chunks(qel_cached_media* media);
    // Calls lists_changed when a list changed since the last call; main thread.
    void announce_list_change();

    std::vector<std::string> all_paths_;
    std::vector<std::string> live_names_;
    std::vector<std::string> movie_paths_;
    std::vector<std::string> live_paths_;
    std::vector<std::string> flash_paths_;
    std::vector<std::string> picture_paths_;
    // Held by visit_media around each visit and by retire_media around a
    // deletion; taken before path_mutex_.
    std::mutex visit_mutex_;
    std::mutex path_mutex_;  // guards media_by_path_, retired_media_ and the path lists
    std::atomic<bool> lists_dirty_{false};  // a list changed since announced
    // Owner of every media object, by path compared as bytes.
    std::map<std::string, std::unique_ptr<qel_cached_media>> media_by_path_;
    // Media replaced by a reload while clips still used them.
    std::vector<std::unique_ptr<qel_cached_media>> retired_media_;
    int64_t free_memory_at_start_ = 0;
    int last_housekeeping_ = 0;  // program clock, ms

    std::mutex loaded_chunks_mutex_;  // guards loaded_chunks_; taken before the chunk registry's
    std::map<qel_cached_media*, std::vector<qel_loaded_chunk>> loaded_chunks_;

    qel_texturepool pool_;
    qel_pixelbufferpool pixel_buffers_;

    // Started by the constructor, stopped first by the destructor: writer,
    // then reader.
    std::unique_ptr<qel_compressthread> compress_thread_;
    std::unique_ptr<qel_queueingcacheloader> cache_loader_;
    // Installed in the SWF kit from construction until destruction.
    std::unique_ptr<qel_swf_render_handler> swf_render_handler_;
};
