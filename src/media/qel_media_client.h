// What the media engine asks of the objects that play a media (the mixer's
// clips implement it): main thread only. Media hold clients as plain
// pointers; a client leaves its media (set_user / setClient) before it goes.
#pragma once
#include <vector>

class qel_media_client {
public:
    virtual ~qel_media_client() = default;
    // Back to KeyIn 0, KeyOut 1, Position 0, normal speed, loop.
    virtual void reset_controls() {}
    // Appends the first frames of the cache chunks the client will show in
    // the next `count` seconds; false (nothing appended) for media that are
    // not cache-backed.
    virtual bool list_cache_chunks_ahead(std::vector<int>& first_frames, int count)
    {
        (void)first_frames;
        (void)count;
        return false;
    }
};
