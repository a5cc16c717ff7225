// The set file: "QelvarothSet_V2_0" holding "Environment" (every track's
// element under "Tracks", the render output's under "Render") and then one
// "QelvarothPatch_V2_0" per patch. A file is read completely into patches
// of its own before anything in the set changes, so a file that cannot be
// read leaves the set, its file binding and the window title as they were.
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_number.h"
#include "core/qel_xml.h"
#include "mixer/qel_mixer_globals.h"
#include "mixer/qel_patch.h"
#include "mixer/qel_render.h"
#include "mixer/qel_track.h"
#include "mixer/qel_trackmanager.h"
#include "show/qel_set.h"
#include "show/qel_show_hooks.h"
#include "widgets/qel_value_hold.h"
#include "core/qel_window_settings.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace start_settings = qel_startup_settings;

struct qel_set::parsed_set {
    TiXmlDocument doc;
    std::vector<std::unique_ptr<qel_patch>> patches;
    const TiXmlElement* environment = nullptr;
};

namespace {
constexpr const char* patch_name = "QelvarothPatch_V2_0";

void show_file_in_title(const std::string& file)
{
    if (const auto& show = qel_show_room_hooks().set_current_file)
        show(file);
}

// Puts a last set that cannot be read beside itself under a name of its
// own, so that the set written at quit does not replace it. The new name is
// taken with O_EXCL first, then the file renamed over it. Empty, with the
// reason in `why`, when it stays where it is.
std::string keep_aside(const std::string& path, std::string& why)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string name = path + ".damaged-" + std::to_string(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            why = "cannot create " + name + " (" + std::strerror(errno) + ")";
            return {};
        }
        ::close(fd);
        if (std::rename(path.c_str(), name.c_str()) == 0)
            return name;
        why = "cannot rename it to " + name + " (" + std::strerror(errno) + ")";
        std::remove(name.c_str());
        return {};
    }
    why = "every name up to " + path + ".damaged-999 is taken";
    return {};
}
}  // namespace

qel_set::read_result qel_set::read_set(const std::string& path, parsed_set& out, std::string& error)
{
    std::string problem;
    const qel_load_status status = qel_load_document(out.doc, path, &problem);
    if (status != qel_load_status::loaded) {
        error = qel_load_reason(status, problem, "it is no set file");
        return read_result::unreadable;
    }
    const TiXmlElement* root = out.doc.FirstChildElement(root_name);
    if (!root)
        return read_result::wrong_root;
    qel_gl_scope gl;
    for (const TiXmlElement* e = root->FirstChildElement(patch_name); e; e = e->NextSiblingElement(patch_name)) {
        auto patch = std::make_unique<qel_patch>();
        patch->load(*e);
        out.patches.push_back(std::move(patch));
    }
    out.environment = root->FirstChildElement("Environment");
    return read_result::ok;
}

void qel_set::report_read_failure(const std::string& path, read_result result, const std::string& error)
{
    if (result == read_result::unreadable)
        qel_report_error("Could not load set " + path + ": " + error);
    else if (result == read_result::wrong_root)
        qel_report_error("Could not load set " + path + ": no " + root_name +
                         " element in it, maybe a wrong version?");
}

void qel_set::apply_set(parsed_set& parsed, set_load how)
{
    qel_gl_scope gl;
    const bool replace = how == set_load::replacing;
    const bool undoable = how != set_load::at_start;
    const bool brings_patches = !parsed.patches.empty();
    if (undoable && (brings_patches || (replace && !patches_.empty())))
        push_undo_state();
    if (replace)
        destroy_all_patches();
    for (auto& patch : parsed.patches)
        patches_.push_back(std::move(patch));
    parsed.patches.clear();
    // The tracks' faders take exactly the routes the file gives them: the
    // ones the show before had go first, all of them before any track
    // reads its element, since a track rebuilds a route to another's fader.
    if ((parsed.environment || replace) && g_trackmanager)
        g_trackmanager->drop_fader_routes();
    // The tracks and the render output come back whether or not the file
    // holds patches: a set of no patches still keeps its mix.
    if (const TiXmlElement* env = parsed.environment) {
        // Every track comes back at the value the file holds, whatever
        // order they are read in and whatever crossfade links them.
        const qel_stored_values_scope stored_values;
        const int clock = qel_clock_ms.load();
        const TiXmlElement* tracks = env->FirstChildElement("Tracks");
        const TiXmlElement* e = tracks ? tracks->FirstChildElement("Track") : nullptr;
        start_track_values_.clear();
        for (int i = 0; e && g_trackmanager && i < g_trackmanager->get_track_count(); ++i, e = e->NextSiblingElement()) {
            if (qel_track* track = g_trackmanager->get_track(i).raw())
                track->load_xml(e, clock);
            if (qel_starting_up) {
                double v = 0.0;
                const bool has_value = readDoubleAttribute(e, "Value", &v);
                const std::optional<float> value = has_value ? qel_finite_float(v) : std::nullopt;
                // A track without a readable value keeps the one it has.
                start_track_values_.push_back(value ? *value : -1.0f);
            }
        }
        const TiXmlElement* render = env->FirstChildElement("Render");
        if (const TiXmlElement* output = render ? render->FirstChildElement() : nullptr; output && g_render)
            g_render->load_xml(output, clock);
        if (g_render)
            g_render->raise_needs_compile();
    }
    if (brings_patches || replace)
        renumber_patches();
    // Renumbering marks the set changed, as an edit of the list does; but a
    // set loaded whole is the file's, changed only once someone changes it.
    switch (how) {
    case set_load::replacing: mark_title(true); break;
    case set_load::at_start: show_unchanged_title(); break;
    case set_load::appending:
        if (brings_patches || parsed.environment)
            mark_title(false);
        break;
    }
}

bool qel_set::load_as(const std::string& path, set_load how)
{
    parsed_set parsed;
    std::string error;
    const read_result result = read_set(path, parsed, error);
    if (result != read_result::ok) {
        report_read_failure(path, result, error);
        return false;
    }
    apply_set(parsed, how);
    return true;
}

bool qel_set::load(const std::string& path)
{
    return load_as(path, set_load::appending);
}

bool qel_set::load_file(const std::string& file)
{
    return load_as(file, load_replaces_ ? set_load::replacing : set_load::appending);
}

std::string qel_set::check_file(const std::string& file)
{
    return qel_document_problem(file, root_name, std::string("it is no set file (no ") + root_name + " element)");
}

bool qel_set::save_file(const std::string& file)
{
    return save(file);
}

bool qel_set::save(const std::string& path)
{
    std::string problem;
    if (!write(path, problem)) {
        qel_report_error("Cannot save set " + path + ": " + problem);
        return false;
    }
    show_file_in_title(path);
    mark_title(true);
    return true;
}

bool qel_set::write(const std::string& path, std::string& problem)
{
    try {
        qel_gl_scope gl;
        TiXmlDocument doc(path);
        auto* root = new TiXmlElement(root_name);
        doc.LinkEndChild(root);
        auto* env = new TiXmlElement("Environment");
        root->LinkEndChild(env);
        auto* tracks = new TiXmlElement("Tracks");
        env->LinkEndChild(tracks);
        if (g_trackmanager) {
            for (int i = 0; i < g_trackmanager->get_track_count(); ++i) {
                qel_track* track = g_trackmanager->get_track(i).raw();
                if (!track)
                    throw std::runtime_error("track " + std::to_string(i) + " is missing");
                track->save_xml(tracks);
            }
        }
        auto* render = new TiXmlElement("Render");
        env->LinkEndChild(render);
        if (g_render)
            g_render->save_xml(render);
        for (auto& patch : patches_)
            patch->store_settings(doc);
        return qel_save_document(doc, path, &problem);
    } catch (const std::exception& e) {
        problem = e.what();
    } catch (...) {
        problem = "unknown error";
    }
    return false;
}

void qel_set::show_loaded_file() const
{
    show_file_in_title(get_current_file());
}

bool qel_set::load_replacing(const std::string& path)
{
    load_replaces_ = true;
    const bool loaded = load_path(path);
    load_replaces_ = false;
    if (loaded)
        show_loaded_file();
    return loaded;
}

bool qel_set::load_with_dialog()
{
    load_replaces_ = true;
    const bool loaded = qel_filesaveable::load();
    load_replaces_ = false;
    if (loaded)
        show_loaded_file();
    return loaded;
}

void qel_set::import()
{
    // The imported file is only a source: the set stays bound to its own
    // file, so "Save Set" never writes the merged set over the import.
    const std::string previous = get_current_file();
    if (!choose_file(true, true))
        return;
    const std::string chosen = get_current_file();
    set_current_file(previous);
    load_replaces_ = false;
    load_as(chosen, set_load::appending);
}

// The set a start loads is the one the program left, shipped or was told to
// read: the title names no file and carries no change mark from the first
// frame on.
void qel_set::show_unchanged_title()
{
    if (const auto& show_file = qel_show_room_hooks().set_current_file)
        show_file("");
}

void qel_set::load_default_set()
{
    qel_configref config;
    const int type =
        config->get_int(start_settings::set_path, start_settings::set_type_key, start_settings::set_type_default);
    if (type == 1) {
        std::error_code ec;
        if (!std::filesystem::exists(last_set_file, ec)) {
            // A first start: the shipped show, read like a default set. A
            // program laid out without its data starts empty and says nothing.
            const std::string shipped = default_show_path();
            if (std::filesystem::exists(shipped, ec) && load_as(shipped, set_load::at_start))
                play_start_patch(start_from::shipped_show);
            return;
        }
        parsed_set parsed;
        std::string error;
        const read_result result = read_set(last_set_file, parsed, error);
        if (result != read_result::ok) {
            // Quitting writes the last set again: the one that did not load
            // is kept under another name instead of being replaced.
            report_read_failure(last_set_file, result, error);
            std::string why;
            const std::string kept = keep_aside(last_set_file, why);
            qel_report_error(kept.empty() ? "The last set could not be kept aside: " + why
                                          : "The last set was kept as " + kept);
            return;
        }
        apply_set(parsed, set_load::at_start);
        play_start_patch(start_from::last_set);
    } else if (type == 2) {
        const std::string path = config->get_string(start_settings::set_path, start_settings::set_file_key, "");
        if (!path.empty())
            load_as(path, set_load::at_start);
    }
}

void qel_set::save_last_set()
{
    std::string problem;
    if (!write_last_set(problem))
        qel_report_error(std::string("Cannot save set ") + last_set_file + ": " + problem);
}

bool qel_set::write_last_set(std::string& problem)
{
    qel_configref config;
    if (config->get_int(start_settings::set_path, start_settings::set_type_key, start_settings::set_type_default) !=
        start_settings::set_type_last)
        return true;
    remember_start_patch();
    return write(last_set_file, problem);
}
