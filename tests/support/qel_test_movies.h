// Test movies, made with the ffmpeg tool when a test first asks for them,
// and FFmpeg's own reading of them as the reference.
//
// Frame k of every movie is a flat picture that encodes k:
//   YUV movies   luma 8 x (k mod 32), neutral chroma;
//   BGRA movies  R = 8 x (k mod 32), G = 255 - R, B = 64, A = 255.
// Each movie is made once into a folder below the system's temporary folder
// (named by the command that makes it, written under a temporary name and
// renamed), so the many test processes of one run share it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The movies by name:
//   "h264.mp4"        64 x 48, 25 fps, 100 frames, H.264 yuv420p (B-frames, one key frame)
//   "mpeg4.avi"       64 x 48, 25 fps, 100 frames, MPEG-4 part 2 yuv420p
//   "ffv1.mkv"        64 x 48, 25 fps, 100 frames, FFV1 bgra
//   "odd.mkv"         63 x 47, 25 fps, 100 frames, FFV1 yuv420p (odd chroma planes), grey 8 x (k mod 32)
//   "split.mkv"       640 x 480, 25 fps, 100 frames, FFV1 bgra, every frame the left half
//                     red (255, 0, 0), the right half blue (0, 0, 255): not a ramp
//   "split_v.mkv"     as "split.mkv" with the upper half red and the lower half blue
//   "flat.mkv"        as "split.mkv", every pixel (200, 100, 50)
//   "tone.mp4"        "h264.mp4" with a 1000 Hz tone, AAC stereo 48000 Hz
//   "tone_pcm.avi"    "mpeg4.avi" with a 440 Hz tone, 16-bit PCM mono 44100 Hz
//   "short_audio.mkv" "h264.mp4" with 1 s of a 1000 Hz tone, AAC stereo 48000 Hz
//   "counter_h264.mp4"  64 x 48, 25 fps, 250 frames, H.264 yuv420p (one key frame):
//                     picture k flat red k (green, blue 0), so one pixel tells
//                     the picture, to within 3 after the lossy round trip
//   "counter_mjpeg.avi" the same pictures in MJPEG yuvj420p, every picture a key frame
//   "counter_gap.mkv"   its first 100 pictures in FFV1 bgra (exact), but for picture 50:
//                     the time stamps go from 49 to 51
// Fails the current test and returns an empty path when making fails.
std::filesystem::path qel_test_movie(const std::string& name);

// Runs a shell command and returns what it printed on stdout; fails the
// current test when it exits with a non-zero status.
std::string qel_run_capture(const std::string& command);

// Frame k of the movie as FFmpeg converts it to pix_fmt ("bgra", "yuv420p"),
// empty past the end. FFmpeg's answers about the movies of qel_test_movie
// are kept beside them, so each is asked once.
std::vector<uint8_t> qel_ffmpeg_frame(const std::filesystem::path& movie, int k, const std::string& pix_fmt);

// ffprobe's view of the first video stream, counting its frames:
// "width", "height", "r_frame_rate", "nb_read_frames".
std::map<std::string, std::string> qel_ffprobe_video(const std::filesystem::path& movie);

// The movie's audio as FFmpeg decodes it, interleaved signed 16 bits.
std::vector<int16_t> qel_ffmpeg_audio_s16(const std::filesystem::path& movie);

// The value a flat test picture of frame k carries (8 x (k mod 32)).
inline int qel_test_movie_level(int k) { return 8 * (k % 32); }

// The picture a counter movie's texture shows (its red), read from
// qel_read_movie_texture's bytes: planar 4:2:0 or BGRA of w x h. -1 for
// anything else (the null texture before the first picture).
int qel_counter_picture(const std::vector<uint8_t>& bytes, int w, int h);
// How far the red of a counter picture may lie from its number.
constexpr int qel_counter_tolerance = 3;
