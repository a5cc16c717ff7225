// A Jitter bridge (kind 8): video from a Max/Jitter patch through the
// program's Jitter external, opened at start-up by index (0 to 3), listed as
// "Jitter 1" .. "Jitter 4".
//
// The external's control file /tmp/qelvaroth-jitter-bridge (4096 bytes,
// semaphore of the same name) holds one 268-byte record per bridge from
// byte 4 on, with the frame width at 260 and the height at 264 of the
// record. The frames come in /tmp/qelvaroth-jitter-bridge<index>: exactly
// width x height x 4 bytes B, G, R, A, top row first, no header; its
// semaphore counts frames (the writer posts once per frame, this side
// takes one post per copy). The frames are shown through "sys_jitter",
// which turns them the right way up.
//
// The control file is the external's: this side never creates it, and
// refuses sizes that cannot be right (not positive, beyond 16384, or a
// frame file of another size).
//
// Threads: open on the main thread at start-up (GL current for the stream
// texture); getTexture on the main thread, never waiting. Owned by the media
// manager.
#pragma once
#include "media/qel_cached_media.h"
#include "media/qel_streamtexture.h"

#include <memory>
#include <vector>

struct qel_shm_area;

class qel_mediaclassjitter : public qel_cached_media {
public:
    static constexpr const char* control_name = "qelvaroth-jitter-bridge";
    static constexpr int control_bytes = 4096;
    static constexpr int highest_index = 3;

    qel_mediaclassjitter();
    ~qel_mediaclassjitter() override;

    int getKind() override;
    // The path is the bridge index in decimal (the media manager opens the
    // bridges by index).
    bool open(const std::string& path) override;
    bool open_index(int& index);
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client* client, int flag) override;
    std::string getDisplayEffect() override;

    const qel_shm_area* area() const { return area_.get(); }
    qel_streamtexture& stream() { return stream_; }

private:
    std::unique_ptr<qel_shm_area> area_;
    std::vector<uint8_t> frame_;  // one frame read from the area
    int index_ = 0;
    qel_streamtexture stream_;
};
