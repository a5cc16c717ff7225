// The private folders the program works in below the temporary folder: a
// packed show's members pass through "qel_show.XXXXXX", effect pack pictures
// are unpacked into "qel_effects_XXXXXX". Each is made with mkdtemp (mode
// 0700) and goes, with everything in it, when its owner does.
//
// A program that is killed leaves its folders behind. So that they can be
// told from the folders of a program still running (this one or another
// instance), the owner holds an exclusive lock (flock) on its folder for as
// long as the folder lives; the system drops the lock with the process, so
// a marked folder whose lock can be taken has no owner any more. The mark
// (the sticky bit, meaningless on a folder only its owner may write) tells
// such a folder from one made by a build that took no lock, whose owner may
// still be running: that one counts as left behind only once untouched for
// a day.
#pragma once
#include <string>

// Whether `name` is `prefix` followed by the six letters or digits that
// mkdtemp and mkstemp put in: a name the program made for itself.
bool qel_is_temporary_name(const std::string& name, const std::string& prefix);

// The system's temporary folder: $TMPDIR, else /tmp, without a trailing "/".
std::string qel_temporary_root();

class qel_staging_folder {
public:
    // Makes root + "/" + prefix + six random characters. Stale folders this
    // user left there before are removed first.
    explicit qel_staging_folder(const std::string& prefix, const std::string& root = qel_temporary_root());
    // Removes the folder with everything in it (links are removed, never
    // followed), then lets the lock go.
    ~qel_staging_folder();
    qel_staging_folder(const qel_staging_folder&) = delete;
    qel_staging_folder& operator=(const qel_staging_folder&) = delete;

    // False when the folder could not be made: path() is empty and error()
    // holds the errno.
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    int error() const { return error_; }

private:
    std::string path_;
    int lock_fd_ = -1;
    int error_ = 0;
};

// Removes from `root` the staging folders of this user that were left
// behind: marked ones whose lock nobody holds, unmarked ones untouched for
// a day. Folders in use, other users' folders, links and every other name
// are left alone. Returns how many folders were removed.
int qel_remove_stale_staging_folders(const std::string& root = qel_temporary_root());
