/*
 * Translates between textual control addresses such as "/qel/track/1/layer/2/opacity" and the
 * widgets they stand for. resolve tries a few whole addresses, then splits the text at its slashes
 * and picks a branch by the second part; the helpers for layers, keystones and routes go on
 * reading from the same part_reader, so each starts where its caller stopped. The widgets come
 * from the installed targets object or, for addresses that no branch settles, from the widget
 * registry. address_of goes the other way and builds an address from a widget's parent. Numbers in
 * addresses count from 1, while indices in the code count from 0.
 */
#include "widgets/qel_address_resolver.h"

#include "core/qel_globals.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"
#include "widgets/qel_widget_globals.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {
// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Just the address part is lower-cased, so word has to be passed in lower case or it can never
// match.
bool word_is(const std::string& part, const char* word)
{
    return lower(part) == word;
}

// A null widget gives a null result, so callers can pass a target on without testing it first.
qel_ptr<qel_widget> child_of(const qel_ptr<qel_widget>& w, const std::string& label)
{
    return w ? w->find_child(label) : qel_ptr<qel_widget>();
}

// Stands in while no targets are installed, so that targets() can return a reference in either
// case.
qel_no_address_targets empty_targets;
qel_address_targets* installed_targets = nullptr;
}

// The parts of an address after "/qel/<branch>", read one at a time.
class qel_address_resolver::part_reader {
public:
    // Keeps a reference to the parts, not a copy, so the vector must outlive the reader. resolve
    // holds both as locals and passes the reader down by reference.
    part_reader(const std::vector<std::string>& parts, size_t next) : parts_(parts), next_(next) {}
    bool more() const { return next_ < parts_.size(); }
    // The next part, or empty when none is left.
    std::string next() { return more() ? parts_[next_++] : std::string(); }
    // The min keeps the unsigned subtraction from wrapping if the reader starts beyond the end.
    size_t remaining() const { return parts_.size() - std::min(next_, parts_.size()); }

private:
    const std::vector<std::string>& parts_;
    size_t next_;
};

// The pointer is stored without taking ownership, so the object must stay alive while it is
// installed. Passing null goes back to the empty targets.
void qel_address_resolver::set_targets(qel_address_targets* targets)
{
    installed_targets = targets;
}

qel_address_targets& qel_address_resolver::targets()
{
    return installed_targets ? *installed_targets : empty_targets;
}

// Turns a 1-based number into a 0-based index: "1" gives 0. Words, an empty part, trailing
// characters as in "2x" and values out of range give -1, and so does "0". "active" is not compared
// anywhere here; it becomes -1 simply by not being a number. A negative number comes out lower
// still: "-3" gives -4.
int qel_address_resolver::parse_index(const std::string& part)
{
    if (part.empty())
        return -1;
    const char* begin = part.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long n = std::strtol(begin, &end, 10);
    // The lower bound keeps n - 1 within int.
    if (end == begin || *end != '\0' || errno == ERANGE || n > INT_MAX || n < INT_MIN + 1)
        return -1;
    return static_cast<int>(n - 1);
}

qel_address_resolver::widget_ptr qel_address_resolver::resolve(const std::string& address)
{
    qel_address_targets& t = targets();
    // These whole addresses are compared exactly, case included, before any splitting.
    // "/qel/Render" misses here and goes through the render branch below instead.
    if (address == "/qel/editor")
        return t.editor();
    if (address == "/qel/trackmanager")
        return t.trackmanager();
    if (address == "/qel/layermanager")
        return t.layermanager();
    if (address == "/qel/render")
        return t.render();
    if (address == "/qel/set")
        return t.set();

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= address.size()) {
        const size_t end = address.find('/', start);
        const std::string part = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty parts are dropped, so leading, doubled and trailing slashes make no difference to
        // the branches: "/qel//track/1/" reads as qel, track, 1.
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (parts.size() < 2 || !word_is(parts[0], "qel"))
        return {};
    // The branch name is matched without regard to case, while the remaining parts keep their
    // spelling for the label lookups.
    const std::string branch = lower(parts[1]);
    part_reader rest(parts, 2);

    // Returns here, so an address in this branch does not reach the registry lookup at the end.
    if (branch == "sequencer")
        return {};
    if (branch == "keystone")
        return resolve_keystone(rest);
    if (branch == "render") {
        const std::string label = rest.next();
        if (!rest.more())
            return child_of(t.render(), label);
        // A full effect address has six parts: qel, render, effect, a number, param and a number.
        // "/qel/render/effect/1/param/1" asks for parameter 0.
        if (parts.size() < 6 || !word_is(label, "effect"))
            return {};
        rest.next();  // the effect number: the render output has one final effect
        if (!word_is(rest.next(), "param"))
            return {};
        return t.render_effect_parameter(parse_index(rest.next()));
    }
    if (branch == "playlist")
        return child_of(t.playlist(), rest.next());
    if (branch == "route")
        return resolve_route(rest);
    if (branch == "set") {
        // "/qel/set/<n>/<label>": a control of the set's patch n; the set's
        // own controls are registered under their whole address.
        const int index = parse_index(rest.next());
        // "/qel/set/3/opacity" asks patch 2 for "opacity". "/qel/set/first" has no number and
        // "/qel/set/3" no label, so both fall through to the registry.
        if (index >= 0 && rest.remaining() == 1)
            return child_of(t.patch(index), rest.next());
    }
    if (branch == "preload") {
        const std::string third = rest.next();
        const std::string fourth = rest.next();
        // The number may stand before or after the word: "1/trigger" and "trigger/1" both give
        // place 0 and the word "trigger". If both parts are numbers, the first is the place and
        // the second the label.
        const int a = parse_index(third);
        const int b = parse_index(fourth);
        // Without a number the third part is taken as the label of a control in the editor.
        if (a == -1 && b == -1)
            return child_of(t.editor(), third);
        const int place = a != -1 ? a : b;
        const std::string word = a != -1 ? fourth : third;
        widget_ptr clip = t.preload_clip(place);
        // With a number alone, as in "/qel/preload/1", the clip itself is the result.
        if (!clip || word.empty())
            return clip;
        if (widget_ptr child = clip->find_child(word))
            return child;
        // A control of the place that is no child of its clip (its cross)
        // is registered under its whole address.
        return g_widgetreg ? g_widgetreg->find_by_name(address) : widget_ptr();
    }
    if (branch == "fixture") {
        const int k = parse_index(rest.next());
        if (k < 0)
            return {};
        // Fixtures number the layers straight through, four to a track: "/qel/fixture/6" has k =
        // 5, so track 1 and layer 1, both counted from 0.
        widget_ptr track = t.track(k / 4);
        if (!track)
            return {};
        widget_ptr layer = t.layer(track, k % 4);
        // Resolving a fixture address can therefore change the show: a missing layer is asked for
        // on the spot. A missing track is not, and ends the lookup above.
        if (!layer)
            layer = t.add_layer(k / 4, k % 4);
        if (!layer)
            return {};
        return resolve_in_layer(layer, rest);
    }
    if (branch == "track") {
        // "/qel/track" and "/qel/track/active" both ask for track -1, the second by way of
        // parse_index.
        if (!rest.more())
            return t.track(-1);
        widget_ptr track = t.track(parse_index(rest.next()));
        if (!rest.more() || !track)
            return track;
        const std::string fourth = rest.next();
        // Anything but "layer" after the track number is the label of one of the track's own
        // controls.
        if (!word_is(fourth, "layer"))
            return track->find_child(fourth);
        // A bare ".../layer" asks for slot -1, just as ".../layer/active" does.
        const int slot = rest.more() ? parse_index(rest.next()) : -1;
        widget_ptr layer = t.layer(track, slot);
        if (!rest.more())
            return layer;
        if (!layer)
            return {};
        return resolve_in_layer(layer, rest);
    }
    // Everything else registered its whole address as its name.
    if (!g_widgetreg)
        return {};
    // The registry gets the address as it was passed in, not the split or lower-cased parts.
    return g_widgetreg->find_by_name(address);
}

// Reads what follows a layer in both the fixture and the track branch, so the two accept the same
// endings. A layer with nothing after it is the result itself, and parts left over after a
// control's label are ignored.
qel_address_resolver::widget_ptr qel_address_resolver::resolve_in_layer(const widget_ptr& layer, part_reader& parts)
{
    if (!parts.more())
        return layer;
    const std::string part = parts.next();
    // Answered with the layer itself, not with a child of that label.
    if (word_is(part, "aspectratio"))
        return layer;
    if (!word_is(part, "clip"))
        return layer->find_child(part);
    qel_address_targets& t = targets();
    widget_ptr clip = t.clip_of(layer);
    if (!clip || !parts.more())
        return clip;
    const std::string what = parts.next();
    if (!word_is(what, "effect"))
        return clip->find_child(what);
    const int effect = parse_index(parts.next());
    // "clip/effect/2" gives the selector of effect 1, and "clip/effect" without a number passes
    // -1. A word other than "param" after the number also ends at the selector.
    if (!parts.more())
        return t.clip_effect_selector(clip, effect);
    if (!word_is(parts.next(), "param"))
        return t.clip_effect_selector(clip, effect);
    // "effect/2/param/1" asks for effect 1, parameter 0.
    return t.clip_effect_parameter(clip, effect, parse_index(parts.next()));
}

// Expects kind, number, "pivot", "col", number, "row", number and an optional label.
// "element/1/pivot/col/1/row/1/xposition" takes element 0, then its pivot at column 0, row 0, then
// that pivot's child "xposition". An address that stops at the element gives nothing.
qel_address_resolver::widget_ptr qel_address_resolver::resolve_keystone(part_reader& parts)
{
    qel_address_targets& t = targets();
    const std::string kind = parts.next();
    const int n = parse_index(parts.next());
    if (n < 0)
        return {};
    widget_ptr element = t.keystone_element(lower(kind), n);
    if (!element)
        return {};
    // These words are matched exactly, case included.
    if (parts.next() != "pivot" || parts.next() != "col")
        return {};
    const int col = parse_index(parts.next());
    if (parts.next() != "row")
        return {};
    const int row = parse_index(parts.next());
    if (col < 0 || row < 0)
        return {};
    widget_ptr pivot = t.keystone_pivot(element, col, row);
    if (!pivot || !parts.more())
        return pivot;
    return pivot->find_child(parts.next());
}

// "/qel/route" + the source's address + "/to" + the target's address + "/" +
// a label: that control of the route between the two.
qel_address_resolver::widget_ptr qel_address_resolver::resolve_route(part_reader& parts)
{
    std::string source, target, label;
    bool past_to = false;
    while (parts.more()) {
        const std::string part = parts.next();
        // The last part is the label whatever it says, even "to". Before it, the first "to"
        // separates the two ends and later ones belong to the target.
        // "/qel/track/1/to/qel/track/2/opacity" after "/qel/route" gives the source
        // "/qel/track/1", the target "/qel/track/2" and the label "opacity".
        if (!parts.more()) {
            label = part;
        } else if (!past_to && word_is(part, "to")) {
            past_to = true;
        } else {
            (past_to ? target : source) += "/" + part;
        }
    }
    if (!past_to || source.empty() || target.empty() || label.empty())
        return {};
    // Both ends go back through resolve, which ends because each is shorter than the address they
    // came from. The target is looked up after the source is found, so a bad source cannot cause a
    // layer to be added for a fixture target.
    const widget_ptr from = resolve(source);
    const widget_ptr to = from ? resolve(target) : widget_ptr();
    const qel_ptr<qel_route> route = to ? from->outgoing_route_to(to.raw()) : qel_ptr<qel_route>();
    return route ? route->find_child(label) : widget_ptr();
}

// Unlike address_of, this accepts a null widget and gives an empty string for it. A widget's own
// name wins over an address built from its parent.
std::string qel_address_resolver::address_or_name(const widget_ptr& widget)
{
    if (!widget)
        return std::string();
    return widget->has_name() ? widget->get_name() : address_of(widget);
}

// widget must not be null. The possible parents are tried in a fixed order: a place below the
// tracks, a parent with a name, a route, a patch of the set. An empty string means that none of
// them applies, or that the widget has no parent.
std::string qel_address_resolver::address_of(const widget_ptr& widget)
{
    widget_ptr parent = widget->get_parent();
    if (!parent)
        return std::string();
    const std::string below = targets().address_below_tracks(parent, widget);
    if (!below.empty())
        return below;
    if (parent->has_name())
        return parent->get_name() + "/" + widget->get_label();
    if (parent->get_type() == qel_type_route) {
        // A route has no place of its own: it is named by its two ends.
        const auto* route = dynamic_cast<const qel_route*>(parent.raw());
        const std::string from = route ? address_or_name(route->get_source()) : std::string();
        const std::string to = route ? address_or_name(route->get_target()) : std::string();
        // Both ends must start with a slash, because they are joined without a separator and
        // resolve_route splits them again at the slashes. The empty tests come first so that [0]
        // reads a real character.
        if (from.empty() || to.empty() || from[0] != '/' || to[0] != '/')
            return std::string();
        return "/qel/route" + from + "/to" + to + "/" + widget->get_label();
    }
    const int patch = targets().patch_index(parent);
    // Adds the 1 that parse_index takes off: patch 2 becomes "/qel/set/3/...", which resolve leads
    // back to patch 2.
    if (patch >= 0)
        return "/qel/set/" + std::to_string(patch + 1) + "/" + widget->get_label();
    return std::string();
}

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. Not every entry is an address: the dashed ones separate groups, and those with
// brackets have to be filled in with a number.
const std::vector<std::string>& qel_address_resolver::example_addresses()
{
    static const std::vector<std::string> list = {
        "/qel/keystone_io_animator", "/qel/set", "/qel/editor", "/qel/trackmanager", "/qel/layermanager",
        "/qel/beatbutton", "--------",
        "/qel/playlist/gotostart", "/qel/playlist/gotoprev", "/qel/playlist/play", "/qel/playlist/pause",
        "/qel/playlist/gotonext", "/qel/playlist/gotocue", "--------",
        "/qel/set/first", "/qel/set/prev", "/qel/set/play", "/qel/set/next", "--------",
        "/qel/render", "/qel/render/opacity", "/qel/render/scale", "/qel/render/scalexy",
        "/qel/render/translationx", "/qel/render/translationy", "/qel/render/rotation", "/qel/render/aspectratio",
        "/qel/render/reset", "/qel/render/effect/1/param/1", "--------",
        "/qel/track/1", "/qel/track/active", "--------",
        "/qel/preload/1/trigger", "/qel/preload/2/trigger", "/qel/preload/3/trigger",
        "/qel/preload/[put no. here]/trigger", "--------",
        "/qel/preload/1/flipflop", "/qel/preload/2/flipflop", "/qel/preload/3/flipflop",
        "/qel/preload/[put no. here]/flipflop", "--------",
        "/qel/fixture/1/opacity", "/qel/fixture/2/scale", "/qel/fixture/3/scalexy", "/qel/fixture/4/translationx",
        "/qel/fixture/5/translationy", "/qel/fixture/6/rotation", "/qel/fixture/7/mode",
        "/qel/fixture/8/aspectratio", "/qel/fixture/9/reset", "/qel/fixture/10/clip/speed",
        "/qel/fixture/11/clip/position", "/qel/fixture/12/clip/reset", "--------",
        "/qel/track/1/layer/1", "/qel/track/active/layer/active", "/qel/track/active/layer/active/opacity",
        "/qel/track/active/layer/active/scale", "/qel/track/active/layer/active/scalexy",
        "/qel/track/active/layer/active/translationx", "/qel/track/active/layer/active/translationy",
        "/qel/track/active/layer/active/rotation", "/qel/track/active/layer/active/mode",
        "/qel/track/active/layer/active/aspectratio", "/qel/track/active/layer/active/reset", "--------",
        "/qel/track/active/layer/active/clip/keyin", "/qel/track/active/layer/active/clip/keyout",
        "/qel/track/active/layer/active/clip/speed", "/qel/track/active/layer/active/clip/position",
        "/qel/track/active/layer/active/clip/mode", "/qel/track/active/layer/active/clip/reset",
        "/qel/track/active/layer/active/clip/effect", "/qel/track/active/layer/active/clip/moreeffects",
        "/qel/track/active/layer/active/clip/effectbatch", "/qel/track/active/layer/active/clip/clips",
        "--------",
        "/qel/track/active/layer/active/clip/effect/1/param/1",
        "/qel/track/active/layer/active/clip/effect/1/param/2",
        "/qel/track/active/layer/active/clip/effect/2/param/1", "/qel/track/1/layer/1/clip/effect/3/param/2",
        "/qel/track/2/layer/2/clip/effect/4/param/4", "--------",
        "/qel/keystone/element/1/pivot/col/1/row/1/xposition",
        "/qel/keystone/element/1/pivot/col/1/row/1/yposition",
    };
    return list;
}
