// Draws the default clip at build time: an outline figure walking across
// the picture in a seamless loop (4 s at 25 fps, 640 x 360), its frame
// number in the top right corner, MPEG-4 part 2 in AVI. The walk repeats
// four times per loop and the figure crosses the width exactly once, so the
// last frame leads into the first like any two neighbours.
//
// The second kind, "colourdrift", fills the picture with vertical bands of
// smoothly changing hue that drift sideways by one band period per loop, so
// it too loops without a seam.
// Usage: qel_make_clip [colourdrift] <output.avi>
#include "qel_clip_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {
namespace layout = qel_clip_layout;

constexpr double pi = 3.14159265358979323846;
constexpr int steps_per_loop = 4;  // walk cycles (two steps each) per loop
constexpr int ground_y = 300;

struct vec {
    double x, y;
};
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y}; }
vec operator*(double s, vec a) { return {s * a.x, s * a.y}; }
double dot(vec a, vec b) { return a.x * b.x + a.y * b.y; }

// A limb of the figure: a segment with round ends and a thickness.
struct capsule {
    vec a, b;
    double radius;
};

// A direction at angle t from straight down, positive towards the walk.
vec down_at(double t) { return {std::sin(t), std::cos(t)}; }

// The figure's body at a phase of its walk cycle, hips at hip.
std::vector<capsule> body(vec hip, double phase)
{
    std::vector<capsule> parts;
    const double thigh = 48, shin = 46, upper_arm = 34, forearm = 30;
    const vec neck = hip + vec{4, -64};
    const vec shoulder = neck + vec{0, 6};
    parts.push_back({hip, neck, 8});                                // torso
    parts.push_back({neck + vec{3, -20}, neck + vec{3, -20}, 14});  // head
    for (int side = 0; side < 2; ++side) {
        const double swing = std::sin(phase + side * pi);
        // Legs: the thigh swings, the knee bends most while the foot is
        // carried forward.
        const double hip_angle = 0.45 * swing;
        const double knee_bend = 0.1 + 0.5 * std::max(0.0, std::cos(phase + side * pi + 0.9));
        const vec knee = hip + thigh * down_at(hip_angle);
        const vec foot = knee + shin * down_at(hip_angle - knee_bend);
        parts.push_back({hip, knee, 6});
        parts.push_back({knee, foot, 5});
        parts.push_back({foot, foot + vec{12, 0}, 4});
        // Arms swing against the leg of their side.
        const double arm_angle = -0.4 * swing;
        const vec elbow = shoulder + upper_arm * down_at(arm_angle);
        const vec hand = elbow + forearm * down_at(arm_angle + 0.35 + 0.15 * swing);
        parts.push_back({shoulder, elbow, 5});
        parts.push_back({elbow, hand, 4});
    }
    return parts;
}

double distance_to(const capsule& c, vec p)
{
    const vec ab = c.b - c.a;
    const double len2 = dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(dot(p - c.a, ab) / len2, 0.0, 1.0) : 0.0;
    const vec d = p - (c.a + t * ab);
    return std::sqrt(dot(d, d)) - c.radius;
}

struct rgb {
    uint8_t r, g, b;
};

class canvas {
public:
    canvas() : pixels_(static_cast<size_t>(layout::width) * layout::height * 4) {}

    void fill(rgb c)
    {
        for (int y = 0; y < layout::height; ++y)
            for (int x = 0; x < layout::width; ++x)
                put(x, y, c, 1.0);
    }
    void fill_rect(int x0, int y0, int w, int h, rgb c)
    {
        for (int y = std::max(0, y0); y < std::min(layout::height, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(layout::width, x0 + w); ++x)
                put(x, y, c, 1.0);
    }
    // The outline of the union of the capsules: a line about 2.5 pixels
    // wide along its edge, smoothed over one pixel.
    void outline(const std::vector<capsule>& parts, rgb c)
    {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const capsule& p : parts) {
            x0 = std::min({x0, p.a.x - p.radius, p.b.x - p.radius});
            x1 = std::max({x1, p.a.x + p.radius, p.b.x + p.radius});
            y0 = std::min({y0, p.a.y - p.radius, p.b.y - p.radius});
            y1 = std::max({y1, p.a.y + p.radius, p.b.y + p.radius});
        }
        const int xa = std::max(0, static_cast<int>(x0) - 3), xb = std::min(layout::width, static_cast<int>(x1) + 4);
        const int ya = std::max(0, static_cast<int>(y0) - 3), yb = std::min(layout::height, static_cast<int>(y1) + 4);
        for (int y = ya; y < yb; ++y)
            for (int x = xa; x < xb; ++x) {
                double d = 1e9;
                for (const capsule& p : parts)
                    d = std::min(d, distance_to(p, {x + 0.5, y + 0.5}));
                const double cover = std::clamp(1.75 - std::abs(d), 0.0, 1.0);
                if (cover > 0)
                    put(x, y, c, cover);
            }
    }
    const uint8_t* data() const { return pixels_.data(); }

private:
    void put(int x, int y, rgb c, double cover)
    {
        uint8_t* p = &pixels_[(static_cast<size_t>(y) * layout::width + x) * 4];
        auto mix = [cover](uint8_t under, uint8_t over) {
            return static_cast<uint8_t>(std::lround(under + (over - under) * cover));
        };
        p[0] = mix(p[0], c.b);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.r);
        p[3] = 255;
    }
    std::vector<uint8_t> pixels_;  // BGRA rows
};

void draw_frame(canvas& pic, int k)
{
    const rgb background{28, 32, 42}, line{236, 236, 228}, ground{110, 116, 128};
    pic.fill(background);
    pic.fill_rect(0, ground_y + 2, layout::width, 2, ground);

    // One crossing of the width per loop; copies a width apart carry the
    // figure over the edge without a seam.
    const double phase = 2 * pi * steps_per_loop * k / layout::frames;
    const double x = static_cast<double>(layout::width) * k / layout::frames;
    const double bob = 3 * std::cos(2 * phase);
    for (double shift : {-1.0, 0.0, 1.0})
        pic.outline(body({x + shift * layout::width, ground_y - 92 + bob}, phase), line);

    pic.fill_rect(layout::box_x, layout::box_y, layout::box_w, layout::box_h, {0, 0, 0});
    const int digits[layout::digits] = {k / 100 % 10, k / 10 % 10, k % 10};
    for (int i = 0; i < layout::digits; ++i)
        for (int s = 0; s < 7; ++s)
            if (layout::segments_of_digit[digits[i]] & (1u << s)) {
                const layout::rect r = layout::segment_rect(i, s);
                pic.fill_rect(r.x, r.y, r.w, r.h, {255, 255, 255});
            }
}

// One band period of the colour drift: four across the picture.
constexpr int band_period = layout::width / 4;

// A fully saturated, bright colour of hue h in [0, 1).
rgb hue_colour(double h)
{
    const double six = 6.0 * (h - std::floor(h));
    const int sector = static_cast<int>(six) % 6;
    const double f = six - std::floor(six);
    const auto level = [](double v) { return static_cast<uint8_t>(std::lround(40.0 + 200.0 * v)); };
    const uint8_t full = level(1.0), none = level(0.0), up = level(f), down = level(1.0 - f);
    switch (sector) {
    case 0: return {full, up, none};
    case 1: return {down, full, none};
    case 2: return {none, full, up};
    case 3: return {none, down, full};
    case 4: return {up, none, full};
    default: return {full, none, down};
    }
}

void draw_colour_drift(canvas& pic, int k)
{
    const double shift = static_cast<double>(band_period) * k / layout::frames;
    for (int x = 0; x < layout::width; ++x) {
        const rgb c = hue_colour((x + 0.5 + shift) / band_period);
        pic.fill_rect(x, 0, 1, layout::height, c);
    }
}

using frame_painter = void (*)(canvas&, int);

int fail(const char* what)
{
    std::fprintf(stderr, "qel_make_clip: %s\n", what);
    return 1;
}

// Sends one picture (or null to drain) and writes every packet that comes out.
bool encode(AVCodecContext* enc, AVFormatContext* out, AVStream* st, const AVFrame* frame)
{
    if (avcodec_send_frame(enc, frame) < 0)
        return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = pkt != nullptr;
    while (ok) {
        const int r = avcodec_receive_packet(enc, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ok = false;
            break;
        }
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        ok = av_interleaved_write_frame(out, pkt) >= 0;
    }
    av_packet_free(&pkt);
    return ok;
}

int write_clip(const std::string& path, frame_painter paint)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return fail("no MPEG-4 part 2 encoder in this FFmpeg");
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0)
        return fail("no AVI muxer");
    AVStream* st = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = sws_getContext(layout::width, layout::height, AV_PIX_FMT_BGRA, layout::width, layout::height,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    int status = 0;
    if (!st || !enc || !frame || !sws) {
        status = fail("out of memory");
    } else {
        enc->width = layout::width;
        enc->height = layout::height;
        enc->time_base = AVRational{1, layout::fps};
        enc->framerate = AVRational{layout::fps, 1};
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->gop_size = layout::fps;
        enc->max_b_frames = 0;
        enc->thread_count = 1;  // the same bytes on every machine
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * 3;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        if (avcodec_open2(enc, codec, nullptr) < 0 || avcodec_parameters_from_context(st->codecpar, enc) < 0 ||
            av_frame_get_buffer(frame, 0) < 0)
            status = fail("cannot set up the encoder");
    }
    if (status == 0) {
        st->time_base = enc->time_base;
        if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
            status = fail("cannot write the file");
    }
    canvas pic;
    for (int k = 0; status == 0 && k < layout::frames; ++k) {
        paint(pic, k);
        const uint8_t* src[4] = {pic.data(), nullptr, nullptr, nullptr};
        const int src_stride[4] = {layout::width * 4, 0, 0, 0};
        if (av_frame_make_writable(frame) < 0) {
            status = fail("out of memory");
            break;
        }
        sws_scale(sws, src, src_stride, 0, layout::height, frame->data, frame->linesize);
        frame->pts = k;
        if (!encode(enc, out, st, frame))
            status = fail("encoding failed");
    }
    if (status == 0 && (!encode(enc, out, st, nullptr) || av_write_trailer(out) < 0))
        status = fail("cannot finish the file");
    if (out && out->pb)
        avio_closep(&out->pb);
    sws_freeContext(sws);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(out);
    return status;
}
}  // namespace

int main(int argc, char** argv)
{
    frame_painter paint = draw_frame;
    if (argc == 3 && std::string(argv[1]) == "colourdrift")
        paint = draw_colour_drift;
    else if (argc != 2)
        return fail("usage: qel_make_clip [colourdrift] <output.avi>");
    // Written beside the target and renamed, so that a failed run leaves no
    // half a clip that the next build would take as done.
    const std::string target = argv[argc - 1];
    const std::string partial = target + ".partial.avi";
    const int status = write_clip(partial, paint);
    if (status != 0) {
        std::remove(partial.c_str());
        return status;
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0)
        return fail("cannot rename the finished clip");
    return 0;
}
