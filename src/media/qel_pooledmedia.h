// The base of the media kinds whose frames are qel_mediaframe records: raw
// pixels decoded into memory, or LZF-packed DXT data from the media cache.
// It uploads a frame into a pool texture for each client that asks, keeps one
// held texture per client, and switches to the cache alone once the cache is
// complete. One decode buffer serves every pooled media.
//
// Threads: getTexture, setClient, tick and the client textures belong to the
// main thread. getFrame takes frame_mutex (any thread). setCacheComplete may
// come from the cache writer's thread: the switch itself (dropping the frames
// and resetting the clips) is then carried to the main thread's next tick.
#pragma once
#include "media/qel_cached_media.h"

#include <atomic>
#include <cstdint>
#include <map>

class qel_pooledmedia : public qel_cached_media {
public:
    qel_pooledmedia() = default;
    ~qel_pooledmedia() override;

    void getTexture(int& frame, qel_media_client* client, int flag) override;
    void setClient(bool add, qel_media_client* client) override;
    qel_mediaframe* getFrame(unsigned i) override;
    bool isUntouched() override { return untouched; }
    bool setCacheComplete(bool complete) override;
    bool setDimensions(unsigned width, unsigned height, unsigned frame_count, float ms_per_frame, bool has_alpha,
                       bool lossless) override;
    // Runs a cache completion handed over from another thread.
    void tick() override;

    // The texture remembered for a client (0 when none). Main thread.
    unsigned client_texture(qel_media_client* client) const;
    // Frees the shared decode buffer (the media manager, at shutdown).
    static void free_decode_buffer();
    static size_t decode_buffer_bytes();
    // The shared decode buffer; null when it could not be had.
    static uint8_t* decode_buffer();

protected:
    // The frame's compressed data did not unpack: its chunk is dropped, its
    // file deleted and the chunk queued for writing again. Main thread.
    void drop_damaged_chunk(int first_frame);
    // Drops every frame and resets the clips using the media. Main thread.
    void complete_cache_now();

    unsigned dxt_upload_bytes = 0;
    bool untouched = true;
    std::map<qel_media_client*, unsigned> client_textures;
    std::atomic<bool> completion_pending{false};
};
