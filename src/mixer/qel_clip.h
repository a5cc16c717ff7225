// A clip: plays one media object on a layer. Main thread only.
//
// Placeholder until clips are built: it carries only the two operations the
// media engine calls on the clips that use a media, so media code can be
// written against them now. Nothing creates clips yet.
#pragma once
#include <vector>

class qel_clip {
public:
    virtual ~qel_clip() = default;
    // Back to KeyIn 0, KeyOut 1, Position 0, normal speed, loop.
    virtual void reset_controls() {}
    // Appends the first frames of the cache chunks the clip will show in the
    // next `count` seconds; false (nothing appended) for media that are not
    // cache-backed.
    virtual bool list_cache_chunks_ahead(std::vector<int>& first_frames, int count)
    {
        (void)first_frames;
        (void)count;
        return false;
    }
};
