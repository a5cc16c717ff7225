/*
 * Reads a movie's tag stream once, front to back, and keeps the background colour per frame plus
 * counts of what is not drawn. The constructor passes over the header and runs parse_tags, which
 * holds the current colour and calls add_frame at each ShowFrame. add_frame stores a colour where
 * it differs from the one before, and background later finds it by binary search. A failure is
 * left in problem_ or complete_ rather than thrown, so both are worth checking after construction.
 */
#include "platform/qel_swf_movie_definition.h"

#include "platform/qel_swf_movie.h"

#include <algorithm>
#include <iterator>

namespace {

enum tag_code : int {
    tag_end = 0,
    tag_show_frame = 1,
    tag_set_background_colour = 9,
};

// Which count a tag the kit does not draw belongs to; null for the tags that
// carry nothing to draw (labels, metadata, protection, ...).
int qel_swf_undrawn::*undrawn_count(int code)
{
    // The caller handles End, ShowFrame and the background colour before it asks here; those codes
    // would otherwise fall to the default and count as other.
    switch (code) {
    case 2: case 22: case 32: case 83: case 46: case 84:
        return &qel_swf_undrawn::shapes;
    case 6: case 8: case 20: case 21: case 35: case 36: case 90:
        return &qel_swf_undrawn::bitmaps;
    case 10: case 11: case 13: case 33: case 37: case 48: case 62: case 73: case 75: case 88: case 91:
        return &qel_swf_undrawn::text;
    case 39:
        return &qel_swf_undrawn::sprites;
    case 7: case 17: case 23: case 34:
        return &qel_swf_undrawn::buttons;
    case 12: case 59: case 72: case 82: case 76:
        return &qel_swf_undrawn::actions;
    case 14: case 15: case 18: case 19: case 45:
        return &qel_swf_undrawn::sounds;
    case 60: case 61:
        return &qel_swf_undrawn::video;
    case 4: case 5: case 26: case 28: case 70:
        return &qel_swf_undrawn::placements;
    // Listed by code so that they stay out of the "other" count; the caller skips a null result.
    case 24: case 41: case 43: case 56: case 58: case 63: case 64: case 65: case 69: case 77: case 78: case 86:
        return nullptr;
    default:
        return &qel_swf_undrawn::other;
    }
}

void add_count(std::string& text, int n, const char* one, const char* many)
{
    if (n == 0)
        return;
    // The comma depends on the text so far, not on the kind, so kinds with a count of zero leave
    // no stray separator.
    if (!text.empty())
        text += ", ";
    text += std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool qel_swf_undrawn::any() const
{
    // Asks the text itself, so the two agree for every kind that describe lists.
    return !describe().empty();
}

std::string qel_swf_undrawn::describe() const
{
    std::string out;
    add_count(out, shapes, "shape", "shapes");
    add_count(out, bitmaps, "bitmap", "bitmaps");
    add_count(out, text, "font or text field", "fonts and text fields");
    add_count(out, sprites, "sprite", "sprites");
    add_count(out, buttons, "button", "buttons");
    add_count(out, actions, "ActionScript block", "ActionScript blocks");
    add_count(out, sounds, "sound", "sounds");
    add_count(out, video, "video stream", "video streams");
    add_count(out, placements, "placement", "placements");
    add_count(out, other, "other tag", "other tags");
    return out;
}

qel_swf_movie_definition::qel_swf_movie_definition(const qel_swf_movie_info& info, qel_swf_body_reader& body)
    : info_(info)
{
    // A null target passes over the bytes. Coming up short means the tags cannot be reached, and
    // the definition then stays without frames.
    if (body.read(nullptr, info.tags_offset) < info.tags_offset)
        problem_ = "the header cannot be read again from the whole file";
    else
        parse_tags(body);
    // Frames the header counts beyond the tags repeat the last colour.
}

void qel_swf_movie_definition::parse_tags(qel_swf_body_reader& body)
{
    qel_swf_rgb colour;
    int tag_index = 0;
    for (;;) {
        uint8_t head[2];
        const size_t got = body.read(head, 2);
        if (got == 0)
            break;  // the data ends between tags
        if (got < 2) {
            complete_ = false;
            break;
        }
        // Low byte first: the upper ten bits are the code, the lower six the length. Bytes 0x43
        // 0x02 make 0x0243, which is code 9 with 3 bytes.
        const unsigned code_and_length = head[0] | head[1] << 8;
        const int code = static_cast<int>(code_and_length >> 6);
        size_t length = code_and_length & 0x3F;
        // A length field of all ones announces a 32-bit length in the next four bytes.
        if (length == 0x3F) {
            uint8_t l[4];
            if (body.read(l, 4) < 4) {
                complete_ = false;
                break;
            }
            // Each byte is widened first, because shifting a high byte left by 24 as an int could
            // run into the sign bit.
            length = size_t(l[0]) | size_t(l[1]) << 8 | size_t(l[2]) << 16 | size_t(l[3]) << 24;
        }
        // A movie may hold millions of tags: the text is made only for a
        // listener, and only for the first few.
        if (tag_index < qel_swf::max_logged_tags && qel_swf::log_wanted(false))
            qel_swf::log(false, "tag " + std::to_string(tag_index) + ": code " + std::to_string(code) + ", " +
                                    std::to_string(length) + " bytes");
        else if (tag_index == qel_swf::max_logged_tags && qel_swf::log_wanted(false))
            qel_swf::log(false, "further tags are not logged");
        // Only a colour's first three bytes are kept; the rest is passed over.
        uint8_t data[3] = {};
        // Zero for other tags, so their whole body goes through the second, discarding read below.
        const size_t kept = code == tag_set_background_colour ? std::min<size_t>(length, 3) : 0;
        // Both reads together consume exactly length bytes, which puts the next round at a tag
        // header. This happens before the code is looked at, so unknown tags need no special care.
        if (body.read(data, kept) < kept || body.read(nullptr, length - kept) < length - kept) {
            qel_swf::log(true, "tag " + std::to_string(tag_index) + " (code " + std::to_string(code) +
                                   ") runs past the end of the movie; the rest is not read");
            complete_ = false;
            break;
        }
        ++tag_index;

        if (code == tag_end)
            break;
        if (code == tag_show_frame) {
            // Tested before adding, so exactly max_frames frames are accepted and the next one is
            // refused. The return also skips the trailing frame after the loop.
            if (frames_in_tags_ == qel_swf::max_frames) {
                problem_ = "it has more than " + std::to_string(qel_swf::max_frames) + " frames";
                return;
            }
            add_frame(colour);
            ++frames_in_tags_;
        } else if (code == tag_set_background_colour) {
            // A shorter body leaves the previous colour in force.
            if (length >= 3)
                colour = qel_swf_rgb{data[0], data[1], data[2]};
        } else if (int qel_swf_undrawn::*count = undrawn_count(code)) {
            ++(undrawn_.*count);
        }
    }
    // A colour set after the last ShowFrame still counts for that frame's
    // successors (and for a movie without ShowFrame tags).
    if (frames_stored_ == 0 || frames_in_tags_ < info_.frame_count)
        add_frame(colour);
}

void qel_swf_movie_definition::add_frame(const qel_swf_rgb& colour)
{
    // For the first frame last refers to colour itself, which avoids back() on an empty vector.
    const qel_swf_rgb& last = changes_.empty() ? colour : changes_.back().colour;
    // White, white, red is stored as white from frame 0 and red from frame 2, with frames_stored_
    // at 3.
    if (changes_.empty() || last.r != colour.r || last.g != colour.g || last.b != colour.b)
        changes_.push_back({frames_stored_, colour});
    ++frames_stored_;
}

qel_swf_rgb qel_swf_movie_definition::background(int frame) const
{
    // With nothing stored, as after a failed header read, the default white is returned.
    if (changes_.empty())
        return qel_swf_rgb{};
    // A stored change implies at least one stored frame, so the upper bound is not negative. Later
    // frames get the last colour.
    const int f = std::clamp(frame, 0, frames_stored_ - 1);
    // The last change at or before f.
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), f,
                                        [](int value, const colour_change& c) { return value < c.first_frame; });
    // The first change starts at frame 0 and f is at least 0, so there is an entry to step back
    // to. With changes at 0 and 2, frame 1 finds the one at 2 and steps back to 0.
    return std::prev(after)->colour;
}

std::shared_ptr<qel_swf_movie> qel_swf_movie_definition::create_instance() const
{
    // The instance shares ownership, so the definition lives at least as long as its players.
    return std::make_shared<qel_swf_movie>(shared_from_this());
}
