// Showfiles: a small XML file ("*.qelshowfile", root "qel_showfile") naming
// the member files of one show, and the rules for opening a path that may
// be a showfile, a set file or a packed show. Loading hands each member to
// its owner in a fixed order. Main thread only.
#pragma once
#include <array>
#include <functional>
#include <string>

struct qel_showfile_members {
    std::string setfile;
    std::string preloadfile;
    std::string playlistfile;
    std::string keystonefile;
    std::string midifile;
    std::string dmxfile;
    std::string keyboardfile;
};

enum class qel_show_kind { set_file, packed_show, showfile };

// ".qes" is a set, ".qel" a packed show, both compared ignoring case; any
// other name is looked at: a set's root element makes it a set, a zip
// archive a packed show, everything else is taken as a showfile.
qel_show_kind qel_show_kind_of(const std::string& path);

enum class qel_showfile_read { ok, unreadable, no_members };
// Reads the seven member paths (missing ones empty). no_members: the file is
// XML but lacks "qel_showfile" or its "showfilemembers". Unless ok,
// `problem` (when given) receives the cause in one line: what could not be
// read, or which element is missing.
qel_showfile_read qel_read_showfile(const std::string& path, qel_showfile_members& out,
                                    std::string* problem = nullptr);
// Writes the showfile; false when the save failed, with the reason in
// `problem` when given. A failed write leaves the file as it was.
bool qel_write_showfile(const std::string& path, const qel_showfile_members& members,
                        std::string* problem = nullptr);

// One load step: its name (shown in the progress dialog) and its member.
struct qel_showfile_step {
    const char* name;
    std::string qel_showfile_members::*member;
};
// "Set", "Preload", "Keystone", "Playlist", "Midi Map", "DMX Map",
// "Keyboard Map", in load order.
const std::array<qel_showfile_step, 7>& qel_showfile_steps();

// Hands one member path to its owner (step index as in qel_showfile_steps).
// The DMX member is skipped while no DMX device exists.
void qel_load_showfile_member(size_t step, const std::string& path);

// Runs the seven steps in order. before_step is told each step's index
// before its member loads (also for empty members). A member path that does
// not exist goes to its owner (which asks for a file) only when a person
// started the load, and never for the preload; otherwise it is reported
// ("Showfile member not found (<step>): <path>") and skipped, so start-up,
// remote commands and the preload never wait on a dialog.
using qel_showfile_member_loader = std::function<void(size_t step, const std::string& path)>;
void qel_load_showfile_members(const qel_showfile_members& members, bool by_person,
                               const std::function<void(size_t step)>& before_step,
                               const qel_showfile_member_loader& loader = qel_load_showfile_member);
