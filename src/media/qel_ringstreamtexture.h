// A stream texture that keeps one texture per recent frame number, so that a
// client can draw a frame and its neighbours (effects that sample earlier
// frames). Movie decoder threads write it; the clip asks for frames on the
// main thread. While only one frame is kept it behaves as the plain stream
// texture.
//
// ring_mutex_ guards the frame map, last texture and the release list;
// pending_frame_ is the hand-over between the writer and the main thread.
#pragma once
#include "media/qel_streamtexture.h"

#include <deque>
#include <map>
#include <mutex>

class qel_ringstreamtexture : public qel_streamtexture {
public:
    qel_ringstreamtexture() = default;
    ~qel_ringstreamtexture() override;

    // The ring's write: unless one frame is kept, waits (at most 2001 ms,
    // then 0) until the previous frame was taken, then writes this one as the
    // pending frame. Worker thread.
    int write_frame(const void* data, int length, int frame);
    int write_frame_from(const void* source, qel_frame_filler fill, int length, int frame);
    int write(const void* data, int length, int frame) override { return write_frame(data, length, frame); }
    int write_from(const void* source, qel_frame_filler fill, int length, int frame) override
    {
        return write_frame_from(source, fill, length, frame);
    }
    unsigned upload() override;
    unsigned get_texture_id() override;
    // The texture of `frame`, uploading the pending frame into a texture of
    // its own first; keeps |offset| + 1 frames, at most
    // qel_max_neighbour_offset + 1. A frame not kept gives the texture
    // returned last (the null texture before any). Main thread.
    unsigned get_frame_texture(int frame, int offset);

    int keep() const { return keep_; }
    size_t kept_frames();

private:
    struct entry {
        unsigned texture = 0;
        int frame = 0;
        int stamp = 0;  // program clock when the texture was made
    };
    void trim(int n);

    std::atomic<int> pending_frame_{-33};
    int last_texture_ = -33;
    std::recursive_mutex ring_mutex_;
    std::map<int, entry> frames_;
    std::atomic<int> keep_{1};
    std::deque<unsigned> release_list_;
};
