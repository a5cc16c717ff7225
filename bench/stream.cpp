// The network stream's cost, against FFmpeg's own: frames of 256 x 256 and
// 1280 x 720 (a moving test picture) are handed over at 25 per second to a
// stream sending to a unicast receiver on 127.0.0.1, for 100 frames; in the
// same run the same frames go through a bare libswscale + libavcodec
// send/receive loop with the same settings (bicubic RGBA to YUV 4:2:0,
// MPEG-2 intra only at 20 Mb/s).
//
// Reported per size:
//   stream_ms, bare_ms   CPU time per picture of the streaming thread (from
//                        its own clock, encode and send) and of the bare loop
//   ratio                stream_ms / bare_ms (goal <= 1.25 at 256 x 256,
//                        <= 1.1 at 1280 x 720)
//   bare_paced_ms, ratio_paced
//                        the same with the bare loop paced at 25 pictures a
//                        second, as the stream is (its caches go cold too)
//   kbytes               the size of one picture
//   handover_share       the main thread's hand-over per frame over the
//                        40 ms period (goal <= 0.01), the frame's copy into
//                        the stream's buffer included; handover_over_copy
//                        without it (the same copy timed beside it): in the
//                        program the grab reads straight into that buffer
//   latency_median, latency_max
//                        from a frame's hand-over to the arrival of the last
//                        RTP packet of its picture, in frame periods (goal
//                        median <= 1, maximum <= 2), from the sixth picture
//                        on
//   build/bench/bench_stream
#include "keystone/qel_stream_encoder.h"
#include "keystone/qel_stream_sender.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using steady = std::chrono::steady_clock;
constexpr int frames = 100;
constexpr double period_ms = 40.0;
// Pictures left out of the latency figures: the stream's start (thread,
// muxer and encoder set-up, first sends) is not its steady delay.
constexpr size_t settle = 5;

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::vector<uint8_t> picture(int w, int h, int n)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x + n * 3);
            p[1] = static_cast<uint8_t>(y * 2 + n);
            p[2] = static_cast<uint8_t>((x ^ y) + n * 5);
            p[3] = 255;
        }
    return rgba;
}

// The bare loop: CPU ms per picture for conversion and encode; paced: one
// picture every 40 ms, as the stream works (caches gone cold between).
double bare_encode_ms(int w, int h, const std::vector<std::vector<uint8_t>>& inputs, bool paced,
                      double* bytes_per_picture = nullptr)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg2video");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->bit_rate = FFMPEGEncoder::default_video_bit_rate;
    c->rc_max_rate = 2 * c->bit_rate;
    c->rc_buffer_size = static_cast<int>(c->bit_rate / 25 * 2);
    c->gop_size = 0;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->width = w;
    c->height = h;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return -1;
    SwsContext* s = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    const double start = thread_cpu_ms();
    auto due = steady::now();
    double bytes = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (paced) {
            std::this_thread::sleep_until(due);
            due += std::chrono::microseconds(40000);
        }
        const uint8_t* planes[4] = {inputs[i].data(), nullptr, nullptr, nullptr};
        const int strides[4] = {4 * w, 0, 0, 0};
        sws_scale(s, planes, strides, 0, h, f->data, f->linesize);
        f->pts = static_cast<int64_t>(i);
        avcodec_send_frame(c, f);
        while (avcodec_receive_packet(c, pkt) == 0) {
            bytes += pkt->size;
            av_packet_unref(pkt);
        }
    }
    const double spent = thread_cpu_ms() - start;
    if (bytes_per_picture)
        *bytes_per_picture = bytes / static_cast<double>(inputs.size());
    av_packet_free(&pkt);
    av_frame_free(&f);
    sws_freeContext(s);
    avcodec_free_context(&c);
    return spent / static_cast<double>(inputs.size());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Stream(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<std::vector<uint8_t>> inputs;
    for (int n = 0; n < frames; ++n)
        inputs.push_back(picture(w, h, n));

    for (auto _ : state) {
        // The receiver: arrival of each picture's last packet (marker).
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        int size = 8 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval t{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        std::atomic<bool> done{false};
        std::vector<steady::time_point> arrivals;
        std::thread receiver([&] {
            std::vector<uint8_t> d(65536);
            while (!done.load()) {
                ssize_t n = recv(fd, d.data(), d.size(), 0);
                if (n >= 12 && (d[1] & 0x80))
                    arrivals.push_back(steady::now());
            }
        });

        std::mutex sent_lock;
        std::vector<steady::time_point> handed;
        std::vector<double> cpu_at;
        qel_stream_sender::callbacks hooks;
        hooks.sent = [&](int64_t, steady::time_point when) {
            std::lock_guard<std::mutex> hold(sent_lock);
            handed.push_back(when);
            cpu_at.push_back(thread_cpu_ms());
        };
        double handover_ms = 0, copy_ms = 0;
        std::vector<uint8_t> elsewhere(inputs[0].size());
        {
            // RTCP one above; the receiver does not listen there.
            qel_stream_sender sender(w, h, qel_stream_target{"127.0.0.1", port, 1, "bench"}, hooks);
            auto due = steady::now();
            for (int n = 0; n < frames; ++n) {
                std::this_thread::sleep_until(due);
                const auto t0 = steady::now();
                sender.hand_over(inputs[n].size(), [&](uint8_t* to) {
                    std::memcpy(to, inputs[n].data(), inputs[n].size());
                });
                const auto t1 = steady::now();
                handover_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
                // The same bytes copied anywhere: what a grab writing into
                // the stream's buffer costs anyway.
                std::memcpy(elsewhere.data(), inputs[n].data(), inputs[n].size());
                benchmark::DoNotOptimize(elsewhere.data());
                copy_ms += std::chrono::duration<double, std::milli>(steady::now() - t1).count();
                due += std::chrono::microseconds(40000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        done.store(true);
        receiver.join();
        close(fd);

        double bytes = 0;
        const double bare = bare_encode_ms(w, h, inputs, false, &bytes);
        const double bare_paced = bare_encode_ms(w, h, inputs, true);
        double stream_ms = -1;
        {
            std::lock_guard<std::mutex> hold(sent_lock);
            // The first picture pays the thread's set-up; from the second on.
            if (cpu_at.size() > 2)
                stream_ms = (cpu_at.back() - cpu_at[1]) / static_cast<double>(cpu_at.size() - 2);
        }
        std::vector<double> latency;
        const size_t matched = std::min(arrivals.size(), handed.size());
        for (size_t i = 1; i < matched; ++i) {
            // A picture that repeats the frame before it (no hand-over came
            // in between, as after the last) adds nothing to the frame's delay.
            if (i < settle || handed[i] == handed[i - 1])
                continue;
            if (handed[i].time_since_epoch().count() != 0)  // not the black pictures before the first frame
                latency.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - handed[i]).count() / period_ms);
        }
        state.counters["stream_ms"] = stream_ms;
        state.counters["bare_ms"] = bare;
        state.counters["ratio"] = bare > 0 ? stream_ms / bare : -1;
        state.counters["bare_paced_ms"] = bare_paced;
        state.counters["ratio_paced"] = bare_paced > 0 ? stream_ms / bare_paced : -1;
        state.counters["kbytes"] = bytes / 1024;
        state.counters["handover_share"] = handover_ms / frames / period_ms;
        state.counters["handover_over_copy"] = (handover_ms - copy_ms) / frames / period_ms;
        state.counters["latency_median"] = median(latency);
        state.counters["latency_max"] = latency.empty() ? -1 : *std::max_element(latency.begin(), latency.end());
        state.counters["pictures"] = static_cast<double>(matched);
    }
}
BENCHMARK(BM_Stream)->Args({256, 256})->Args({1280, 720})->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
