// A still picture: one image file shown as a one-frame media (kind 4).
//
// Opening checks the file and starts the picture's own loader thread, which
// decodes the image, shrinks it to the allowed edge and, for pictures at or
// above "/media/images/" "image_maxbytes_for_static_texture" bytes, compresses
// it to DXT5 on several threads. The main thread takes the loader's result at
// its next tick or texture request: a small picture becomes one held raw
// texture and its pixels are freed; a large one keeps its DXT5 blocks in RAM
// and uploads them into a per-frame texture on every request.
//
// Made, opened and destroyed by the media manager; the destructor joins the
// loader first, so a reload or shutdown never leaves it writing into a freed
// object. getTexture and tick run on the main thread (GL); the loader never
// calls GL and meets the main thread only through result_mutex_.
#pragma once
#include "media/qel_cached_media.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class qel_cached_pic : public qel_cached_media {
public:
    qel_cached_pic();
    ~qel_cached_pic() override;

    int getKind() override { return qel_media_kind::still_picture; }
    // Checks the file, reports 1 x 1 pixels and one frame of 1000 ms until
    // the loader is done, and starts the loader. Fails with "do not open pics
    // by prefs" when "/media/images/" "open" is off and "file does not exist"
    // for a missing file.
    bool open(const std::string& path) override;
    void loadFrame(int, int) override {}
    // Hands out the picture's texture (the null texture while there is
    // none). The first request after the loader ends still hands out the
    // null texture and makes a small picture's held texture, which later
    // requests hand out; a large picture is uploaded anew on every request
    // and hands out the texture of that upload.
    void getTexture(int& frame, qel_media_client* client, int flag) override;
    // Takes the loader's result once it is there.
    void tick() override;
    bool isStillPicture() override { return true; }

    // The largest texture edge GL takes: read once on the main thread with
    // the main context current (the media manager does so at start-up); the
    // loaders only read the stored value. Tests set it.
    static void measure_max_texture_size();
    static void set_max_texture_size(int edge);
    static int max_texture_size();
    // Loader threads running now, in the whole process.
    static int running_loaders() { return running_loaders_.load(); }

    // Whether the loader has ended (its result may not be taken yet).
    bool loader_finished() const { return loader_done_.load(); }
    // Whether the pending pixels are DXT5 blocks (false: raw or none).
    bool holds_dxt5() const { return pending_dxt5_; }
    size_t pending_bytes() const { return pixels_.size(); }

    // The held texture, or the last per-frame texture of a large picture;
    // 0 until the first upload.
    unsigned texture = 0;
    // Bytes of the pending DXT5 blocks; 0 for raw pictures.
    int compressed_bytes = 0;
    // The longest edge the picture may keep; set when opening.
    int max_edge = 0;

private:
    class loader;
    struct loaded;

    // The loader's body: decodes the file into a result and publishes it.
    void load_picture();
    // Moves a published result into the media (main thread).
    void adopt_result();
    void upload_raw();
    void upload_dxt5();

    // What open decided for the loader; read only by the loader.
    int shrink_ = 0;
    int shrink_edge_ = 1024;
    int64_t static_limit_ = 0;

    std::unique_ptr<loader> loader_;
    std::atomic<bool> loader_done_{false};
    std::mutex result_mutex_;  // guards result_
    std::unique_ptr<loaded> result_;

    // Main thread only, after adoption.
    std::vector<uint8_t> pixels_;
    bool pending_dxt5_ = false;
    int dxt_width_ = 0, dxt_height_ = 0;

    static std::atomic<int> running_loaders_;
};
