/*
 * Makes small movies with the ffmpeg program and decodes them with it again, as the reference that
 * other decoders are compared against. A movie is made from its recipe on first request and kept
 * in a per-user cache folder, with the decoded output stored beside it, so later calls and later
 * processes only read files. Both are written under a process-specific name and then renamed into
 * place. Failures are recorded as test failures and the functions still return, mostly with an
 * empty value, so callers must check what they get.
 */
#include "support/qel_test_movies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unistd.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace fs = std::filesystem;

namespace {
// Picture N has luma N * 8 modulo 256: picture 5 is 40, and picture 32 is back at 0, so a value
// names a picture only within a run of 32. The backslash keeps the filter parser from ending the
// expression at the comma.
const std::string yuv_ramp =
    "\"color=c=black:s=64x48:r=25:d=4,format=yuv420p,geq=lum='mod(N*8\\,256)':cb=128:cr=128\"";
// Red rises while green falls and blue stays at 64, so swapped channels show: picture 5 has red
// 40, green 215.
const std::string bgra_ramp =
    "\"color=c=black:s=64x48:r=25:d=4,format=bgra,geq=r='mod(N*8\\,256)':g='255-mod(N*8\\,256)':b=64:a=255\"";
// Odd in both directions, so the halved chroma planes have to round up: 63 x 47 luma goes with 32
// x 24 chroma.
const std::string odd_ramp =
    "\"color=c=black:s=63x47:r=25:d=4,format=rgb24,geq=r='mod(N*8\\,256)':g='mod(N*8\\,256)':b='mod(N*8\\,256)'\"";

// Counter movies: 250 flat pictures, picture k red k, green and blue 0.
const std::string counter =
    "\"color=c=black:s=64x48:r=25:d=10,format=rgb24,geq=r='N':g=0:b=0\"";

// Left half pure red, right half pure blue: each colour is made as BGRA
// before the halves meet, so FFV1 keeps exactly 255 (converted after the
// stack, the colours come out as 253 and 254).
const std::string red_blue_halves =
    "\"color=c=red:s=320x480:r=25:d=4,format=bgra[a];color=c=blue:s=320x480:r=25:d=4,format=bgra[b];"
    "[a][b]hstack\"";
const std::string red_above_blue =
    "\"color=c=red:s=640x240:r=25:d=4,format=bgra[a];color=c=blue:s=640x240:r=25:d=4,format=bgra[b];"
    "[a][b]vstack\"";
// One flat colour with no channel at either end of the range, where a
// rounding on the way to the screen would show.
const std::string flat_200_100_50 = "\"color=c=0xC86432:s=640x480:r=25:d=4,format=bgra\"";

std::string tone(int hz, int rate, double seconds)
{
    std::ostringstream s;
    s << "-f lavfi -i \"sine=frequency=" << hz << ":sample_rate=" << rate << ":duration=" << seconds << "\"";
    return s.str();
}

// The ffmpeg arguments (inputs and codecs) of each movie.
const std::map<std::string, std::string>& recipes()
{
    // The options fix what a test can rely on. In counter_h264.mp4, a group of 250 with scene cuts
    // off leaves one key frame for all 250 pictures, so reaching a late one means decoding from
    // the start. In counter_gap.mkv, picture 50 of the first 100 is dropped and passthrough keeps
    // ffmpeg from filling the hole, which leaves 99 pictures with a jump in time. In
    // short_audio.mkv the sound ends after 1 s of a 4 s picture.
    static const std::map<std::string, std::string> table = {
        {"h264.mp4", "-f lavfi -i " + yuv_ramp + " -c:v libx264 -pix_fmt yuv420p"},
        {"mpeg4.avi", "-f lavfi -i " + yuv_ramp + " -c:v mpeg4 -q:v 2 -pix_fmt yuv420p"},
        {"ffv1.mkv", "-f lavfi -i " + bgra_ramp + " -c:v ffv1 -pix_fmt bgra"},
        {"odd.mkv", "-f lavfi -i " + odd_ramp + " -c:v ffv1 -pix_fmt yuv420p"},
        {"split.mkv", "-f lavfi -i " + red_blue_halves + " -c:v ffv1 -pix_fmt bgra"},
        {"split_v.mkv", "-f lavfi -i " + red_above_blue + " -c:v ffv1 -pix_fmt bgra"},
        {"flat.mkv", "-f lavfi -i " + flat_200_100_50 + " -c:v ffv1 -pix_fmt bgra"},
        {"counter_h264.mp4", "-f lavfi -i " + counter + " -c:v libx264 -g 250 -sc_threshold 0 -pix_fmt yuv420p"},
        {"counter_mjpeg.avi", "-f lavfi -i " + counter + " -c:v mjpeg -q:v 1 -pix_fmt yuvj420p"},
        {"counter_gap.mkv", "-f lavfi -i " + counter + " -vf \"trim=end_frame=100,select='not(eq(n\\,50))'\"" +
                                " -fps_mode passthrough -c:v ffv1 -pix_fmt bgra"},
        {"tone.mp4", "-f lavfi -i " + yuv_ramp + " " + tone(1000, 48000, 4) +
                         " -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac"},
        {"tone_pcm.avi", "-f lavfi -i " + yuv_ramp + " " + tone(440, 44100, 4) +
                             " -ac 1 -c:v mpeg4 -q:v 2 -pix_fmt yuv420p -c:a pcm_s16le"},
        {"short_audio.mkv", "-f lavfi -i " + yuv_ramp + " " + tone(1000, 48000, 1) +
                                " -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac"},
    };
    return table;
}

fs::path cache_folder()
{
    return fs::temp_directory_path() / ("qel-test-movies-" + std::to_string(getuid()));
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }
}  // namespace

std::string qel_run_capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    char buf[65536];
    size_t n;
    // Reads by count, not by line, because the output may be raw video with zero bytes in it.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    const int status = pclose(pipe);
    // The output is returned even after a failure, so the caller can quote it in its own message.
    if (status != 0)
        ADD_FAILURE() << "exit status " << status << " from: " << command;
    return out;
}

fs::path qel_test_movie(const std::string& name)
{
    const auto found = recipes().find(name);
    if (found == recipes().end()) {
        ADD_FAILURE() << "no test movie named " << name;
        return {};
    }
    const std::string args = "-nostdin -v error -y " + found->second;
    // The key comes from the full arguments, so an edited recipe gets a new file name and a movie
    // made by the old one is not picked up.
    const std::string key = std::to_string(std::hash<std::string>{}(args));
    const fs::path folder = cache_folder();
    const fs::path movie = folder / (key + "-" + name);
    std::error_code ec;
    if (fs::exists(movie, ec))
        return movie;
    fs::create_directories(folder, ec);
    // Made under a name of this process and renamed, so that processes
    // making the same movie at once never see half a file.
    const fs::path partial = folder / (key + "-" + std::to_string(getpid()) + "-" + name);
    // ffmpeg reports on stderr; joining it to stdout puts its messages into the failure text
    // below.
    const std::string command = "ffmpeg " + args + " " + quoted(partial) + " 2>&1";
    const std::string output = qel_run_capture(command);
    if (!fs::exists(partial, ec)) {
        ADD_FAILURE() << "ffmpeg made no " << name << " (is Debian's ffmpeg installed?): " << output;
        return {};
    }
    // Both names are in one folder, so the rename swaps the file in whole, replacing one that
    // another process finished meanwhile.
    fs::rename(partial, movie, ec);
    if (ec) {
        ADD_FAILURE() << "cannot rename " << partial << ": " << ec.message();
        return {};
    }
    return movie;
}

namespace {
// What a command prints about a movie: for the movies of the cache folder
// kept beside them (named by tag), since starting ffmpeg costs more than
// the tests that compare against it.
std::string cached_output(const fs::path& movie, const std::string& tag, const std::string& command)
{
    // Names in the cache folder carry the recipe's hash, so output kept beside such a movie still
    // fits it. For a movie elsewhere the command runs each time.
    const bool cacheable = movie.parent_path() == cache_folder();
    const fs::path kept = movie.string() + "." + tag;
    std::error_code ec;
    if (cacheable && fs::exists(kept, ec)) {
        std::ifstream in(kept, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    const std::string out = qel_run_capture(command);
    // Output of a failed command must not be kept, or later runs would read it as good. An earlier
    // failure in the same test also prevents keeping, which only costs another run.
    if (cacheable && !::testing::Test::HasFailure()) {
        const fs::path partial = kept.string() + "." + std::to_string(getpid());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is renamed.
        std::ofstream(partial, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
        fs::rename(partial, kept, ec);
    }
    return out;
}
}  // namespace

std::vector<uint8_t> qel_ffmpeg_frame(const fs::path& movie, int k, const std::string& pix_fmt)
{
    const auto probe = qel_ffprobe_video(movie);
    const auto width = probe.find("width"), height = probe.find("height");
    const AVPixelFormat format = av_get_pix_fmt(pix_fmt.c_str());
    if (width == probe.end() || height == probe.end() || format == AV_PIX_FMT_NONE) {
        ADD_FAILURE() << "no size or no format " << pix_fmt << " for " << movie;
        return {};
    }
    // Alignment 1 means rows without padding, as in ffmpeg's raw output. A 64 x 48 picture takes
    // 4608 bytes in yuv420p and 12288 in bgra.
    const int bytes = av_image_get_buffer_size(format, std::stoi(width->second), std::stoi(height->second), 1);
    const std::string all = cached_output(
        movie, pix_fmt + ".raw",
        "ffmpeg -nostdin -v error -i " + quoted(movie) + " -f rawvideo -pix_fmt " + pix_fmt + " -");
    // The dump holds the pictures back to back, so in yuv420p at 64 x 48 picture 2 starts at byte
    // 9216. A negative k or one past the last picture gives an empty result without a test
    // failure.
    const size_t from = static_cast<size_t>(k) * static_cast<size_t>(bytes);
    if (bytes <= 0 || k < 0 || from + static_cast<size_t>(bytes) > all.size())
        return {};
    return {all.begin() + static_cast<ptrdiff_t>(from), all.begin() + static_cast<ptrdiff_t>(from + bytes)};
}

std::map<std::string, std::string> qel_ffprobe_video(const fs::path& movie)
{
    // Counting frames makes ffprobe decode the stream, so nb_read_frames is what was really
    // decoded and not the container's claim.
    const std::string out = cached_output(
        movie, "probe",
        "ffprobe -v error -select_streams v:0 -count_frames "
        "-show_entries stream=width,height,r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 " +
            quoted(movie));
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines look like "width=64" and are split at the first equals sign; others are skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::vector<int16_t> qel_ffmpeg_audio_s16(const fs::path& movie)
{
    // No rate or channel count is given, so the samples keep the movie's own, with channels
    // interleaved: 4 s of mono at 44100 Hz is about 176400 values.
    const std::string out = cached_output(
        movie, "s16.raw", "ffmpeg -nostdin -v error -i " + quoted(movie) + " -vn -f s16le -acodec pcm_s16le -");
    std::vector<int16_t> samples(out.size() / 2);
    // The bytes are little-endian and copied unchanged, so this relies on a little-endian host. An
    // odd last byte is dropped.
    std::memcpy(samples.data(), out.data(), samples.size() * 2);
    return samples;
}

int qel_counter_picture(const std::vector<uint8_t>& bytes, int w, int h)
{
    // The byte count alone tells the format. At 64 x 48, 4608 bytes are planar and 12288 are BGRA;
    // any other size gives -1.
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t chroma = luma / 4;
    if (bytes.size() == luma + 2 * chroma) {
        // Planar 4:2:0: the red of BT.601 limited range, as the display shows it.
        const double y = bytes[0], v = bytes[luma + chroma];
        // Only the first pixel is read, as the counter pictures are flat. Red 100 is stored as
        // about Y 42 and V 172, and 1.164 * 26 + 1.596 * 44 = 100.5 gives 100 back. Y and V are
        // themselves rounded, so a result can be a step off.
        return static_cast<int>(std::lround(1.164 * (y - 16.0) + 1.596 * (v - 128.0)));
    }
    if (bytes.size() == luma * 4)
        return bytes[2];  // BGRA
    return -1;
}
