// The decoder thread of one movie for one client: owns a movie decoder, its
// packet thread (t_unpacker) and a ring stream texture, and streams the
// pictures the client needs into the texture, paced by the client's play
// window. It feeds the client's sound to the audio manager as an emitter.
//
// Made, attached, detached and reaped by its movie (qel_ffmpegmedia).
// Threads: construction, attach/detach, get_texture, set_speed, seek (from
// the client's seek) and destruction on the main thread, construction and
// destruction with GL current; the loop on its own thread. No main-thread
// call waits for the loop or the packet thread: the texture is written
// outside the queue mutex, and a seek is only noted and the loop woken; the
// loop makes it at its next pass, where it waits for the packet thread's
// decode mutex (held for one fill, at most three pictures) itself. Seeks are
// counted when they are asked for: a pass applies the client's play window
// only if no seek came after it read the window, so a seek from the main
// thread is never undone by a window that predates it. A client moved
// without a seek of its own (its position set from outside) is followed by a
// seek the loop makes itself, when the stream cannot bring the client's
// picture or would bring it only after a long decode.
#pragma once
#include "media/qel_audioemitter.h"
#include "media/qel_ringstreamtexture.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class qel_moviedecoder;
class qel_syncmaster;
class t_unpacker;
struct qel_movie_record;

class t_decoder : public qel_audioemitter {
public:
    // Opens the decoder, starts the packet thread, seeks to 0 and sizes the
    // texture (main thread, GL current). A decoder that will not open leaves
    // the texture on the null texture; the thread still runs.
    t_decoder(std::unique_ptr<qel_moviedecoder> decoder, bool yuv420, bool alpha);
    // Joins the loop (it has normally ended), then the packet thread; frees
    // the decoder and the texture. Main thread, GL current.
    ~t_decoder();
    t_decoder(const t_decoder&) = delete;
    t_decoder& operator=(const t_decoder&) = delete;

    // Starts the loop. When the loop ends it queues this thread for reaping
    // through the end hook given here (none: it is not queued).
    void start(void (*on_end)(t_decoder*) = nullptr);

    void attach_client(qel_syncmaster* client);
    // Stops the loop; it ends within one pass and queues itself.
    void detach_client();
    // The texture of `frame` (see qel_ringstreamtexture::get_frame_texture)
    // and one more pass of the loop. Main thread.
    unsigned get_texture(int frame, int offset);
    // Rounded to 1/10000; 0 pauses the packet thread, anything else resumes it.
    void set_speed(double speed);
    double speed() const { return speed_.load(); }
    // Asks the loop to move the movie to ms at its next pass and returns at
    // once: 0 when asked, 14 for a negative time and the decoder's "not
    // open" code for a movie that did not open (nothing changes then). A
    // later seek asked before the loop took this one replaces it.
    int seek(int ms);
    // Seeks asked for and not yet made by the loop (0 or 1).
    bool seek_pending() const { return pending_seek_ms_.load() >= 0; }

    // The texture has received a frame.
    bool has_frame();
    // Interleaved samples handed to the emitter since the last seek (counted
    // from the seek's audio time).
    int64_t audio_samples_pushed() const { return audio_samples_pushed_.load(); }
    bool loop_ended() const { return ended_.load(); }
    qel_ringstreamtexture& texture() { return texture_; }
    t_unpacker& unpacker() { return *unpacker_; }
    // Decoder threads of the whole process whose loop has not returned.
    static int running_count();

    // The pacing rule of one pass, on a queue the caller holds the mutex of:
    // forwards, frames before floor(frame) are dropped, those below
    // floor(frame) + 1 + ahead move to `to_stream`, later ones stay;
    // backwards the front frame is dropped; at speed 0 one more is dropped.
    // Dropped data are freed; the caller writes and frees `to_stream`.
    // ahead is 1 while the texture keeps several frames by number, 0 while it
    // shows only the newest written (the next frame would replace the one due).
    static void take_frames(std::deque<qel_movie_record>& queue, double frame, double speed,
                            std::vector<qel_movie_record>& to_stream, int ahead = 1);

private:
    // Forgets the client, stops the loop and wakes it to see that.
    void request_stop();
    void run();
    bool pass();
    void preroll();
    // What became of a picture handed to the texture: written; refused for
    // want of room (the main thread has not yet taken the frame written
    // before, so it may go again later); or unreadable and dropped.
    enum class stream_result { written, no_room, unreadable };
    // Writes a queued picture into the texture: the one copy it takes.
    stream_result stream(const qel_movie_record& r);
    // The packet thread's hook: a picture was queued.
    static void picture_queued(void* self);
    // Makes the seek asked for last, if any. Loop thread.
    void take_pending_seek();
    // Asks for a pass: wakes a waiting loop, or has a busy one run its next
    // pass as soon as it is done with this one.
    void wake_if_waiting();
    // The seek's work; the caller holds the decode mutex and both queue
    // mutexes. A seek to 0 from near the start is skipped (the stream is
    // there already) unless `exact` asks for the seek all the same.
    int seek_locked(int ms, bool exact = false);
    // Where the client's picture lies against the texture and the stream.
    // Shown, or still to come in a few pictures: nothing to do. Out of the
    // stream's reach (the client was moved back, or a seek landed past its
    // picture) or far ahead of it: the stream is sought to that picture,
    // once; where even that seek lands past it, `frame` becomes the nearest
    // picture the stream has, so the client is never left waiting for one
    // that will not come. Returns the seek count the rest of the pass goes
    // with.
    unsigned follow_client(double& frame, unsigned seen);
    // The texture holds the picture numbered `number`.
    bool shows(int number) const;
    // Decoding on from `next` to `wanted` would take longer than seeking.
    bool worth_seeking_ahead(int wanted, int next);
    unsigned seek_to_picture(int picture, unsigned seen);
    // This thread's own seek for `wanted` (or a picture before it), made at
    // seek count `seen`, landed past it: the file has no such picture.
    bool own_seek_lands_past(int wanted, unsigned seen) const;
    // The window's own seek (a wrap), unless a seek came after the window
    // was read (`seen`): that newer one stands. Returns the seek count the
    // rest of the window goes with (still `seen` when it was skipped).
    unsigned seek_from_window(int ms, unsigned seen);
    // Both apply a play window read at seek count `seen` and do nothing when
    // a seek has come since: its pictures and sound are not the window's.
    void push_audio(qel_syncmaster* client, double position_s, unsigned seen);
    // False when the window was stale.
    bool frame_step(double frame, double speed, unsigned seen);
    // Returns records[from..] to the front of the picture queue, unless a
    // seek (after `seen`) or a stop came meanwhile; then frees them.
    void put_back(std::vector<qel_movie_record>& records, size_t from, unsigned seen);
    void wait_for_wake();
    void sleep_unless_stopped(int ms);
    // Standing still (speed 0), the client's picture is not the one last
    // written to the texture and the stream can still bring it.
    bool standing_picture_missing(double frame) const;

    std::unique_ptr<qel_moviedecoder> decoder_;
    std::unique_ptr<t_unpacker> unpacker_;
    std::atomic<double> speed_{1.0};
    const bool yuv420_;
    const bool alpha_;
    std::mutex client_mutex_;
    qel_syncmaster* client_ = nullptr;  // guarded by client_mutex_
    std::atomic<int64_t> audio_samples_pushed_{0};
    // Seeks asked for or made so far. A pass notes it before it reads the
    // client's play window.
    std::atomic<unsigned> seeks_{0};
    // The time of the seek asked for last and not yet made, -1 for none.
    std::atomic<int> pending_seek_ms_{-1};
    bool opened_ = false;  // set by the constructor
    int audio_channel_ = -33;  // loop thread
    bool has_audio_ = false;
    int audio_rate_ = 0;
    int audio_channels_ = 0;
    double frame_rate_ = 0.0;
    std::atomic<bool> stop_{false};
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool waiting_ = false;  // guarded by wake_mutex_
    // waiting_ as last set, read without the mutex by get_texture, so that
    // texture requests while the loop is busy leave its mutex alone.
    std::atomic<bool> may_wait_{false};
    bool posted_ = false;   // guarded by wake_mutex_
    // A pass was asked for since the loop last woke; read without the mutex.
    std::atomic<bool> requested_{false};
    // The last pass found no picture due; set and cleared under the packet
    // thread's video mutex, taken by its hook.
    std::atomic<bool> want_picture_{false};
    std::atomic<bool> ended_{false};
    // Loop thread: the number of the picture written to the texture last,
    // -1 before the first; the seek count and standing frame at which a
    // queued picture was found past that frame.
    int written_number_ = -1;
    unsigned passed_seeks_ = 0;
    int passed_frame_ = -1;
    // Loop thread: the seek count the last picture written went with; the
    // last seek this thread made to reach its client's picture: the seek
    // count after it (0: none), the picture sought and the first number the
    // stream went on from.
    unsigned written_seen_ = 0;
    unsigned own_seek_count_ = 0;
    int own_seek_target_ = -1;
    int own_seek_landed_ = -1;
    void (*on_end_)(t_decoder*) = nullptr;
    qel_ringstreamtexture texture_;
    std::thread thread_;
};
