/*
 * Tells what kind of show a path holds, reads and writes the XML that names a show's member files,
 * and loads those members in a fixed order. A successful read fills a qel_showfile_members, and
 * qel_load_showfile_members walks the step table over it, handing each remaining path to a loader.
 * The step index ties these together: the table rows, the switch in qel_load_showfile_member and
 * the special cases for preload and DMX must agree on it.
 */
#include "app/qel_showfile.h"

#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "core/qel_helpers.h"
#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_xml.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/qel_show_globals.h"
#include "control/qel_control_globals.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <tinyxml.h>

namespace {
// A file that cannot be opened or has fewer than four bytes fails the read and counts as no zip.
bool starts_as_zip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

const char* attribute_or_empty(const TiXmlElement* e, const char* name)
{
    // TinyXML returns null for an attribute that is not there, and a std::string must not be
    // assigned from null, so absence becomes an empty text.
    const char* v = e->Attribute(name);
    return v ? v : "";
}

bool file_exists(const std::string& path)
{
    std::error_code ec;
    // The error_code overload reports trouble without throwing; a path that cannot be examined
    // gives false and counts as missing.
    return std::filesystem::exists(path, ec);
}
}

qel_show_kind qel_show_kind_of(const std::string& path)
{
    // A known ending decides without opening the file, so even a path that does not exist gets a
    // kind. The endings cannot be confused: ".qelshowfile" does not end in ".qel", so the order of
    // these tests does not matter.
    if (qel_ends_with_ignoring_case(path, ".qes"))
        return qel_show_kind::set_file;
    if (qel_ends_with_ignoring_case(path, ".qel"))
        return qel_show_kind::packed_show;
    if (qel_ends_with_ignoring_case(path, ".qelshowfile"))
        return qel_show_kind::showfile;
    // No telling name: look inside.
    if (starts_as_zip(path))
        return qel_show_kind::packed_show;
    // Parsed only after the four-byte test has failed. A document that does not load falls through
    // to showfile, whose reader can then name the cause.
    TiXmlDocument doc;
    if (qel_load_document(doc, path) == qel_load_status::loaded && doc.RootElement() &&
        std::string(doc.RootElement()->Value()) == "QelvarothSet_V2_0")
        return qel_show_kind::set_file;
    return qel_show_kind::showfile;
}

qel_showfile_read qel_read_showfile(const std::string& path, qel_showfile_members& out, std::string* problem)
{
    // Clears what an earlier read left in out, so that after a failure all members are empty.
    out = qel_showfile_members();
    TiXmlDocument doc;
    std::string cause;
    const qel_load_status status = qel_load_document(doc, path, &cause);
    if (status != qel_load_status::loaded) {
        if (problem)
            *problem = qel_load_reason(status, cause, "not a showfile");
        return qel_showfile_read::unreadable;
    }
    const TiXmlElement* root = doc.FirstChildElement("qel_showfile");
    const TiXmlElement* m = root ? root->FirstChildElement("showfilemembers") : nullptr;
    if (!m) {
        // Some other program's XML, or a showfile cut short: either way it
        // names no member, and whoever opened it is told which part is gone.
        if (problem)
            *problem = root ? "not a showfile (no \"showfilemembers\" in its \"qel_showfile\")"
                            : "not a showfile (no \"qel_showfile\" root element)";
        return qel_showfile_read::no_members;
    }
    // The result is ok even when attributes are absent; their members stay empty and are skipped
    // when loading.
    out.setfile = attribute_or_empty(m, "setfile");
    out.preloadfile = attribute_or_empty(m, "preloadfile");
    out.playlistfile = attribute_or_empty(m, "playlistfile");
    out.keystonefile = attribute_or_empty(m, "keystonefile");
    out.midifile = attribute_or_empty(m, "midifile");
    out.dmxfile = attribute_or_empty(m, "dmxfile");
    out.keyboardfile = attribute_or_empty(m, "keyboardfile");
    return qel_showfile_read::ok;
}

bool qel_write_showfile(const std::string& path, const qel_showfile_members& members, std::string* problem)
{
    TiXmlDocument doc(path);
    TiXmlElement root("qel_showfile");
    // qel_read_showfile does not look at this attribute; it finds the root by its element name
    // alone.
    root.SetAttribute("qel_showfile", 1918);
    TiXmlElement m("showfilemembers");
    m.SetAttribute("setfile", members.setfile);
    m.SetAttribute("preloadfile", members.preloadfile);
    m.SetAttribute("playlistfile", members.playlistfile);
    m.SetAttribute("keystonefile", members.keystonefile);
    m.SetAttribute("midifile", members.midifile);
    m.SetAttribute("dmxfile", members.dmxfile);
    m.SetAttribute("keyboardfile", members.keyboardfile);
    // InsertEndChild stores a copy. The attributes must therefore be set before m goes into root,
    // and m must be in root before root goes into doc; later changes to either would not be saved.
    root.InsertEndChild(m);
    doc.InsertEndChild(root);
    return qel_save_document(doc, path, problem);
}

const std::array<qel_showfile_step, 7>& qel_showfile_steps()
{
    // Each row pairs a name with a pointer to member, by which the load loop picks the path. Row
    // order is load order and differs from the struct, where the playlist comes before the
    // keystone. Moving a row also means moving its case in qel_load_showfile_member and the tests
    // for steps 1 and 5 in the loop.
    static const std::array<qel_showfile_step, 7> steps = {{
        {"Set", &qel_showfile_members::setfile},
        {"Preload", &qel_showfile_members::preloadfile},
        {"Keystone", &qel_showfile_members::keystonefile},
        {"Playlist", &qel_showfile_members::playlistfile},
        {"Midi Map", &qel_showfile_members::midifile},
        {"DMX Map", &qel_showfile_members::dmxfile},
        {"Keyboard Map", &qel_showfile_members::keyboardfile},
    }};
    return steps;
}

void qel_load_showfile_member(size_t step, const std::string& path)
{
    // A member whose owner does not exist is dropped without a message, and a step above 6 does
    // nothing.
    switch (step) {
    case 0:
        if (g_set)
            g_set->load_replacing(path);
        break;
    case 1:
        if (g_editor)
            g_editor->preloadbank().load_path(path);
        break;
    case 2:
        if (g_editor)
            g_editor->load_keystone_file(path);
        break;
    case 3:
        // The playlist is tested apart from the editor, because an editor may exist without one.
        if (g_editor && g_editor->playlist())
            g_editor->playlist()->load_path(path);
        break;
    case 4:
        if (g_iomidi)
            g_iomidi->load_path(path);
        break;
    case 5:
        if (g_iodmx)
            g_iodmx->load_path(path);
        break;
    case 6:
        if (g_iokeyboard)
            g_iokeyboard->load_path(path);
        break;
    default: break;
    }
}

void qel_load_showfile_members(const qel_showfile_members& members, bool by_person,
                               const std::function<void(size_t step)>& before_step,
                               const qel_showfile_member_loader& loader)
{
    const auto& steps = qel_showfile_steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        // Called ahead of the skips below, so a progress display passes through seven steps even
        // when the showfile names only a set.
        if (before_step)
            before_step(i);
        const std::string& path = members.*(steps[i].member);
        // Without a DMX device (neither of its interfaces on) there is no
        // DMX map to load.
        if (path.empty() || (i == 5 && !g_iodmx))
            continue;
        // A person who opened the showfile may be asked for a member that
        // moved, except for the preload: the bank is the show's clips, and a
        // show loaded from a showfile must not stop behind a chooser that
        // does not say which member it stands for. A missing one is reported
        // as the others are, and the bank stays as it was.
        const bool ask_when_missing = by_person && i != 1;
        // With by_person set, a missing "Midi Map" still goes to the loader while a missing
        // "Preload" is reported; without it, any missing path is reported. Either way the loop
        // goes on, so one missing member does not keep the later ones from loading.
        if (!ask_when_missing && !file_exists(path)) {
            qel_report_error(std::string("Showfile member not found (") + steps[i].name + "): " + path);
            continue;
        }
        // Unlike before_step, the loader is called without a test, so it must hold a function.
        loader(i, path);
    }
}
