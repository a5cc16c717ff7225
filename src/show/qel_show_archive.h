// The packed show ("*.qel"): one zip archive holding each show file's own
// bytes (set, preload bank, playlist, keystone stage, input mappings) under a
// fixed entry name, "qel_saved" plus the file's extension, with no folder
// part. Nothing else is stored.
//
// Member files pass through a private folder (mkdtemp, mode 0700) that goes
// with everything in it when its owner does. An archive is written beside
// its target and renamed over it only when complete, so a failure or a kill
// part-way leaves the previous archive whole. Entries are read by their fixed
// names only; no path is built from a name found in an archive.
//
// Main thread (the members save and load themselves there).
#pragma once
#include "core/qel_staging_folder.h"

#include <cstdint>
#include <string>
#include <vector>

class qel_filesaveable;

// One entry is read up to this many bytes; a larger one fails the load.
constexpr std::uint64_t qel_show_entry_cap = 256ull * 1024 * 1024;

// A folder of our own below the system's temporary folder ($TMPDIR, else
// /tmp), "qel_show.XXXXXX", made with mkdtemp; removed, with the files made
// in it, when this goes. The folders a killed program left there are
// removed when the next one is made (core/qel_staging_folder.h). Files in
// it are created with O_CREAT|O_EXCL|O_NOFOLLOW.
class qel_private_folder {
public:
    qel_private_folder();
    qel_private_folder(const qel_private_folder&) = delete;
    qel_private_folder& operator=(const qel_private_folder&) = delete;

    // False when the folder could not be made (path() is empty then).
    bool ok() const { return folder_.ok(); }
    const std::string& path() const { return folder_.path(); }
    // Why the folder could not be made, said for the user.
    std::string problem() const;
    // Creates the empty file `name` (a bare name, no "/") in the folder and
    // opens it for writing: the descriptor, or -1. It is removed with the
    // folder.
    int create(const std::string& name);
    // The folder's path joined with `name`.
    std::string file(const std::string& name) const { return path() + "/" + name; }

private:
    qel_staging_folder folder_;
};

// A show file and the archive entry it is kept under.
struct qel_show_member {
    std::string entry;           // "qel_saved.qes" and the like
    qel_filesaveable* file = nullptr;
};

// The entry name of a member: "qel_saved" and its extension.
std::string qel_show_entry_name(const qel_filesaveable& member);

// Each member saves itself into a private folder (its binding unchanged),
// then the zip is written beside `archive` and renamed over it. False, with
// `error` saying why, when any member fails to save or the archive cannot be
// written; `archive` is then as it was.
bool qel_write_show_archive(const std::string& archive, const std::vector<qel_show_member>& members,
                            std::string& error);

// Copies the entries of `archive` named in `names` into `folder`, each under
// its own name; present[i] says whether names[i] was there (the first of
// equal names counts). False, with `error`, when the file is no zip, cannot
// be read, or an entry of `names` is damaged or larger than `cap`; what was
// copied stays in the folder until it goes.
bool qel_extract_show_entries(const std::string& archive, const std::vector<std::string>& names,
                              qel_private_folder& folder, std::vector<bool>& present, std::string& error,
                              std::uint64_t cap = qel_show_entry_cap);
