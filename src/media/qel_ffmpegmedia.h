// A movie file decoded while it plays (media kind 7). It keeps no frames:
// every client gets a decoder thread of its own (t_decoder, with its packet
// thread and ring stream texture), so two clips play one movie at different
// positions and speeds. A pool of ready decoders lets a clip start at once.
//
// Threads: everything on the main thread, except queue_reap, which decoder
// threads call as they end. The pool and the client map are main-thread
// only. Decoder threads are made with the main GL context current.
#pragma once
#include "media/qel_cached_media.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class qel_moviedecoder;
class t_decoder;

class qel_ffmpegmedia : public qel_cached_media {
public:
    qel_ffmpegmedia();
    // Stops every decoder it made (pooled and attached); each ends and is
    // reaped by the next reap_decoders.
    ~qel_ffmpegmedia() override;

    int getKind() override { return qel_media_kind::movie; }
    bool open(const std::string& path) override;
    void loadFrame(int, int) override {}
    void getTexture(int& frame, qel_media_client* client, int offset) override;
    void setClient(bool add, qel_media_client* client) override;
    void setClientSpeed(qel_media_client* client, double speed) override;
    int seekClient(qel_media_client* client, int frame) override;
    bool isClientReady(qel_media_client* client) override;
    bool isYuv420() override { return yuv420_; }
    bool isTimeBased() override { return true; }
    std::string getDisplayEffect() override;
    std::string getSlowMotionEffect() override;
    void releaseClient(qel_media_client* client) override;
    void refillDecoderPool() override;
    bool isStreamed() override { return true; }

    size_t pooled_decoders() const { return pool_.size(); }
    // The client's decoder thread, null when it has none.
    t_decoder* client_decoder(qel_media_client* client);

    // The media manager's kind test: whether the file plays as a movie of
    // this class. Opens the file and reads its stream information, nothing
    // more; then the stored codec choice, the preferences, and (only for a
    // person on the main thread) the codec chooser decide.
    static bool use_external_codec(const std::string& file);
    // The largest picture side a movie may have: the GL texture limit.
    static int max_picture_size();
    // While one lives on a thread, the kind test on that thread never asks
    // the user (a remote command opens the media).
    class unattended_scope {
    public:
        explicit unattended_scope(bool unattended);
        ~unattended_scope();
        unattended_scope(const unattended_scope&) = delete;
        unattended_scope& operator=(const unattended_scope&) = delete;

    private:
        bool previous_;
    };

    // Joins and deletes every decoder thread that has ended. Main thread,
    // GL current: once per frame, after a resize, and at shutdown.
    static void reap_decoders();
    // Like reap_decoders, but first waits for every decoder thread still
    // running to end (they must have been told to stop): for shutdown.
    static void reap_all_decoders();
    // A decoder thread queues itself as its loop ends.
    static void queue_reap(t_decoder* decoder);

    // What makes a decoder thread over a movie decoder; it may throw, and the
    // movie then carries on without that thread. Tests put in one that
    // fails. Returns the one it replaces. Main thread.
    using thread_maker = t_decoder* (*)(std::unique_ptr<qel_moviedecoder> decoder, bool yuv420);
    static thread_maker set_thread_maker(thread_maker maker);

private:
    std::unique_ptr<qel_moviedecoder> make_decoder() const;
    // Null when the thread cannot be made (reported once per movie).
    t_decoder* create_decoder_thread(std::unique_ptr<qel_moviedecoder> decoder);
    t_decoder* take_decoder();
    t_decoder* attach_decoder(qel_media_client* client);
    void release_decoder(qel_media_client* client);
    void trim_pool();

    std::vector<t_decoder*> pool_;
    std::map<qel_media_client*, t_decoder*> clients_;
    bool yuv420_ = false;
    bool creation_failure_reported_ = false;
};
