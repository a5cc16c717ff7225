#include "platform/qel_moviedecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

static_assert(qel_moviedecoder::pixel_format_yuv420 == AV_PIX_FMT_YUV420P, "layout code is FFmpeg's");
static_assert(qel_moviedecoder::pixel_format_bgra == AV_PIX_FMT_BGRA, "layout code is FFmpeg's");

namespace {
// A damaged file may hold long runs of packets that do not decode. One call
// gives up after this many and answers decode_failed; this many failed calls
// in a row end the stream, so no reader can spin on a broken file.
constexpr int max_bad_packets = 64;
constexpr int max_failed_calls = 3;
// One decoded audio block converted to 16 bits never comes near this; a
// block that would is refused rather than allocated.
constexpr int64_t max_audio_block_bytes = int64_t{64} << 20;
// Audio decoders need a few blocks of history (overlapping transforms, MP3's
// bit reservoir) before their output is exact.
constexpr int64_t audio_preroll_ms = 250;

// A decoded picture's buffers are shared by reference between our threads: a
// movie's packet thread decodes into them and its decoder thread reads the
// pictures it was handed (qel_moviepicture), and whichever drops the last
// reference frees them, or gives them back to the codec's pool. FFmpeg
// counts those references with atomics inside a library the thread checker
// cannot see, so it would take every read on one thread and the free on the
// other for a race. Every reference we drop tells it the order instead: the
// thread done with a buffer releases it (its reads come before), and the
// thread that drops the last reference acquires it first (its free comes
// after). A read that is not ordered before the release is still reported.
#if defined(__SANITIZE_THREAD__)
void tell_thread_checker_of_unref(const AVFrame* f)
{
    const auto tell = [](const AVBufferRef* b) {
        if (!b)
            return;
        __tsan_release(b->data);
        // Nobody else holds it: the other threads' drops (each released
        // before it) all came before this one, the last.
        if (av_buffer_get_ref_count(b) == 1)
            __tsan_acquire(b->data);
    };
    for (const AVBufferRef* b : f->buf)
        tell(b);
    for (int i = 0; i < f->nb_extended_buf; ++i)
        tell(f->extended_buf[i]);
}
#else
void tell_thread_checker_of_unref(const AVFrame*) {}
#endif

// Drops our reference to a frame's buffers; every unref of a video frame
// goes through here (or unref_and_free), never av_frame_unref directly.
void unref_frame(AVFrame* f)
{
    if (!f)
        return;
    tell_thread_checker_of_unref(f);
    av_frame_unref(f);
}

void unref_and_free(AVFrame*& f)
{
    unref_frame(f);
    av_frame_free(&f);
}

struct frame_deleter {
    void operator()(AVFrame* f) const { unref_and_free(f); }
};
using frame_ptr = std::unique_ptr<AVFrame, frame_deleter>;

// Conversions of values computed from a file's time stamps, which may be
// anything: clamped, never undefined.
int clamp_to_int(double v)
{
    if (!(v > 0))
        return 0;
    return v >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

int round_to_int(double v) { return clamp_to_int(std::floor(v + 0.5)); }

int64_t clamp_to_i64(double v)
{
    constexpr double limit = 9.0e18;
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::max(-limit, std::min(limit, v)));
}

// Seconds in a stream's time base.
int64_t to_stream_ts(double seconds, AVRational tb) { return clamp_to_i64(std::floor(seconds / av_q2d(tb))); }

// The stream of the kind wanted: FFmpeg's best, but never a cover picture
// posing as the video.
int pick_stream(AVFormatContext* fmt, AVMediaType type, int related)
{
    const int best = av_find_best_stream(fmt, type, -1, related, nullptr, 0);
    if (best < 0 || type != AVMEDIA_TYPE_VIDEO ||
        !(fmt->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return best;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* s = fmt->streams[i];
        if (s->codecpar->codec_type == type && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

// One stream of the movie with a format context of its own, so that video
// and audio read, seek and end independently of each other.
class stream_reader {
public:
    stream_reader() = default;
    stream_reader(const stream_reader&) = delete;
    stream_reader& operator=(const stream_reader&) = delete;
    ~stream_reader() { close(); }

    // Opens path and the stream of that type (index -1: FFmpeg's choice).
    // False with the reason in why.
    bool open(const std::string& path, AVMediaType type, int index, int threads, std::string& why)
    {
        close();
        // A movie is a local file: the name is never taken for a URL or
        // another protocol ("http:", "concat:"), and nothing the file names
        // is fetched from elsewhere.
        // Only a regular file (after links): reading a FIFO or a device
        // would wait for a writer that may never come. A missing one is
        // FFmpeg's to report.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = "not a regular file";
            return false;
        }
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int r = avformat_open_input(&fmt, ("file:" + path).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (r < 0) {
            why = "FFmpeg cannot read the file";
            return false;
        }
        if (avformat_find_stream_info(fmt, nullptr) < 0) {
            why = "no stream information";
            return fail();
        }
        if (index < 0)
            index = pick_stream(fmt, type, -1);
        if (index < 0 || index >= static_cast<int>(fmt->nb_streams) ||
            fmt->streams[index]->codecpar->codec_type != type) {
            why = type == AVMEDIA_TYPE_VIDEO ? "no video stream" : "no audio stream";
            return fail();
        }
        stream = fmt->streams[index];
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (static_cast<int>(i) != index)
                fmt->streams[i]->discard = AVDISCARD_ALL;
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder) {
            why = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
            return fail();
        }
        codec = avcodec_alloc_context3(decoder);
        pkt = av_packet_alloc();
        if (!codec || !pkt || avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
            why = "out of memory";
            return fail();
        }
        codec->thread_count = threads;
#if defined(__SANITIZE_THREAD__)
        // FFmpeg's frame threads hand pictures and their own teardown over
        // with C11 atomics, which the thread checker cannot see inside an
        // uninstrumented library: every seek flush and close would report
        // FFmpeg racing with itself. The thread-checked build decodes with
        // slice threads only (locks it can see); our threads around the
        // decoder are checked as before, the other builds keep frame threads.
        codec->thread_type = FF_THREAD_SLICE;
#endif
        codec->pkt_timebase = stream->time_base;
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            why = std::string("the ") + decoder->name + " decoder refused the stream";
            return fail();
        }
        return true;
    }

    void close()
    {
        av_packet_free(&pkt);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
        stream = nullptr;
        draining = ended = false;
        failed_calls = 0;
    }

    // The next decoded frame into out: ok, end_of_stream, or decode_failed.
    // Once the stream has ended (read to its end, or failed too often in a
    // row) every call answers end_of_stream until a seek.
    int next(AVFrame* out)
    {
        if (ended)
            return qel_moviedecoder::end_of_stream;
        const int r = decode(out);
        if (r == qel_moviedecoder::decode_failed) {
            if (++failed_calls < max_failed_calls)
                return r;
            ended = true;
            return qel_moviedecoder::end_of_stream;
        }
        failed_calls = 0;
        ended = r == qel_moviedecoder::end_of_stream;
        return r;
    }

    // Goes back to the key frame at or before ts (in the stream's time
    // base). False, with nothing changed, when the file refuses.
    bool seek(int64_t ts)
    {
        if (av_seek_frame(fmt, stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(codec);
        draining = ended = false;
        failed_calls = 0;
        return true;
    }

    AVFormatContext* fmt = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;  // non-owning; belongs to fmt

private:
    bool fail()
    {
        close();
        return false;
    }

    // Feeds packets until the decoder gives a frame; at the end of the
    // input the decoder is drained of what it still holds.
    int decode(AVFrame* out)
    {
        int bad_packets = 0;
        for (;;) {
            int r = avcodec_receive_frame(codec, out);
            if (r == 0)
                return qel_moviedecoder::ok;
            if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && draining))
                return qel_moviedecoder::end_of_stream;
            if (r != AVERROR(EAGAIN)) {
                // A frame-threaded decoder reports a broken packet here.
                if (++bad_packets >= max_bad_packets)
                    return qel_moviedecoder::decode_failed;
                continue;
            }
            r = av_read_frame(fmt, pkt);
            if (r < 0) {
                // The end of the file, or a read error: either way the
                // input is over; what the decoder holds still comes out.
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (pkt->stream_index != stream->index) {
                av_packet_unref(pkt);
                continue;
            }
            r = avcodec_send_packet(codec, pkt);
            av_packet_unref(pkt);
            if (r < 0 && r != AVERROR(EAGAIN) && ++bad_packets >= max_bad_packets)
                return qel_moviedecoder::decode_failed;
        }
    }

    AVPacket* pkt = nullptr;
    bool draining = false;
    bool ended = false;
    int failed_calls = 0;
};

// A colour code of a frame or stream as the int it is. FFmpeg keeps them in
// C enums and passes on whatever number a file gives; read as the C++ enum,
// a number the enum does not list (a matrix code of 25) is undefined.
template <typename E>
int raw_code(const E& field)
{
    static_assert(sizeof(E) == sizeof(int), "FFmpeg's colour enums are ints");
    int code = 0;
    std::memcpy(&code, &field, sizeof code);
    return code;
}

// A scaler for one destination format, remade only when the source changes.
class picture_converter {
public:
    picture_converter() = default;
    picture_converter(const picture_converter&) = delete;
    picture_converter& operator=(const picture_converter&) = delete;
    ~picture_converter() { sws_freeContext(sws); }

    // Converts src to w x h of format dst_fmt, with the colour matrix and
    // range the frame is tagged with, as FFmpeg's own scale filter does.
    bool convert(const AVFrame* src, int w, int h, AVPixelFormat dst_fmt, uint8_t* const dst[4],
                 const int dst_stride[4])
    {
        SwsContext* next = sws_getCachedContext(sws, src->width, src->height,
                                                static_cast<AVPixelFormat>(src->format), w, h, dst_fmt,
                                                SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!next) {
            sws = nullptr;  // sws_getCachedContext freed the old one
            return false;
        }
        const int frame_colorspace = raw_code(src->colorspace);
        const int frame_range = raw_code(src->color_range);
        if (next != sws || frame_colorspace != colorspace || frame_range != range) {
            sws = next;
            colorspace = frame_colorspace;
            range = frame_range;
            int *inv_table, *table, src_full, dst_full, brightness, contrast, saturation;
            if (sws_getColorspaceDetails(sws, &inv_table, &src_full, &table, &dst_full, &brightness, &contrast,
                                         &saturation) >= 0) {
                // FFmpeg's scale filter reads the frame's matrix, taking
                // BT.601 for RGB and for matrices it has no table of.
                int matrix = frame_colorspace;
                if (matrix < AVCOL_SPC_BT709 || matrix > AVCOL_SPC_BT2020_CL || matrix == AVCOL_SPC_YCGCO)
                    matrix = AVCOL_SPC_BT470BG;
                const int* coefficients = sws_getCoefficients(matrix);
                if (frame_range != AVCOL_RANGE_UNSPECIFIED)
                    src_full = frame_range == AVCOL_RANGE_JPEG;
                sws_setColorspaceDetails(sws, coefficients, src_full, coefficients, dst_full, brightness, contrast,
                                         saturation);
            }
        }
        return sws_scale(sws, src->data, src->linesize, 0, src->height, dst, dst_stride) > 0;
    }

private:
    SwsContext* sws = nullptr;
    int colorspace = AVCOL_SPC_UNSPECIFIED;
    int range = AVCOL_RANGE_UNSPECIFIED;
};

// Converts decoded audio of any format to interleaved signed 16 bits at the
// stream's opening rate and channel count.
class audio_converter {
public:
    audio_converter() = default;
    audio_converter(const audio_converter&) = delete;
    audio_converter& operator=(const audio_converter&) = delete;
    ~audio_converter() { reset(); }

    void reset()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&in_layout);
        in_format = -1;
        in_rate = 0;
    }

    bool convert(const AVFrame* f, int out_rate, int out_channels, std::vector<int16_t>& out)
    {
        if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0)
            return false;
        if (!swr || f->format != in_format || f->sample_rate != in_rate ||
            av_channel_layout_compare(&f->ch_layout, &in_layout) != 0) {
            reset();
            if (av_channel_layout_copy(&in_layout, &f->ch_layout) < 0)
                return false;
            AVChannelLayout in_use{}, out_use{};
            if (in_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in_use, in_layout.nb_channels);
            else
                av_channel_layout_copy(&in_use, &in_layout);
            av_channel_layout_default(&out_use, out_channels);
            const int r = swr_alloc_set_opts2(&swr, &out_use, AV_SAMPLE_FMT_S16, out_rate, &in_use,
                                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in_use);
            av_channel_layout_uninit(&out_use);
            if (r < 0 || swr_init(swr) < 0) {
                reset();
                return false;
            }
            in_format = f->format;
            in_rate = f->sample_rate;
        }
        const int capacity = swr_get_out_samples(swr, f->nb_samples);
        if (capacity < 0 || int64_t{capacity} * out_channels * 2 > max_audio_block_bytes)
            return false;
        out.resize(static_cast<size_t>(capacity) * static_cast<size_t>(out_channels));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        const int got = swr_convert(swr, &dst, capacity, const_cast<const uint8_t**>(f->extended_data),
                                    f->nb_samples);
        if (got < 0)
            return false;
        out.resize(static_cast<size_t>(got) * static_cast<size_t>(out_channels));
        return true;
    }

private:
    SwrContext* swr = nullptr;
    AVChannelLayout in_layout{};
    int in_format = -1;
    int in_rate = 0;
};

bool bt601_limited(const AVCodecParameters* par)
{
    if (raw_code(par->color_range) == AVCOL_RANGE_JPEG)
        return false;
    switch (raw_code(par->color_space)) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return true;
    default:
        return false;
    }
}
}  // namespace

struct qel_moviedecoder::impl {
    impl(std::string p, int max_size, int threads)
        : path(std::move(p)), max_picture_size(max_size), decode_threads(threads)
    {
    }

    int refuse(std::string why)
    {
        close();
        error = std::move(why);
        return cannot_open;
    }

    int open();
    void close();

    // --- video
    void take_position(const AVFrame* f, bool had_picture);
    int seek_to_index(int target);
    double seconds_of(int64_t ts, AVRational tb) const { return (static_cast<double>(ts) - static_cast<double>(origin_ts)) * av_q2d(tb); }

    // --- audio
    stream_reader* audio_reader();
    int decode_audio_block(std::vector<int16_t>& out, int64_t& start);
    int advance_audio_to(int64_t sample);
    int64_t sample_of_ms(int64_t ms) const { return av_rescale(ms, audio_rate, 1000); }

    const std::string path;
    const int max_picture_size;
    const int decode_threads;
    std::string error;
    bool opened = false;

    stream_reader video;
    int width = 0, height = 0;
    double rate = 0;
    double duration = 0;
    int layout = pixel_format_bgra;
    int bits_per_coded_sample = 0;
    int64_t origin_ts = 0;  // the video's start, in its time base: time 0 of every position
    frame_ptr current{av_frame_alloc()};
    frame_ptr scratch{av_frame_alloc()};
    bool have_picture = false;
    bool pending = false;  // a seek left the target in current for next_frame to deliver
    int index = 0;
    double time_s = 0;
    picture_converter to_bgra, to_yuv;

    std::unique_ptr<stream_reader> audio;  // opened on first use
    int audio_index = -1;
    bool audio_unavailable = false;  // its reader failed to open; counts as ended
    int audio_rate = 0;
    int audio_channels = 0;
    frame_ptr audio_frame{av_frame_alloc()};
    audio_converter to_s16;
    std::vector<int16_t> delivered;   // the last block handed out
    std::vector<int16_t> held;        // decoded past a skip point, not yet handed out
    int64_t next_sample = 0;          // position of the next sample handed out, per channel
    int64_t skip_until = INT64_MIN;   // samples before this are dropped (set by positioning)
};

int qel_moviedecoder::impl::open()
{
    if (opened)
        return ok;
    error.clear();
    if (path.size() > max_path_length)
        return refuse("path longer than 1024 characters");
    if (path.empty())
        return refuse("no file name");
    if (!current || !scratch || !audio_frame)
        return refuse("out of memory");
    std::string why;
    if (!video.open(path, AVMEDIA_TYPE_VIDEO, -1, decode_threads, why))
        return refuse(why);

    // Everything below sizes buffers or divides by it: check before use.
    const AVCodecParameters* par = video.stream->codecpar;
    if (par->width < 1 || par->height < 1 || par->width > max_picture_size || par->height > max_picture_size)
        return refuse("picture size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                      " outside 1 .. " + std::to_string(max_picture_size));
    const AVRational guessed = av_guess_frame_rate(video.fmt, video.stream, nullptr);
    const double fps = guessed.num > 0 && guessed.den > 0 ? av_q2d(guessed) : 0.0;
    if (!(fps > 0) || !std::isfinite(fps))
        return refuse("no frame rate");
    width = par->width;
    height = par->height;
    rate = fps;
    origin_ts = video.stream->start_time != AV_NOPTS_VALUE ? video.stream->start_time : 0;
    if (video.stream->duration != AV_NOPTS_VALUE && video.stream->duration > 0)
        duration = static_cast<double>(video.stream->duration) * av_q2d(video.stream->time_base);
    else if (video.fmt->duration != AV_NOPTS_VALUE && video.fmt->duration > 0)
        duration = static_cast<double>(video.fmt->duration) / AV_TIME_BASE;
    if (!std::isfinite(duration) || duration < 0)
        duration = 0;

    // The planar layout packs each chroma plane into (w x h) / 4 bytes, which
    // holds it only for even sizes; the YUV display assumes BT.601 limited
    // range. Anything else is delivered as BGRA, converted here.
    const bool even = (width % 2 == 0) && (height % 2 == 0);
    layout = par->format == AV_PIX_FMT_YUV420P && even && bt601_limited(par) ? pixel_format_yuv420
                                                                              : pixel_format_bgra;
    bits_per_coded_sample = par->bits_per_coded_sample;
    if (bits_per_coded_sample <= 0) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
        bits_per_coded_sample = !desc ? 0 : (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : av_get_bits_per_pixel(desc);
    }

    audio_index = pick_stream(video.fmt, AVMEDIA_TYPE_AUDIO, video.stream->index);
    if (audio_index >= 0) {
        const AVCodecParameters* apar = video.fmt->streams[audio_index]->codecpar;
        const int channels = apar->ch_layout.nb_channels;
        if (channels < 1 || channels > max_audio_channels || apar->sample_rate < 1 ||
            apar->sample_rate > max_audio_rate)
            return refuse("audio of " + std::to_string(channels) + " channels at " +
                          std::to_string(apar->sample_rate) + " Hz");
        if (avcodec_find_decoder(apar->codec_id)) {
            audio_rate = apar->sample_rate;
            audio_channels = channels;
        } else {
            audio_index = -1;  // the picture still plays
        }
    }
    opened = true;
    return ok;
}

void qel_moviedecoder::impl::close()
{
    opened = false;
    video.close();
    audio.reset();
    to_s16.reset();
    for (AVFrame* f : {current.get(), scratch.get(), audio_frame.get()})
        if (f)
            unref_frame(f);
    width = height = 0;
    rate = duration = 0;
    layout = pixel_format_bgra;
    bits_per_coded_sample = 0;
    origin_ts = 0;
    have_picture = pending = false;
    index = 0;
    time_s = 0;
    audio_index = -1;
    audio_unavailable = false;
    audio_rate = audio_channels = 0;
    delivered.clear();
    held.clear();
    next_sample = 0;
    skip_until = INT64_MIN;
}

void qel_moviedecoder::impl::take_position(const AVFrame* f, bool had_picture)
{
    const int64_t ts = f->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
        time_s = seconds_of(ts, video.stream->time_base);
        index = round_to_int(time_s * rate);
    } else {
        index = had_picture && index < INT_MAX ? index + 1 : 0;
        time_s = index / rate;
    }
}

int qel_moviedecoder::impl::seek_to_index(int target)
{
    const AVRational tb = video.stream->time_base;
    // Aim half a frame early, so that a rounded time stamp still counts as
    // the target; back off further when the file lands after the target or
    // refuses, the last time to the start.
    const double backoff_s[] = {0.0, 1.0, 10.0};
    constexpr size_t attempts = sizeof backoff_s / sizeof backoff_s[0];
    bool moved = false;
    for (size_t attempt = 0; attempt <= attempts; ++attempt) {
        int64_t ts = origin_ts;
        if (attempt < attempts)
            ts = std::max(origin_ts, clamp_to_i64(static_cast<double>(origin_ts) +
                                                  static_cast<double>(to_stream_ts(
                                                      (target - 0.5) / rate - backoff_s[attempt], tb))));
        if (!video.seek(ts)) {
            if (!moved)
                continue;  // nothing changed yet: try further back
            break;
        }
        moved = true;
        pending = false;
        bool first = true;
        for (;;) {
            const int r = video.next(scratch.get());
            if (r == decode_failed)
                continue;  // bounded: the reader ends the stream after a few
            if (r != ok)
                return r;  // the movie ended before the target: the last picture stays
            const bool had_picture = have_picture;
            std::swap(current, scratch);
            unref_frame(scratch.get());
            have_picture = true;
            take_position(current.get(), had_picture);
            if (first && index > target && attempt < attempts)
                break;  // landed after the target: seek further back
            first = false;
            if (index >= target) {
                pending = true;
                return ok;
            }
        }
    }
    if (!moved)
        return refused_seek;
    // Nothing landed at or before the target; what was decoded last stands.
    pending = have_picture;
    return have_picture ? ok : end_of_stream;
}

stream_reader* qel_moviedecoder::impl::audio_reader()
{
    if (!opened || audio_index < 0 || audio_unavailable)
        return nullptr;
    if (!audio) {
        audio = std::make_unique<stream_reader>();
        std::string why;
        if (!audio->open(path, AVMEDIA_TYPE_AUDIO, audio_index, 1, why)) {
            audio.reset();
            audio_unavailable = true;
            return nullptr;
        }
    }
    return audio.get();
}

// Decodes until a block with samples at or after skip_until: ok with the
// block in out and its first sample's position in start.
int qel_moviedecoder::impl::decode_audio_block(std::vector<int16_t>& out, int64_t& start)
{
    stream_reader* reader = audio_reader();
    if (!reader)
        return audio_index < 0 ? not_open : end_of_stream;
    for (;;) {
        const int r = reader->next(audio_frame.get());
        if (r != ok)
            return r;
        const int64_t ts = audio_frame->best_effort_timestamp;
        start = next_sample;
        if (ts != AV_NOPTS_VALUE) {
            const AVRational tb = reader->stream->time_base;
            const double s = static_cast<double>(ts) * av_q2d(tb) -
                             static_cast<double>(origin_ts) * av_q2d(video.stream->time_base);
            start = clamp_to_i64(std::floor(s * audio_rate + 0.5));
        }
        if (!to_s16.convert(audio_frame.get(), audio_rate, audio_channels, out))
            continue;  // a block that cannot be converted is left out
        const int64_t frames = static_cast<int64_t>(out.size()) / audio_channels;
        if (skip_until > start) {
            const int64_t drop = std::min(frames, skip_until - start);
            out.erase(out.begin(), out.begin() + static_cast<ptrdiff_t>(drop * audio_channels));
            start += drop;
        }
        if (!out.empty())
            return ok;
    }
}

int qel_moviedecoder::impl::advance_audio_to(int64_t sample)
{
    if (!opened || audio_index < 0)
        return not_open;
    if (sample <= next_sample)
        return ok;
    const int64_t held_frames = static_cast<int64_t>(held.size()) / audio_channels;
    if (held_frames > 0) {
        const int64_t drop = std::min(held_frames, sample - next_sample);
        held.erase(held.begin(), held.begin() + static_cast<ptrdiff_t>(drop * audio_channels));
        next_sample += drop;
        if (next_sample >= sample)
            return ok;
    }
    skip_until = sample;
    int64_t start = 0;
    const int r = decode_audio_block(held, start);
    if (r == ok)
        next_sample = start;
    return r;
}

qel_moviedecoder::qel_moviedecoder(std::string path, int max_picture_size, int decode_threads)
    : d(std::make_unique<impl>(std::move(path), max_picture_size > 0 ? max_picture_size : default_max_picture_size,
                               std::max(0, decode_threads)))
{
}

qel_moviedecoder::~qel_moviedecoder() = default;

int qel_moviedecoder::open() { return d->open(); }
void qel_moviedecoder::close() { d->close(); }
bool qel_moviedecoder::is_open() const { return d->opened; }
const std::string& qel_moviedecoder::error_text() const { return d->error; }

int qel_moviedecoder::next_frame()
{
    if (!d->opened)
        return not_open;
    if (d->pending) {
        d->pending = false;
        return ok;
    }
    const int r = d->video.next(d->scratch.get());
    if (r != ok)
        return r;
    const bool had_picture = d->have_picture;
    std::swap(d->current, d->scratch);
    unref_frame(d->scratch.get());
    d->have_picture = true;
    d->take_position(d->current.get(), had_picture);
    return ok;
}

int qel_moviedecoder::previous_frame()
{
    if (!d->opened)
        return not_open;
    if (!d->have_picture || d->index <= 0)
        return end_of_stream;
    const int r = d->seek_to_index(d->index - 1);
    if (r == ok)
        d->pending = false;  // the picture before is current now
    return r;
}

int qel_moviedecoder::width() const { return d->width; }
int qel_moviedecoder::height() const { return d->height; }
double qel_moviedecoder::frame_rate() const { return d->rate; }
double qel_moviedecoder::duration_s() const { return d->duration; }
// The product of two doubles read from a file lands a hair below a whole
// count (3.9999999 x 25); the tolerance keeps that from losing a frame.
int qel_moviedecoder::frame_count() const { return clamp_to_int(d->duration * d->rate + 1e-6); }
int qel_moviedecoder::frame_index() const { return d->index; }
double qel_moviedecoder::video_time_s() const { return d->time_s; }

uint64_t qel_moviedecoder::bgra_frame_bytes() const
{
    return uint64_t{static_cast<uint32_t>(d->width)} * static_cast<uint32_t>(d->height) * 4;
}

uint64_t qel_moviedecoder::yuv420_frame_bytes() const
{
    const uint64_t luma = uint64_t{static_cast<uint32_t>(d->width)} * static_cast<uint32_t>(d->height);
    return luma + 2 * (luma / 4);
}

bool qel_moviedecoder::copy_bgra(uint8_t* dst)
{
    const AVFrame* f = d->current.get();
    if (!d->opened || !d->have_picture || !dst)
        return false;
    const int w = d->width, h = d->height;
    if (f->format == AV_PIX_FMT_BGRA && f->width == w && f->height == h) {
        av_image_copy_plane(dst, w * 4, f->data[0], f->linesize[0], w * 4, h);
        return true;
    }
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    const int strides[4] = {w * 4, 0, 0, 0};
    return d->to_bgra.convert(f, w, h, AV_PIX_FMT_BGRA, planes, strides);
}

bool qel_moviedecoder::copy_yuv420(uint8_t* y, uint8_t* u, uint8_t* v)
{
    const AVFrame* f = d->current.get();
    const int w = d->width, h = d->height;
    if (!d->opened || !d->have_picture || !y || !u || !v || w % 2 != 0 || h % 2 != 0)
        return false;
    if (f->format == AV_PIX_FMT_YUV420P && f->width == w && f->height == h) {
        av_image_copy_plane(y, w, f->data[0], f->linesize[0], w, h);
        av_image_copy_plane(u, w / 2, f->data[1], f->linesize[1], w / 2, h / 2);
        av_image_copy_plane(v, w / 2, f->data[2], f->linesize[2], w / 2, h / 2);
        return true;
    }
    uint8_t* planes[4] = {y, u, v, nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    return d->to_yuv.convert(f, w, h, AV_PIX_FMT_YUV420P, planes, strides);
}

std::unique_ptr<qel_moviepicture> qel_moviedecoder::share_yuv420() const
{
    const AVFrame* f = d->current.get();
    const int w = d->width, h = d->height;
    if (!d->opened || !d->have_picture || w % 2 != 0 || h % 2 != 0 || f->format != AV_PIX_FMT_YUV420P ||
        f->width != w || f->height != h || !f->buf[0])
        return nullptr;
    auto picture = std::make_unique<qel_moviepicture>();
    picture->frame_ = av_frame_alloc();
    if (!picture->frame_ || av_frame_ref(picture->frame_, f) < 0)
        return nullptr;
    return picture;
}

qel_moviepicture::~qel_moviepicture() { unref_and_free(frame_); }

size_t qel_moviepicture::yuv420_bytes() const
{
    if (!frame_)
        return 0;
    const size_t luma = static_cast<size_t>(frame_->width) * static_cast<size_t>(frame_->height);
    return luma + 2 * (luma / 4);
}

const uint8_t* qel_moviepicture::luma() const { return frame_ ? frame_->data[0] : nullptr; }

bool qel_moviepicture::copy_yuv420(uint8_t* dst, size_t capacity) const
{
    if (!frame_ || !dst || capacity < yuv420_bytes())
        return false;
    const int w = frame_->width, h = frame_->height;
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    av_image_copy_plane(dst, w, frame_->data[0], frame_->linesize[0], w, h);
    av_image_copy_plane(dst + luma, w / 2, frame_->data[1], frame_->linesize[1], w / 2, h / 2);
    av_image_copy_plane(dst + luma + luma / 4, w / 2, frame_->data[2], frame_->linesize[2], w / 2, h / 2);
    return true;
}

bool qel_moviepicture::copy_planes(uint8_t* y, int luma_stride, uint8_t* u, uint8_t* v, int chroma_stride) const
{
    if (!frame_ || !y || !u || !v)
        return false;
    const int w = frame_->width, h = frame_->height;
    if (luma_stride < w || chroma_stride < w / 2)
        return false;
    av_image_copy_plane(y, luma_stride, frame_->data[0], frame_->linesize[0], w, h);
    av_image_copy_plane(u, chroma_stride, frame_->data[1], frame_->linesize[1], w / 2, h / 2);
    av_image_copy_plane(v, chroma_stride, frame_->data[2], frame_->linesize[2], w / 2, h / 2);
    return true;
}

int qel_moviepicture::width() const { return frame_ ? frame_->width : 0; }
int qel_moviepicture::height() const { return frame_ ? frame_->height : 0; }

int qel_moviedecoder::pixel_format() const { return d->layout; }
int qel_moviedecoder::bits_per_coded_sample() const { return d->bits_per_coded_sample; }

bool qel_moviedecoder::has_audio() const { return d->opened && d->audio_index >= 0; }
int qel_moviedecoder::audio_sample_rate() const { return d->audio_rate; }
int qel_moviedecoder::audio_channels() const { return d->audio_channels; }

int qel_moviedecoder::next_audio_frame()
{
    d->delivered.clear();
    if (!has_audio())
        return not_open;
    if (!d->held.empty()) {
        std::swap(d->delivered, d->held);
        d->next_sample += static_cast<int64_t>(d->delivered.size()) / d->audio_channels;
        return ok;
    }
    int64_t start = 0;
    const int r = d->decode_audio_block(d->delivered, start);
    if (r == ok)
        d->next_sample = start + static_cast<int64_t>(d->delivered.size()) / d->audio_channels;
    return r;
}

const int16_t* qel_moviedecoder::audio_buffer() const { return d->delivered.data(); }
int qel_moviedecoder::audio_buffer_bytes() const { return static_cast<int>(d->delivered.size() * 2); }

double qel_moviedecoder::audio_time_s() const
{
    return d->audio_rate > 0 ? static_cast<double>(d->next_sample) / d->audio_rate : 0.0;
}

int qel_moviedecoder::seek_ms(int64_t ms)
{
    if (!d->opened)
        return not_open;
    if (ms < 0 || (d->duration > 0 && static_cast<double>(ms) > d->duration * 1000.0))
        return refused_seek;
    int target = round_to_int(static_cast<double>(ms) * d->rate / 1000.0);
    if (frame_count() > 0)
        target = std::min(target, frame_count() - 1);
    const int r = d->seek_to_index(target);
    if (r == refused_seek || !has_audio())
        return r;
    // The audio lands exactly on ms: the reader starts a little earlier,
    // since a decoder's first block after a jump lacks what came before it,
    // and the blocks up to ms are trimmed away.
    stream_reader* reader = d->audio_reader();
    const AVRational tb = reader ? reader->stream->time_base : AVRational{1, 1};
    const double from_s = static_cast<double>(std::max<int64_t>(0, ms - audio_preroll_ms)) / 1000.0 +
                          static_cast<double>(d->origin_ts) * av_q2d(d->video.stream->time_base);
    if (reader && reader->seek(to_stream_ts(from_s, tb))) {
        d->held.clear();
        d->delivered.clear();
        d->next_sample = d->skip_until = d->sample_of_ms(ms);
    } else {
        reposition_audio_ms(ms);
    }
    return r;
}

int qel_moviedecoder::key_frame_before(int index) const
{
    AVStream* stream = d->video.stream;
    if (!d->opened || !stream || index < 0 || !(d->rate > 0) || avformat_index_get_entries_count(stream) <= 0)
        return -1;
    // A quarter picture late: a time stamp rounded down still counts as the
    // picture's own.
    const AVRational tb = stream->time_base;
    const int64_t ts = d->origin_ts + to_stream_ts((index + 0.25) / d->rate, tb);
    const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(stream, std::max(d->origin_ts, ts),
                                                                     AVSEEK_FLAG_BACKWARD);
    if (!key || key->timestamp == AV_NOPTS_VALUE)
        return -1;
    return std::max(0, round_to_int(d->seconds_of(key->timestamp, tb) * d->rate));
}

int qel_moviedecoder::skip_audio_to_ms(int64_t ms)
{
    if (!has_audio())
        return not_open;
    return d->advance_audio_to(d->sample_of_ms(std::max<int64_t>(ms, 0)));
}

int qel_moviedecoder::reposition_audio_ms(int64_t ms)
{
    if (!has_audio())
        return not_open;
    d->audio.reset();
    d->audio_unavailable = false;
    d->to_s16.reset();
    d->held.clear();
    d->delivered.clear();
    d->next_sample = 0;
    d->skip_until = INT64_MIN;
    if (!d->audio_reader())
        return end_of_stream;
    return d->advance_audio_to(d->sample_of_ms(std::max<int64_t>(ms, 0)));
}
