// Our SWF player kit: reads SWF files (plain "FWS" and zlib-compressed "CWS"),
// makes movie definitions from them and plays their frame timelines.
//
// What it draws: each frame clears the viewport to the movie's background
// colour (the SetBackgroundColor tag) and nothing else. Vector shapes, text,
// bitmaps, sprites, sounds and video are parsed past, not drawn, and no
// ActionScript runs: a definition counts what it skipped so callers can say
// so. LZMA-compressed "ZWS" files are not read.
//
// SWF files are untrusted: every length is checked against the data, a
// compressed body is inflated piece by piece as its tags are read and only
// up to the length its header declares (at most max_body_bytes), a movie of
// more than max_frames frames is refused, and files are opened only through
// the registered file opener, only from the movie's own folder.
//
// Threads: the registrations are set by the media manager on the main thread
// before any movie is made and cleared at its end. Reading movie information
// is thread-safe; one movie definition and its instances are used by one
// thread at a time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class qel_swf_movie_definition;
class qel_swf_render_handler;

// The SWF header. version 0 means the file could not be read as SWF;
// `problem` then says why.
struct qel_swf_movie_info {
    int version = 0;
    int width = 0;              // pixels: the frame RECT in twips / 20
    int height = 0;
    float frames_per_second = 0.0f;  // the header's 8.8 fixed-point rate
    int frame_count = 0;
    bool compressed = false;    // "CWS"
    uint32_t file_bytes = 0;    // the whole file's length as the header declares it, inflated
    size_t tags_offset = 0;     // where the tags start, counted from byte 8 (inflated)
    std::string problem;
};

// Opens a file for reading; null when it cannot be opened. The media manager
// registers one that opens regular files with the mode "rb".
using qel_swf_file_opener = std::FILE* (*)(const char* path);
// Receives the kit's messages; error is true for damage, false for the
// parse log.
using qel_swf_log_handler = void (*)(bool error, const char* message);

namespace qel_swf {

// Compressed bodies beyond this many bytes are refused.
constexpr uint32_t max_body_bytes = 256u * 1024u * 1024u;
// The header counts frames in 16 bits: a movie with more ShowFrame tags is
// refused.
constexpr int max_frames = 65535;
// The parse log names at most this many tags of one movie.
constexpr int max_logged_tags = 1000;

void register_file_opener(qel_swf_file_opener opener);
void register_log_handler(qel_swf_log_handler handler);
// Non-owning; the caller deletes the handler after installing null.
void set_render_handler(qel_swf_render_handler* handler);
qel_swf_render_handler* get_render_handler();
// Sends one log line per tag while a movie definition is made.
void set_verbose_parse(bool on);
// Forgets every registration (the handler is not deleted).
void clear_shared_state();

// Reads only the header: the whole file is not inflated.
qel_swf_movie_info get_movie_info(const std::string& path);
// Reads and parses the whole movie; null when it cannot be read as SWF (the
// reason goes to the log handler).
std::shared_ptr<qel_swf_movie_definition> create_movie(const std::string& path);

// Opens `name` for the movie at movie_path through the registered opener,
// only when it names a file in the movie's own folder (no other folder, no
// ".." and no link out of it). Null otherwise, or without an opener.
std::FILE* open_beside_movie(const std::string& movie_path, const std::string& name);

// Parses a header from the first bytes of a file as they are on disk (for
// "CWS" the compressed stream follows byte 8). Shared by get_movie_info and
// create_movie; exposed for tests and fuzzing.
qel_swf_movie_info parse_header(const std::vector<uint8_t>& file_start);

// Sends a line to the log handler, if any.
void log(bool error, const std::string& message);
// Whether log(error, ...) would reach a handler: a caller builds the text
// of a parse-log line only when it would.
bool log_wanted(bool error);

}  // namespace qel_swf
