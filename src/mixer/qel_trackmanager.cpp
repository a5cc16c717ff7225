/*
 * Builds the mixer's tracks at start-up from the stored settings and the two mode files, then acts
 * as the one place through which tracks, layers and patches are reached. The active index is the
 * shared state behind most of it: the layer and XML calls forward to that track, and patches are
 * stored from it backwards through the list, wrapping at the ends. The crossfade pair holds bare
 * pointers to tracks that the list owns, so it must be emptied before they are deleted.
 * Construction order matters, because the mode tables and the global pointer have to be in place
 * before the first track is made.
 */
#include "mixer/qel_trackmanager.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "mixer/qel_clip.h"
#include "mixer/qel_effectregistry.h"
#include "mixer/qel_layer.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_track_settings.h"
#include "widgets/qel_value_hold.h"
#include "widgets/qel_tween.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tinyxml.h>

// GL side (qel_trackmanager_gl.cpp): the driver's texture-coordinate sets,
// 0 without a current context.
int qel_max_texture_coords();

namespace {
// The lines of a file read as bytes; a line ends at LF, CR or CR LF. False
// when the file cannot be opened.
bool read_lines(const std::string& path, std::vector<std::string>& lines)
{
    // Binary mode keeps the C library from translating line ends, so the loop below sees every CR
    // and LF itself.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string line;
    // Tells an unfinished last line from the nothing that follows a final line end: "a\nb" gives
    // two lines, while "a\n" gives one and no empty line after it.
    bool open_line = false;
    int c = 0;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open_line = false;
            if (c == '\r') {
                // Looks one byte past a CR so that CR LF counts as one line end. Any other byte is
                // put back, since it belongs to the next line; without that, "a\rb" would lose its
                // "b".
                const int next = std::fgetc(f);
                if (next != '\n' && next != EOF)
                    std::ungetc(next, f);
            }
            continue;
        }
        line += static_cast<char>(c);
        open_line = true;
    }
    if (open_line)
        lines.push_back(line);
    std::fclose(f);
    return true;
}

bool starts_with(const std::string& s, const char* prefix)
{
    // A search limited to position 0 can match only at the start, so the rest of the line is not
    // scanned. A line shorter than the prefix gives false.
    return s.rfind(prefix, 0) == 0;
}

// Splits the file in two: "//--" lines become names, blank lines and other comments are dropped,
// and the rest is joined into one piece of GLSL. A name's index is its place among the "//--"
// lines, so reordering those lines changes what a given index means.
void read_wipe_modes(const std::string& path, qel_mode_tables& tables)
{
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) {
        qel_report_error("Wipe modes file corrupt, please re-install");
        return;
    }
    // The first line is a header, whatever it holds.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Must be tested before the plain "//" below, which would otherwise swallow the names too.
        // "//--Fade" gives "Fade".
        if (starts_with(line, "//--"))
            tables.wipe_mode_names.push_back(line.substr(4));
        else if (line.empty() || starts_with(line, "//"))
            continue;
        else
            tables.wipe_code += line + "\n";
    }
}

// Each line that is kept adds one entry to the code list and one to the name list, on both paths
// below, so that one index fits both. A change that pushes to only one of them would shift every
// later mode.
void read_layer_modes(const std::string& path, qel_mode_tables& tables)
{
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) {
        qel_report_error("Layer modes file corrupt, please re-install");
        return;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || starts_with(line, "//"))
            continue;
        // statement;//Name: the two characters after the ";" are skipped
        // unread, so the name reads as a GLSL comment.
        const size_t end = line.find(';');
        // A line without a statement still makes a mode, with empty code. Its first two characters
        // are skipped just as after a ";", and a line of two characters or fewer gets an empty
        // name.
        if (end == std::string::npos) {
            tables.layer_mode_code.emplace_back();
            tables.layer_mode_names.push_back(line.size() > 2 ? line.substr(2) : std::string());
            continue;
        }
        // The code keeps its ";" and the name starts three places after it. In "a=b;//Add" the ";"
        // is at 3, so the code is "a=b;" and the name starts at 6, "Add". The length test gives a
        // line that ends too early an empty name, where substr would throw for a start beyond the
        // end.
        tables.layer_mode_code.push_back(line.substr(0, end + 1));
        tables.layer_mode_names.push_back(end + 3 < line.size() ? line.substr(end + 3) : std::string());
    }
}

// Parameter p of effect e of the clip (both 0-based); null when there is none.
qel_ptr<qel_widget> clip_effect_parameter(qel_clip* clip, int effect, int param)
{
    // Negative indexes are refused here, before the comparison with the list size and the indexing
    // below. An effect entry that holds no_effect counts as having no parameters.
    if (!clip || !g_effectregistry || effect < 0 || param < 0)
        return {};
    const std::vector<std::string>& effects = clip->get_effect_list();
    if (effect >= static_cast<int>(effects.size()) || effects[effect] == qel_clip::no_effect)
        return {};
    return g_effectregistry->get_parameter(effects[effect], clip, param);
}
}

qel_mode_tables qel_read_mode_tables(const std::string& folder)
{
    qel_mode_tables tables;
    read_wipe_modes(folder + "wipemodes.txt", tables);
    read_layer_modes(folder + "layermodes.txt", tables);
    return tables;
}

qel_trackmanager::qel_trackmanager() : qel_trackmanager(qel_app_path("layer-wipe-track/")) {}

qel_trackmanager::qel_trackmanager(const std::string& mode_folder)
{
    // Read before any track exists, because the tracks look up the wipe-mode names in these
    // tables.
    tables_ = qel_read_mode_tables(mode_folder);
    int stored = qel_track_settings::track_count_default;
    bool crossfade_on_start = qel_track_settings::crossfade_on_start_default;
    {
        // The config reference lives only in this block, so it is gone before the tracks are made.
        qel_configref config;
        stored = config->get_int(qel_track_settings::path, qel_track_settings::track_count_key,
                                 qel_track_settings::track_count_default);
        crossfade_on_start = config->get_bool(qel_track_settings::path, qel_track_settings::crossfade_on_start_key,
                                              qel_track_settings::crossfade_on_start_default);
    }
    const int max_coords = qel_max_texture_coords();
    const int count = usable_track_count(stored, max_coords);
    // Zero tracks would leave nothing to mix, and more than the wipe program
    // can sample would turn the output black: say so once, keep the setting.
    static bool reported = false;
    if (count != stored && !reported) {
        reported = true;
        qel_report_error("\"track_count\" " + std::to_string(stored) + " cannot be used: " +
                         std::to_string(count) + " tracks are made (1 to 8" +
                         (max_coords > 0 ? ", at most " + std::to_string(max_coords) + " on this graphics driver" : "") +
                         ")");
    }

    // The tracks read the wipe-mode names through the global pointer.
    g_trackmanager = this;
    // Addresses count from 1 while the list counts from 0: tracks_[0] is "/qel/track/1".
    for (int i = 1; i <= count; ++i) {
        tracks_.push_back(std::make_unique<qel_track>());
        tracks_.back()->set_address("/qel/track/" + std::to_string(i));
    }
    active_track_ = 0;
    if (count >= 2 && crossfade_on_start) {
        // The pair becomes [track 2, track 1]; track 1 going up below puts
        // track 2 down.
        for (int index : {1, 0}) {
            // Each track goes up before it joins. The pair then holds at most one member, and
            // set_crossfade_partner_value does nothing until there are two, so neither step can
            // pull the other track down yet.
            qel_track* track = tracks_[index].get();
            track->set_value(1.0f);
            toggle_crossfade(track);
            track->set_crossfade_switch(true);
        }
    }
    // The first track exists whatever the settings say, since usable_track_count gives at least 1.
    // This runs without a crossfade pair as well.
    tracks_[0]->set_value(1.0f);
}

qel_trackmanager::~qel_trackmanager()
{
    // The pair goes first so that it never points at a deleted track. The tracks are then reset
    // one by one, which fixes the order of deletion; entries already reset stay in the list as
    // null, and get_track answers null for them.
    crossfade_pair_.clear();
    for (std::unique_ptr<qel_track>& track : tracks_)
        track.reset();
    tracks_.clear();
}

int qel_trackmanager::usable_track_count(int stored, int max_texture_coords)
{
    // A limit of 0 means that the driver gave no number, so only the 8 applies. Otherwise the
    // limit is at least 1, which keeps the clamp's upper bound from falling below its lower one. A
    // stored 12 with 4 coordinate sets gives 4, and a stored 0 gives 1.
    int most = 8;
    if (max_texture_coords > 0)
        most = std::min(most, max_texture_coords);
    return std::clamp(stored, 1, most);
}

// --- Tracks ------------------------------------------------------------------------------

qel_ptr<qel_track> qel_trackmanager::get_track(int index) const
{
    if (index < 0 || index >= get_track_count() || !tracks_[static_cast<size_t>(index)])
        return {};
    return qel_ptr<qel_track>(tracks_[static_cast<size_t>(index)].get());
}

int qel_trackmanager::index_of_track(const qel_track* track) const
{
    // The result for an unknown or null track is the same as for the first track, so a caller
    // cannot tell them apart by it.
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (track && tracks_[i].get() == track)
            return static_cast<int>(i);
    return 0;
}

bool qel_trackmanager::is_active_track(const qel_track* track) const
{
    return track && active_track_ >= 0 && active_track_ < get_track_count() &&
           tracks_[static_cast<size_t>(active_track_)].get() == track;
}

void qel_trackmanager::activate_track(qel_track* track)
{
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (track && tracks_[i].get() == track) {
            active_track_ = static_cast<int>(i);
            return;
        }
}

void qel_trackmanager::set_active_track(unsigned index)
{
    if (tracks_.empty())
        return;
    // A negative index arrives here converted to a huge unsigned number, which is why it ends at
    // the last track and not the first.
    active_track_ = static_cast<int>(std::min<unsigned>(index, static_cast<unsigned>(tracks_.size() - 1)));
    activate_track(tracks_[static_cast<size_t>(active_track_)].get());
}

void qel_trackmanager::set_value(float v)
{
    const int count = get_track_count();
    if (count == 0)
        return;
    // With 4 tracks, 3.0 gives index 2, 9.0 stops at index 3, 0.5 gives 2 and 0.99 gives 3. Note
    // the jump at 1.0, which is track number 1 and so index 0. NaN is caught first because it
    // fails every comparison and has no integer value to convert to, and large values are cut to
    // the count before the conversion.
    long index = 0;
    if (std::isnan(v))
        index = 0;
    else if (v >= 1.0f)
        index = static_cast<long>(std::min<double>(std::floor(v), count)) - 1;
    else
        index = static_cast<long>(static_cast<double>(v) * count);
    // A value far below 0 would name no track at all.
    active_track_ = static_cast<int>(std::clamp<long>(index, 0, count - 1));
    activate_track(tracks_[static_cast<size_t>(active_track_)].get());
}

void qel_trackmanager::move_track(qel_track* track, bool later)
{
    const int n = get_track_count();
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i) {
        if (!track || tracks_[static_cast<size_t>(i)].get() != track)
            continue;
        // Adding n before taking one off keeps the remainder from going negative: with 3 tracks,
        // the first one moved earlier swaps with index 2. A single track swaps with itself. As the
        // active index stays put, moving the active track makes its neighbour the active one.
        const int other = later ? (i + 1) % n : (i + n - 1) % n;
        std::swap(tracks_[static_cast<size_t>(i)], tracks_[static_cast<size_t>(other)]);
        return;
    }
}

void qel_trackmanager::track_changed(qel_track* track)
{
    if (qel_shutting_down || !track)
        return;
    // The hook is optional; when it is not set, the track is still marked dirty.
    if (const auto& raise = qel_mixer_room_hooks().patch_changed)
        raise();
    track->set_dirty(true);
}

// --- Crossfade pair ------------------------------------------------------------------------

void qel_trackmanager::toggle_crossfade(qel_track* track)
{
    if (!track)
        return;
    // Membership is worked out before the switch, since each case changes the pair.
    const bool member = std::find(crossfade_pair_.begin(), crossfade_pair_.end(), track) != crossfade_pair_.end();
    switch (crossfade_pair_.size()) {
    case 0:
        crossfade_pair_.push_back(track);
        break;
    case 1:
        // A lone member that toggles again stays in; only a full pair can be left.
        if (!member)
            crossfade_pair_.push_back(track);
        break;
    default:
        if (member) {
            // Either member leaving ends the whole pair. The switches of all other tracks are
            // turned off, while the leaving track's own switch is left to the caller.
            for (const std::unique_ptr<qel_track>& other : tracks_)
                if (other.get() != track)
                    other->set_crossfade_switch(false);
            crossfade_pair_.clear();
        } else {
            // The newcomer is added and the oldest member then drops out with its switch off: [A,
            // B] with C joining becomes [B, C].
            crossfade_pair_.push_back(track);
            crossfade_pair_.front()->set_crossfade_switch(false);
            crossfade_pair_.pop_front();
        }
        break;
    }
}

void qel_trackmanager::set_crossfade_partner_value(qel_track* track, float v)
{
    if (crossfade_pair_.size() != 2)
        return;
    // For a track outside the pair this picks the oldest member. A value of 0.25 sends the partner
    // to 0.75.
    qel_track* partner = crossfade_pair_[0] != track ? crossfade_pair_[0] : crossfade_pair_[1];
    // A partner whose value stands (read from the file being loaded, held
    // by a route, or feeding the route that writes this track) keeps it;
    // the routed track follows its route.
    if (qel_value_stands(&partner->fader()) || qel_value_stands(partner))
        return;
    partner->set_fader_and_value(1.0f - v);
}

// --- Layers ------------------------------------------------------------------------------------

qel_ptr<qel_layer> qel_trackmanager::add_layer(qel_clip* clip, int track, int slot)
{
    // raw() lets a null track through to the test below, whereas active() fails on an empty
    // pointer. Negative numbers other than -33 find no track.
    qel_track* target = get_track(track == -33 ? active_track_ : track).raw();
    if (!target)
        return {};
    // Done before the layer is placed, so the track becomes active even when it has no free slot.
    activate_track(target);
    return target->add_layer(clip, slot);
}

bool qel_trackmanager::remove_layer(qel_layer* layer)
{
    // The active track gets the first try. The loop may ask it a second time, which only repeats
    // its earlier no.
    if (qel_track* first = get_active_track().raw())
        if (first->remove_layer(layer))
            return true;
    for (const std::unique_ptr<qel_track>& track : tracks_)
        if (track->remove_layer(layer))
            return true;
    return false;
}

void qel_trackmanager::release_active_track_layer(qel_layer* layer)
{
    active()->release_layer(layer);
}

void qel_trackmanager::swap_active_track_layers(int a, int b)
{
    active()->swap_layers(a, b);
}

bool qel_trackmanager::delete_active_track_slot(int slot)
{
    return active()->delete_layer_in_slot(slot);
}

void qel_trackmanager::set_active_track_slot(int slot)
{
    active()->set_active_slot(slot);
}

int qel_trackmanager::get_active_track_slot()
{
    return active()->get_active_slot();
}

qel_ptr<qel_layer> qel_trackmanager::get_active_track_layer(int slot)
{
    return active()->get_layer(slot);
}

int qel_trackmanager::get_used_layer_count()
{
    return active()->used_slot_count();
}

// --- Parameters, XML and addresses ---------------------------------------------------------------

void qel_trackmanager::export_parameters(const std::string& prefix, std::map<std::string, float>& out)
{
    const int count = get_track_count();
    // With 4 tracks, index 2 is written as 0.5, which set_value turns back into index 2.
    out[prefix + "trackmanager"] = count > 0 ? static_cast<float>(active_track_) / static_cast<float>(count) : 0.0f;
    for (int n = 1; n <= count; ++n)
        tracks_[static_cast<size_t>(n - 1)]->export_parameters(prefix + "track/" + std::to_string(n) + "/", out);
}

void qel_trackmanager::save_active_track_layers(TiXmlElement* element)
{
    active()->save_layers(element);
}

qel_track::layers_load qel_trackmanager::load_active_track_xml(const TiXmlElement* element, bool open_media)
{
    qel_track* track = active();
    // The settings call is made even for a null element; only the replacement of the layers is
    // skipped then, and an empty result returned.
    track->load_xml(element, qel_clock_ms);
    if (!element)
        return {};
    return track->replace_layers_from(*element, qel_clock_ms,
                                      open_media ? qel_track::clip_media::remote : qel_track::clip_media::none);
}

void qel_trackmanager::drop_fader_routes()
{
    for (const auto& track : tracks_)
        track->drop_fader_routes();
}

qel_ptr<qel_widget> qel_trackmanager::effect_parameter(qel_clip* clip, int effect, int param)
{
    return clip_effect_parameter(clip, effect, param);
}

std::string qel_trackmanager::address_of(const qel_ptr<qel_widget>& parent, const qel_ptr<qel_widget>& control)
{
    if (!parent || !control)
        return std::string();
    // Finds the parent by comparing pointers, layer by layer, and the first match wins. Numbers in
    // the address count from 1: the third slot of the first track gives "/qel/track/1/layer/3/".
    for (size_t t = 0; t < tracks_.size(); ++t) {
        for (int l = 0; l < qel_track::slot_count; ++l) {
            qel_layer* layer = tracks_[t]->get_layer(l).raw();
            if (!layer)
                continue;
            const std::string base =
                "/qel/track/" + std::to_string(t + 1) + "/layer/" + std::to_string(l + 1) + "/";
            if (parent.raw() == static_cast<qel_widget*>(layer))
                return base + control->get_label();
            qel_clip* clip = layer->get_clip().raw();
            if (!clip || parent.raw() != static_cast<qel_widget*>(clip))
                continue;
            const int effects = static_cast<int>(clip->get_effect_list().size());
            // Effect parameters are tried before the clip's own controls, because both come with
            // the clip as parent, but a parameter is addressed by its number and not its label.
            // The inner loop has no count to go by and ends at the first null parameter, which an
            // empty effect entry gives at once.
            for (int e = 0; e < effects; ++e)
                for (int p = 0;; ++p) {
                    const qel_ptr<qel_widget> param = clip_effect_parameter(clip, e, p);
                    if (!param)
                        break;
                    if (param.raw() == control.raw())
                        return base + "clip/effect/" + std::to_string(e + 1) + "/param/" + std::to_string(p + 1);
                }
            return base + "clip/" + control->get_label();
        }
    }
    return std::string();
}

// --- Patches ----------------------------------------------------------------------------------

namespace {
// Track index `back` places before `from`, wrapping; count > 0.
int wrapped_index(int from, int back, int count)
{
    // In C++ the remainder of a negative number is negative or zero, hence the second step: from
    // 0, one back among 3 gives -1, then 2.
    return ((from - back) % count + count) % count;
}
}

void qel_trackmanager::store_tracks_in_patch(qel_patch* patch, int n)
{
    const int count = get_track_count();
    if (!patch || n <= 0 || count == 0)
        return;
    for (int i = 0; i < n; ++i) {
        // With 3 tracks and the first active, n = 2 stores index 0 and then index 2. An n above
        // the count wraps round and stores tracks again.
        qel_track* track = tracks_[static_cast<size_t>(wrapped_index(active_track_, i, count))].get();
        track->save_into_patch(*patch);
        track->paint_patch_preview(n, i, *patch);
    }
}

void qel_trackmanager::load_patch(qel_patch* patch, qel_track* target, patch_load how)
{
    if (!patch || !target)
        return;
    if (g_widgetreg)
        g_widgetreg->drop_target = nullptr;
    try {
        // A copy: loading may change what the patch holds.
        const TiXmlElement element(patch->element());
        if (std::string(element.Value()) != qel_patch::element_name)
            return;
        // Read once before the loop, so that loading one track cannot change the fade or the
        // keep-running choice for the next.
        const std::string mode = patch->get_fade_in_mode();
        const int fade_ms = patch->get_fade_in_time();
        const bool keep = patch->keeps_running();
        const int count = get_track_count();
        // A target that is not in the list gives 0, so the patch then loads from the first track.
        const int t = index_of_track(target);
        const bool played = how == patch_load::played;
        const qel_track::layer_entry entry =
            played ? qel_track::layer_entry::faded_in : qel_track::layer_entry::at_stored_opacity;
        // The layers come back at their stored values, chained or not.
        const qel_stored_values_scope stored_values;
        // The loop goes on counting stored tracks after every real one is filled, so that the
        // report can name the rest: 5 stored tracks on 2 real ones give loaded 2, stored 5 and
        // "the last 3".
        int loaded = 0;
        int stored = 0;
        for (const TiXmlElement* track = element.FirstChildElement("Track"); track;
             track = track->NextSiblingElement("Track"), ++stored) {
            // Each track takes one stored track: more would wrap onto the
            // ones just loaded.
            if (loaded == count)
                continue;
            qel_track* destination = tracks_[static_cast<size_t>(wrapped_index(t, loaded, count))].get();
            ++loaded;
            destination->load_from_patch(*patch, *track, qel_clock_ms, entry);
            if (keep || !played)
                continue;
            destination->set_wipe_mode_by_text(mode);
            // A fade of 10 ms or less starts no tween and leaves the value as the load set it.
            // Longer ones drop the value to 0 first, so the track does not stand at its loaded
            // level when the fade begins.
            if (fade_ms > 10) {
                destination->set_value(0.0f);
                destination->get_tween().start(qel_clock_ms, 0.0, 0.0, fade_ms, 1.0, qel_tween_linear);
            }
        }
        if (stored > loaded)
            qel_report_error("The patch holds " + std::to_string(stored) + " tracks; there are " +
                             std::to_string(count) + ", so the last " + std::to_string(stored - loaded) +
                             " were not loaded");
        // Reached even when the patch held no "Track" element, but not after an exception or for
        // an element of another name.
        if (const auto& current = qel_mixer_room_hooks().set_current_patch)
            current(patch, t);
    } catch (...) {
        qel_report_error("track cannot load patch");
    }
}
