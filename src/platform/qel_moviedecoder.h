// The movie decoder: one movie file opened through FFmpeg (libavformat,
// libavcodec, libswscale, libswresample), read forwards frame by frame, with
// its pictures copied out as packed BGRA or planar YUV 4:2:0 and its audio as
// interleaved signed 16-bit samples.
//
// Threads: not locked. One thread at a time uses an object; the movie's
// packet and decoder threads share one under their queue mutexes.
// Owner: whoever constructs it (the movie media while probing and opening,
// then the decoder thread that plays it).
//
// Movie files are untrusted: open refuses a stream whose reported size or
// audio format the buffers below could not safely hold, and every decode
// failure is bounded, so a damaged file ends early instead of hanging its
// reader. Video and audio are demuxed separately and end separately.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

// A decoded picture held by reference to FFmpeg's own buffers, so that it can
// travel between threads without its bytes being copied; they are copied once,
// by copy_yuv420, to where they are shown. FFmpeg never changes a picture it
// has handed out, so the decoder goes on decoding while one is held, and any
// thread may copy or free it.
class qel_moviepicture {
public:
    qel_moviepicture() = default;
    ~qel_moviepicture();
    qel_moviepicture(const qel_moviepicture&) = delete;
    qel_moviepicture& operator=(const qel_moviepicture&) = delete;

    // Writes the picture in the planar layout of qel_moviedecoder::copy_yuv420
    // (Y, then U, then V, rows packed) into dst, which holds capacity bytes;
    // false, with nothing written, when it does not fit.
    bool copy_yuv420(uint8_t* dst, size_t capacity) const;
    // The planar layout's bytes.
    size_t yuv420_bytes() const;
    // Copies the Y plane to y (luma_stride bytes a row) and the U and V
    // planes to u and v (chroma_stride bytes a row), for a caller with a
    // layout of its own; false, with nothing written, without a picture.
    bool copy_planes(uint8_t* y, int luma_stride, uint8_t* u, uint8_t* v, int chroma_stride) const;
    int width() const;
    int height() const;
    // The first row of the Y plane (width bytes).
    const uint8_t* luma() const;

private:
    friend class qel_moviedecoder;
    AVFrame* frame_ = nullptr;
};

class qel_moviedecoder {
public:
    // Result codes of open, the decode steps and the positioning steps.
    enum result : int {
        ok = 0,
        not_open = 1,       // open has not succeeded (or the movie has no audio, for the audio steps)
        cannot_open = 2,    // open refused the file; error_text() says why
        decode_failed = 4,  // a run of packets would not decode; calling again carries on
        end_of_stream = 5,  // nothing more in this direction; the current picture stays
        refused_seek = 14,  // the target lies outside the movie, or the file cannot seek; nothing changed
    };
    // What pixel_format() answers: the picture layout the copies deliver
    // natively. yuv420 has the value of FFmpeg's own planar 4:2:0 format.
    static constexpr int pixel_format_yuv420 = 0;
    static constexpr int pixel_format_bgra = 28;
    static constexpr size_t max_path_length = 1024;
    static constexpr int default_max_picture_size = 16384;
    static constexpr int max_audio_channels = 8;
    static constexpr int max_audio_rate = 768000;

    // path: the movie's full path (opened only by open()). max_picture_size:
    // the largest width or height accepted, normally the GL texture limit.
    // decode_threads: the video codec's threads, 0 for FFmpeg's own choice.
    explicit qel_moviedecoder(std::string path, int max_picture_size = default_max_picture_size,
                              int decode_threads = 0);
    ~qel_moviedecoder();
    qel_moviedecoder(const qel_moviedecoder&) = delete;
    qel_moviedecoder& operator=(const qel_moviedecoder&) = delete;

    // ok, or cannot_open with the reason in error_text(). Opening an open
    // decoder again does nothing and answers ok. Nothing is decoded yet:
    // next_frame() then gives frame 0.
    int open();
    // Frees everything FFmpeg holds; the decoder may be opened again.
    void close();
    bool is_open() const;
    // Why open refused the file (empty after a successful open).
    const std::string& error_text() const;

    // --- Video ---------------------------------------------------------
    // Decodes the next picture: ok, end_of_stream (the last picture stays
    // current; so does every later call until a seek) or decode_failed.
    // Three failed calls in a row end the video stream: that call answers
    // end_of_stream.
    int next_frame();
    // Makes the picture before the current one current, by seeking:
    // ok, end_of_stream at the first picture (which stays), refused_seek
    // or decode_failed.
    int previous_frame();
    int width() const;
    int height() const;
    double frame_rate() const;
    double duration_s() const;
    // duration x frame rate, truncated (0 .. INT32_MAX).
    int frame_count() const;
    // The index of the current picture; after a seek, of the picture that
    // next_frame() delivers first. 0 before any picture.
    int frame_index() const;
    // Seconds since the first picture, of the same picture as frame_index().
    double video_time_s() const;

    // Bytes of one picture in each layout; the copies below fill exactly
    // that much. The YUV layout is the Y plane (w x h), then U and V of
    // (w x h) / 4 each, rows packed; it exists only for even sizes.
    uint64_t bgra_frame_bytes() const;
    uint64_t yuv420_frame_bytes() const;
    // The current picture as packed BGRA rows (w x 4 bytes each); pictures
    // without alpha come out opaque. False without a picture.
    bool copy_bgra(uint8_t* dst);
    // The current picture as planar 4:2:0: Y (w x h), U and V ((w/2) x (h/2))
    // into three buffers. False without a picture or for odd sizes.
    bool copy_yuv420(uint8_t* y, uint8_t* u, uint8_t* v);
    // The current picture by reference when it is planar 4:2:0 of the movie's
    // size, so that copy_yuv420 would copy it as it is; null otherwise
    // (pictures that need converting are copied with copy_yuv420).
    std::unique_ptr<qel_moviepicture> share_yuv420() const;
    // pixel_format_yuv420 when the YUV copy holds the picture as decoded and
    // a BT.601 limited-range conversion shows it as FFmpeg does; otherwise
    // pixel_format_bgra (odd sizes, other formats, full range, other
    // matrices, alpha), and the BGRA copy is the one to use.
    int pixel_format() const;
    // The stream's bits per coded sample; when the container gives none,
    // 32 for pictures with alpha, else the pixel format's bits per pixel.
    int bits_per_coded_sample() const;

    // --- Audio ---------------------------------------------------------
    bool has_audio() const;
    int audio_sample_rate() const;
    int audio_channels() const;
    // Decodes the next block of audio into audio_buffer(): ok,
    // end_of_stream (the audio ended; the video goes on), decode_failed, or
    // not_open without an audio stream. Planar and float formats are
    // converted; the rate and channel count stay those of the stream.
    int next_audio_frame();
    // Interleaved signed 16-bit samples of the last next_audio_frame().
    const int16_t* audio_buffer() const;
    int audio_buffer_bytes() const;
    // Seconds since the first picture of the next audio sample to be
    // delivered.
    double audio_time_s() const;

    // --- Positioning ---------------------------------------------------
    // Moves video and audio to ms after the first picture: afterwards
    // next_frame() gives the frame nearest to ms and the audio starts at ms.
    // ok, refused_seek (ms < 0, beyond the duration, or the file cannot
    // seek: nothing changed), end_of_stream when the movie ended before
    // reaching it.
    int seek_ms(int64_t ms);
    // The key frame at or before picture `index` in the file's index, where
    // a seek to it starts decoding (a seek may start a picture earlier); -1
    // when the index does not say (none read yet, or none in the file). A
    // guide for choosing between a seek and decoding on, not a promise.
    int key_frame_before(int index) const;
    // Decodes and drops audio until ms; nothing when the audio is already
    // there or later. ok, end_of_stream, decode_failed or not_open.
    int skip_audio_to_ms(int64_t ms);
    // Reopens the audio from the start and decodes up to ms: slow, but exact
    // where the file's audio index is not. Same answers as skip_audio_to_ms.
    int reposition_audio_ms(int64_t ms);

private:
    struct impl;
    std::unique_ptr<impl> d;
};
