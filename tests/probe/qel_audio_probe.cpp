// Starts the audio manager the way the program does, in a process of its own,
// so that the tests can read what it leaves on stderr and can give it a sound
// configuration through HOME (ALSA reads ~/.asoundrc once per process).
//
//   qel_audio_probe <hold ms> [reopen | movie <path>]
//
// Prints on stdout, one per line: "log: <line>" for every log line, then
// "stream: 0|1", "channels: N", "rate: R", "outputs: a|b|...",
// "inputs: a|b|...", "clock: <ms at start> <ms after hold>" and
// "waited: <steady-clock ms of the hold>", and after the manager is gone
// "stored rate: R" (what it stored in the settings). With "reopen", after
// the hold: "bad output: E", "bad input: E" (open_stream's codes for
// positions that name no device), "output only: E", "rate: R", "channels: N",
// "input latency: S", "restart: E", "clock after reopen: <ms>" and "rates: a|b|..." (the
// output device's supported rates). With "movie", before the hold the
// movie's first second of sound goes through an audio emitter to output
// channels 0 and 1, and after it: "movie sound: 0|1" (decoded and the
// emitter set up), "movie written: B" (bytes written for channel 0) and
// "movie left: B" (bytes of it the stream has not played yet) and
// "movie ring: B" (the size of channel 0's ring). stderr is
// left to the libraries.
#include "core/qel_configstore.h"
#include "media/qel_audioemitter.h"
#include "media/qel_audiomanager.h"
#include "platform/qel_moviedecoder.h"

#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class stdout_log : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        std::printf("log: %s\n", msg.utf8_string().c_str());
    }
};

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : "|") + item;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool reopen = argc == 3 && std::string(argv[2]) == "reopen";
    const bool movie = argc == 4 && std::string(argv[2]) == "movie";
    if (argc != 2 && !reopen && !movie) {
        std::fprintf(stderr, "usage: qel_audio_probe <hold ms> [reopen | movie <path>]\n");
        return 2;
    }
    const int hold_ms = std::atoi(argv[1]);
    wxInitializer wx;
    wxLog::SetActiveTarget(new stdout_log);
    wxLog::SetRepetitionCounting(false);
    qel_configref config;
    {
        qel_ref<qel_audiomanager> audio;
        wxLog::FlushActive();
        std::printf("stream: %d\n", audio->has_stream() ? 1 : 0);
        std::printf("channels: %d\n", audio->get_channel_count());
        std::printf("rate: %g\n", audio->get_samplerate());
        std::printf("outputs: %s\n", joined(audio->get_device_names(false)).c_str());
        std::printf("inputs: %s\n", joined(audio->get_device_names(true)).c_str());
        std::unique_ptr<qel_audioemitter> emitter;
        if (movie) {
            qel_moviedecoder decoder(argv[3]);
            emitter = std::make_unique<qel_audioemitter>();
            bool sound = decoder.open() == qel_moviedecoder::ok && decoder.has_audio() &&
                         emitter->init(decoder.audio_sample_rate(), decoder.audio_channels());
            while (sound && decoder.audio_time_s() < 1.0 && decoder.next_audio_frame() == qel_moviedecoder::ok)
                emitter->push(decoder.audio_buffer(),
                              static_cast<size_t>(decoder.audio_buffer_bytes() / 2 / decoder.audio_channels()), 0, 1.0);
            std::printf("movie sound: %d\n", sound ? 1 : 0);
        }
        const double t0 = audio->get_time_ms();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        const double t1 = audio->get_time_ms();
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("clock: %.3f %.3f\n", t0, t1);
        std::printf("waited: %.3f\n", waited);
        if (emitter) {
            const auto state = audio->inspect(0, emitter->id());
            std::printf("movie written: %zu\n", state ? state->bytes_written + state->queued_bytes : 0);
            std::printf("movie left: %zu\n", state ? state->readable_bytes + state->queued_bytes : 0);
            std::printf("movie ring: %zu\n", state ? state->ring_bytes : 0);
        }
        if (reopen) {
            const int outputs = static_cast<int>(audio->get_device_names(false).size());
            std::printf("bad output: %d\n", audio->open_stream(false, outputs, -1, 44100, 0.1));
            std::printf("bad input: %d\n", audio->open_stream(false, 0, 5, 44100, 0.1));
            std::printf("output only: %d\n", audio->open_stream(false, 0, -1, 48000, 0.05));
            std::printf("rate: %g\n", audio->get_samplerate());
            std::printf("channels: %d\n", audio->get_channel_count());
            std::printf("input latency: %g\n", audio->get_latency(true));
            std::printf("restart: %d\n", audio->open_stream(true, -5, -5, 0, 0));
            std::printf("clock after reopen: %.3f\n", audio->get_time_ms());
            std::printf("rates: %s\n", joined(audio->get_supported_samplerates(false, 0)).c_str());
        }
    }
    std::printf("stored rate: %d\n", config->get_int("/audiomanager/out/", "samplerate", -1));
    wxLog::FlushActive();
    std::fflush(stdout);
    return 0;
}
