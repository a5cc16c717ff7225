// The packet thread of one playing movie: decodes ahead through the movie's
// decoder into a queue of at most three pictures (in the stream texture's
// layout) and a quarter second of interleaved 16-bit audio, so decoding runs
// beside the decoder thread's pacing.
//
// Owned by its decoder thread (t_decoder), which consumes both queues.
// Threads: the loop runs on its own thread; the decoder thread and, for
// seeks and pauses, the main thread take the mutexes, always in the order
// decode, video, audio. The decoder object is used only under the decode
// mutex once it has been handed over; the queues only under their own. A
// picture is decoded without holding its queue, so the decoder thread takes
// the previous one meanwhile, and pushed while the decode mutex is still
// held, so a seek never finds a picture from before it arriving after it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class qel_moviedecoder;
class qel_moviepicture;

// One queued picture or audio chunk. The data belong to the record until it
// is popped: below 4096 bytes from malloc, larger from the memory pool. A
// planar picture as the decoder gave it travels as a reference to the
// decoder's own picture instead (data null), and is copied only where it is
// shown; length is then the planar layout's bytes.
struct qel_movie_record {
    int length = 0;
    uint8_t* data = nullptr;
    qel_moviepicture* picture = nullptr;  // owned by the record
    double time = 0.0;
    int number = 0;  // frame number; 0 for audio
};

// Allocates and frees record data by the rule above.
uint8_t* qel_movie_record_alloc(int length);
void qel_movie_record_free(qel_movie_record& record);
// The first bytes of the record's picture (for a planar one, the Y plane's
// first row); null for none.
const uint8_t* qel_movie_record_bytes(const qel_movie_record& record);

class t_unpacker {
public:
    static constexpr size_t max_video_frames = 3;
    static constexpr int max_audio_chunk_bytes = 1536;
    // A picture that keeps failing to decode is retried this many times in
    // one fill before the video stream counts as ended.
    static constexpr int max_decode_retries = 3;

    t_unpacker(bool yuv420, bool alpha);
    // Ends and joins the thread, then frees both queues.
    ~t_unpacker();
    t_unpacker(const t_unpacker&) = delete;
    t_unpacker& operator=(const t_unpacker&) = delete;

    // Starts the loop; it waits until a decoder is handed over.
    void start();
    // Hands over the decoder (owned by the decoder thread): the loop starts
    // decoding.
    void set_decoder(qel_moviedecoder* decoder);
    // Asks the loop to end and joins it. Idempotent.
    void stop();
    bool running() const { return thread_.joinable() && !ended_.load(); }
    // Packet threads of the whole process whose loop has not returned.
    static int running_count();

    // Paused, the loop decodes nothing (speed 0) but the pictures asked for
    // with want_pictures_until.
    void set_paused(bool paused) { paused_.store(paused); }
    // Paused: the loop decodes on, while the queue has room, until it has
    // queued the picture numbered `number` (or the stream ends), for a
    // client that stands on a picture not decoded yet. A later call replaces
    // the number.
    void want_pictures_until(int number) { decode_until_.store(number); }
    bool paused() const { return paused_.load(); }
    void set_forward(bool forward) { forward_.store(forward); }

    // Guards the decoder object, the end states' changes and the frame
    // counter; taken before the queue mutexes.
    std::mutex decode_mutex;
    // Queue operations: the caller holds the queue's mutex.
    std::mutex video_mutex;
    std::mutex audio_mutex;
    std::deque<qel_movie_record> video;
    std::deque<qel_movie_record> audio;
    void pop_video();
    void pop_audio();
    void clear_queues();

    // Under all three mutexes: after a seek, the stream plays again from the
    // decoder's frame index.
    void restart_at(int frame_index);
    // The number the next picture decoded forwards is queued with. The
    // caller holds the video mutex (a picture gets its number as it is
    // queued, so the queue and this number always agree).
    int next_number() const { return frame_counter_; }

    // Told of every picture as it is queued, and with null when a seek
    // restarts the stream; called under the video mutex. The decoder thread
    // may take a picture the moment it is queued, so this is the one place
    // that sees every picture (tests follow the order of the pictures here).
    // Set before the pictures of interest are decoded; null: nobody.
    using picture_watch = void (*)(void* context, const qel_movie_record* record);
    void watch_pictures(picture_watch watch, void* context);
    // Told after each picture is queued, outside the queue mutexes, so that a
    // decoder thread waiting for the picture it is due to show takes it at
    // once. Set before the decoder is handed over; null: nobody.
    using queued_hook = void (*)(void* context);
    void on_picture_queued(queued_hook hook, void* context)
    {
        queued_ = hook;
        queued_context_ = context;
    }
    // Wakes a loop waiting for room after the caller took pictures off the
    // queue directly (caller holds the video mutex or not: either works).
    void made_room() { room_.notify_one(); }
    bool video_ended() const { return video_status_.load() == 5; }
    bool audio_ended() const { return audio_status_.load() == 5; }

    // One fill of both queues; false when there was no room for a picture
    // (the loop then waits until the decoder thread takes one). Under no
    // mutex (it takes them). The loop's body, exposed for tests.
    bool fill();

private:
    void run();
    void fill_audio();
    // At most `most` pictures, while the queue has room.
    void fill_video(size_t most = max_video_frames);
    // Paused: the next of the pictures asked for, if any; false when none
    // was decoded.
    bool fill_asked_picture();

    std::thread thread_;
    std::atomic<qel_moviedecoder*> decoder_{nullptr};
    std::atomic<bool> end_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> decode_until_{-1};  // -1: nothing asked for
    std::atomic<bool> forward_{true};
    const bool yuv420_;
    const bool alpha_;
    // Changed under the decode mutex: the last results of the video and the
    // audio decode (0 ok, 5 ended). Separate, so that audio ending early does
    // not freeze the picture.
    std::atomic<int> video_status_{0};
    std::atomic<int> audio_status_{0};
    int frame_counter_ = 0;  // changed under the decode and video mutexes
    picture_watch watch_ = nullptr;  // guarded by the video mutex
    void* watch_context_ = nullptr;
    queued_hook queued_ = nullptr;
    void* queued_context_ = nullptr;
    // Told when a picture leaves the video queue (under the video mutex).
    std::condition_variable room_;
};
