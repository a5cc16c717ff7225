// Flash files through our SWF kit as the Flash media opens them: the header
// alone, then the whole movie with the parse log on. A movie either opens
// or is refused, within the format's frame count, and plays: its frames and
// backgrounds answer for any frame number.
#include "platform/qel_swf_kit.h"
#include "platform/qel_swf_movie.h"
#include "platform/qel_swf_movie_definition.h"

#include "fuzz_scratch.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace {
// Counts each message the kit hands to the log handler; the fuzz function sets it back to zero
// before the full parse, so lines from reading the header do not count there.
int log_lines = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "swf kit: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = qel_fuzz::write_input("movie.swf", data, size);
    qel_swf::register_file_opener([](const char* p) { return std::fopen(p, "rb"); });
    qel_swf::register_log_handler([](bool, const char* message) {
        check(message != nullptr, "a null log line");
        ++log_lines;
    });

    // Both routes must agree on refused input too, so this comparison comes before the test for
    // version 0, which marks a refusal.
    const qel_swf_movie_info from_bytes = qel_swf::parse_header(std::vector<uint8_t>(data, data + size));
    const qel_swf_movie_info info = qel_swf::get_movie_info(path);
    check(info.version == from_bytes.version && info.frame_count == from_bytes.frame_count,
          "the header reads differently from the file and from its first bytes");
    if (info.version == 0) {
        check(!info.problem.empty(), "a refused header without a reason");
        return 0;
    }
    check(info.width > 0 && info.height > 0, "an empty frame accepted");
    check(info.frame_count >= 0 && info.frame_count <= qel_swf::max_frames, "frame count outside 16 bits");

    log_lines = 0;
    qel_swf::set_verbose_parse(true);
    const auto definition = qel_swf::create_movie(path);
    qel_swf::set_verbose_parse(false);
    // The bound is a constant, so a movie with thousands of tags may log no more lines than a
    // short one.
    check(log_lines <= qel_swf::max_logged_tags + 8, "the parse log grows with the movie");
    // A good header does not promise a good body: no definition here is a valid refusal.
    if (!definition)
        return 0;
    check(definition->frames_in_tags() >= 0 && definition->frames_in_tags() <= qel_swf::max_frames,
          "more frames than the format holds");
    // Values on both sides of each limit: with 10 frames in the tags, 9 and 10 are asked for. The
    // header's own count is tried as well, since it may differ.
    for (int f : {INT_MIN, -1, 0, 1, definition->frames_in_tags() - 1, definition->frames_in_tags(),
                  info.frame_count, INT_MAX})
        (void)definition->background(f);
    (void)definition->undrawn().describe();

    auto movie = definition->create_instance();
    check(movie != nullptr, "no instance of a parsed movie");
    const int frames = definition->frame_count();
    // One instance takes all the steps in turn, so the negative one starts wherever the huge one
    // left the timeline.
    for (double step : {0.04, 1e9, -1.0, 0.0}) {
        movie->advance(step);
        const int at = movie->current_frame();
        // With no frames, no index could be below the count, so only the lower bound is checked
        // then.
        check(at >= 0 && (frames <= 0 || at < frames), "the timeline left the movie");
    }
    // Nothing is compared from here on; these calls only have to return without crashing.
    for (int to : {INT_MIN, 0, INT_MAX})
        movie->goto_frame(to);
    movie->notify_mouse_state(INT_MIN, INT_MAX, 1);
    return 0;
}
