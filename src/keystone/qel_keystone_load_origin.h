// Who started a load. A file dialog in the middle of a show stops the
// picture, so only loads a person started (a button, a menu) may ask for a
// missing file; loads from the network, a cue or the start-up show never
// do. The marker is a scope on the main thread: while one lives, the loads
// under way count as started by a person. Scopes nest.
#pragma once
#include <functional>
#include <string>

class qel_person_load {
public:
    qel_person_load();
    ~qel_person_load();
    qel_person_load(const qel_person_load&) = delete;
    qel_person_load& operator=(const qel_person_load&) = delete;

    static bool active();
};

// Asks a person for a mesh file that is not where the keystone file says:
// the chosen path, empty on cancel. Replaceable for tests; the default is
// the toolkit's open dialog over the main window.
extern std::function<std::string(const std::string& missing_path)> qel_locate_mesh_file;
