// The mixin of every object saved to a file of its own (set, packed show,
// preload bank, playlist, keystone stage, mapping files): it remembers the
// object's file across runs ("/filesaving/lastfile/" + tag), offers the file
// dialogs and runs save, save as, save to a path, load and load from a path
// around the object's own save_file and load_file.
//
// Main thread only (the dialogs are modal). Construction and destruction use
// the configuration store.
#pragma once
#include <functional>
#include <optional>
#include <string>

class qel_filesaveable {
public:
    // wildcard: "*.qes" and the like; its text after the last "*" is the
    // file extension. dialog_title: already translated.
    qel_filesaveable(const std::string& tag, const std::string& wildcard, const std::string& dialog_title);
    // Remembers the current file for the next run.
    virtual ~qel_filesaveable();
    qel_filesaveable(const qel_filesaveable&) = delete;
    qel_filesaveable& operator=(const qel_filesaveable&) = delete;

    // The object writes or reads itself at `file` and reports its own errors.
    virtual bool save_file(const std::string& file) = 0;
    virtual bool load_file(const std::string& file) = 0;

    // While the object cannot write its file at all, what is missing, said
    // for the user; empty once it can. save and save_as then ask for no file
    // and write nothing: a chosen name that stays unwritten would pass for a
    // saved show.
    virtual std::string save_unavailable() const { return {}; }

    // True for an object whose load builds the new content apart and keeps
    // the old one when it fails: a failed load then leaves the binding too.
    virtual bool keeps_content_when_load_fails() const { return false; }

    // Reads `file` as load_file would and changes nothing: empty when
    // load_file can take it, else why not, said for the user. Reports
    // nothing itself. A load that changes several objects (the packed show)
    // checks every file first. Without a check of its own, any file passes.
    virtual std::string check_file(const std::string& file) { (void)file; return {}; }

    // How the last save or save_as ended.
    enum class save_outcome { none, written, cancelled, unavailable, failed };
    save_outcome last_save() const { return last_save_; }
    // The file the last save or save_as meant to write (the current file
    // when it asked for none). After a failed one the current file is again
    // the one before, so this names the file that could not be written.
    const std::string& last_save_file() const { return last_save_file_; }

    // Shows the open (or save) dialog at the object's remembered dialog
    // position; a confirmed file becomes the current file. False on cancel.
    virtual bool choose_file(bool open, bool overwrite_prompt);

    // What a file dialog is asked: the folder and name it offers (never a
    // bare extension) and whether it opens or saves.
    struct file_request {
        std::string tag, title, wildcard;
        bool open = true;
        bool overwrite_prompt = false;
        std::string folder;  // without a trailing separator
        std::string name;
    };
    // The dialog behind choose_file: the chosen path, or nothing on cancel.
    // Replaceable (tests answer it); an empty function restores the
    // toolkit's dialog. Returns the one it replaced.
    using file_chooser = std::function<std::optional<std::string>(const file_request&)>;
    static file_chooser set_file_chooser(file_chooser chooser);

    // Writes to the current file without asking once the object is bound
    // and the file exists; otherwise asks first.
    bool save(bool overwrite_prompt);
    // Always asks (with the overwrite prompt). A written file binds the
    // object, so the next save writes it again without asking. A name that
    // could not be written leaves the current file and the binding as they
    // were (so does a save that asked for a name).
    bool save_as();
    // Writes to `path`, appending the extension when the path holds it
    // nowhere; `path` is changed in place. Current file and binding stay.
    bool save_path(std::string& path);
    // Asks for a file and loads it. Like load_path, keeps the previous
    // current file when the load fails.
    bool load();
    // Loads `path` when it exists, else asks. The current file becomes
    // `path` only when the load succeeds. A failed load unbinds the object:
    // its content may be gone, so the next save asks where to write instead
    // of replacing either file unasked.
    bool load_path(const std::string& path);

    const std::string& get_current_file() const { return current_file_; }
    bool is_unbound() const { return unbound_; }
    const std::string& get_tag() const { return tag_; }
    // The wildcard's text after its last "*" (".qel" for "*.qel").
    std::string extension() const;

protected:
    void set_current_file(const std::string& file) { current_file_ = file; }

private:
    // The save dialog; the chosen name gets the extension when it has none.
    bool choose_file_to_save(bool overwrite_prompt);
    // Writes the current file; when that fails, `previous` is the current
    // file again.
    bool write_chosen(const std::string& previous);
    void forget_binding_after_failed_load(const std::string& previous);
    std::string config_path() const { return "/filesaving/lastfile/" + tag_; }

    std::string dialog_title_;
    std::string wildcard_;
    std::string tag_;
    std::string current_file_;
    bool unbound_ = true;
    save_outcome last_save_ = save_outcome::none;
    std::string last_save_file_;
};

// The file a save dialog's choice stands for: `chosen` with `extension`
// (".qes") added when its name holds the extension nowhere (case ignored);
// an extension that is not a plain ".xyz" adds nothing. When the name so made
// is a file already and overwrite_prompt is set, the person is asked whether
// to replace it (the dialog asked only about the name as typed): nothing on No.
std::optional<std::string> qel_name_with_extension(const std::string& chosen, const std::string& extension,
                                                   bool overwrite_prompt);

// A save a person asked for (a menu entry): save (with the overwrite prompt)
// or save_as. When nothing was written, one box ("Nothing saved") says so,
// naming the file and the reason, and the log gets the same line: what the
// object and the toolkit report meanwhile becomes that reason instead of
// boxes of their own. True only when the file was written whole and is
// there, the only case in which it may be offered as a recent file.
bool qel_save_asked(qel_filesaveable& object, bool as);
// The same answer for a save a person asked for that is no such object's
// (a showfile, an export): `write` writes `file` and, when it cannot, says
// why in `problem` or through the error report, whose lines it gathers.
// False, after the box, when nothing was written.
bool qel_save_asked(const std::string& file, const std::function<bool(std::string& problem)>& write);

// A person's export of `bytes` (a page, a description file) to `file`:
// written whole through qel_save_bytes, and when that fails answered as
// above, with the writer's reason.
bool qel_export_asked(const std::string& file, const std::string& bytes);
