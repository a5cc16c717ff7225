// A parsed SWF movie: its header and, per frame, what our kit can show of it
// (the background colour). Made by qel_swf::create_movie, shared between its
// instances (std::shared_ptr).
//
// The tag stream is read to its End tag or to the end of the data; a tag that
// runs past the data ends the parse there (the frames read so far stay, the
// rest repeat the last colour). Tags the kit does not draw are counted by
// kind, so the media can say what is missing from the picture. A movie of
// more ShowFrame tags than the format's frame count can hold is refused
// (problem() says so); the colours are kept only where they change, so a
// small file of millions of frames costs no memory per frame.
//
// Threads: immutable once made; any thread may read it.
#pragma once
#include "platform/qel_swf_kit.h"
#include "platform/qel_swf_render_handler.h"

#include <memory>
#include <string>
#include <vector>

class qel_swf_movie;

// A movie's body (the bytes after the 8-byte file header, inflated) as the
// tag parser reads it, front to back, so that a compressed movie is never
// inflated whole.
class qel_swf_body_reader {
public:
    virtual ~qel_swf_body_reader() = default;
    // Copies the next n bytes into out, or passes over them when out is
    // null; fewer only at the end of the data. Returns how many.
    virtual size_t read(uint8_t* out, size_t n) = 0;
};

// Counts of the tags that are parsed past and not drawn or run.
struct qel_swf_undrawn {
    int shapes = 0;    // shapes and morph shapes
    int bitmaps = 0;   // bitmaps and JPEG data
    int text = 0;      // fonts and text fields
    int sprites = 0;
    int buttons = 0;
    int actions = 0;   // ActionScript blocks (DoAction, DoInitAction, DoABC)
    int sounds = 0;
    int video = 0;
    int placements = 0;  // PlaceObject / RemoveObject
    int other = 0;
    bool any() const;
    // "3 shapes, 1 ActionScript block", empty when nothing was skipped.
    std::string describe() const;
};

class qel_swf_movie_definition : public std::enable_shared_from_this<qel_swf_movie_definition> {
public:
    // body: read from its start (the header is passed over again).
    qel_swf_movie_definition(const qel_swf_movie_info& info, qel_swf_body_reader& body);

    const qel_swf_movie_info& info() const { return info_; }
    int frame_count() const { return info_.frame_count; }
    // The background of frame f (clamped to the frames there are).
    qel_swf_rgb background(int frame) const;
    const qel_swf_undrawn& undrawn() const { return undrawn_; }
    // ShowFrame tags found, which may differ from the header's count.
    int frames_in_tags() const { return frames_in_tags_; }
    // False when the tag stream ran past the data (the parse stopped there).
    bool complete() const { return complete_; }
    // Why the movie cannot be played (empty when it can).
    const std::string& problem() const { return problem_; }

    // A new playing instance at frame 0 (the definition must be held by a
    // shared_ptr, as create_movie makes it).
    std::shared_ptr<qel_swf_movie> create_instance() const;

private:
    void parse_tags(qel_swf_body_reader& body);
    void add_frame(const qel_swf_rgb& colour);

    struct colour_change {
        int first_frame;
        qel_swf_rgb colour;
    };
    qel_swf_movie_info info_;
    // The background from each first_frame on, ascending; frames_stored_
    // frames in all (the tags' frames, and one more for a colour set after
    // the last of them).
    std::vector<colour_change> changes_;
    int frames_stored_ = 0;
    std::string problem_;
    qel_swf_undrawn undrawn_;
    int frames_in_tags_ = 0;
    bool complete_ = true;
};
