// A parsed SWF movie: its header and, per frame, what our kit can show of it
// (the background colour). Made by qel_swf::create_movie, shared between its
// instances (std::shared_ptr).
//
// The tag stream is read to its End tag or to the end of the data; a tag that
// runs past the data ends the parse there (the frames read so far stay, the
// rest repeat the last colour). Tags the kit does not draw are counted by
// kind, so the media can say what is missing from the picture.
//
// Threads: immutable once made; any thread may read it.
#pragma once
#include "platform/qel_swf_kit.h"
#include "platform/qel_swf_render_handler.h"

#include <memory>
#include <string>
#include <vector>

class qel_swf_movie;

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
    // body: the movie's bytes after the 8-byte file header, inflated.
    qel_swf_movie_definition(const qel_swf_movie_info& info, const std::vector<uint8_t>& body);

    const qel_swf_movie_info& info() const { return info_; }
    int frame_count() const { return info_.frame_count; }
    // The background of frame f (clamped to the frames there are).
    qel_swf_rgb background(int frame) const;
    const qel_swf_undrawn& undrawn() const { return undrawn_; }
    // ShowFrame tags found, which may differ from the header's count.
    int frames_in_tags() const { return frames_in_tags_; }
    // False when the tag stream ran past the data (the parse stopped there).
    bool complete() const { return complete_; }

    // A new playing instance at frame 0 (the definition must be held by a
    // shared_ptr, as create_movie makes it).
    std::shared_ptr<qel_swf_movie> create_instance() const;

private:
    void parse_tags(const std::vector<uint8_t>& body, size_t offset);

    qel_swf_movie_info info_;
    std::vector<qel_swf_rgb> backgrounds_;  // one per frame in the tags
    qel_swf_undrawn undrawn_;
    int frames_in_tags_ = 0;
    bool complete_ = true;
};
