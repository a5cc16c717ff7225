#include "core/qel_filesaveable.h"

#include "core/qel_configstore.h"
#include "core/qel_dialog_position.h"
#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "core/qel_messagebox.h"
#include "core/qel_report_gathering.h"
#include "core/qel_xml.h"

#include <filesystem>
#include <wx/app.h>
#include <wx/filedlg.h>

namespace {
bool file_exists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The folder of `file` with a trailing separator, and its name: the two
// halves stored under "lastdirname" and "lastfilename".
std::string folder_of(const std::string& file)
{
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string name_of(const std::string& file)
{
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

qel_filesaveable::file_chooser& chooser_hook()
{
    static qel_filesaveable::file_chooser chooser;
    return chooser;
}

// The toolkit's file dialog at the object's remembered dialog position.
std::optional<std::string> ask_with_dialog(const qel_filesaveable::file_request& r)
{
    long style = r.open ? wxFD_OPEN : wxFD_SAVE;
    if (!r.open && r.overwrite_prompt)
        style |= wxFD_OVERWRITE_PROMPT;

    qel_configref config;
    int x = config->get_int("filedialogproperties", r.tag + "posx", 10);
    int y = config->get_int("filedialogproperties", r.tag + "posy", 10);
    // Kept at least 100 pixels inside the display, on every side: a
    // position remembered on a monitor that is gone still opens on screen.
    wxPoint pos = qel_clamp_onto_display(wxPoint(x, y), wxSize(100, 100));

    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxFileDialog dialog(parent, wxString::FromUTF8(r.title + " "), wxString::FromUTF8(r.folder),
                        wxString::FromUTF8(r.name), wxString::FromUTF8(r.wildcard), style, pos);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    wxPoint at = dialog.GetPosition();
    config->set_int("filedialogproperties", r.tag + "posx", at.x);
    config->set_int("filedialogproperties", r.tag + "posy", at.y);
    return dialog.GetPath().utf8_string();
}
}

qel_filesaveable::qel_filesaveable(const std::string& tag, const std::string& wildcard,
                                   const std::string& dialog_title)
    : dialog_title_(dialog_title), wildcard_(wildcard), tag_(tag)
{
    qel_configref config;
    std::string name = config->get_string(config_path(), "lastfilename", "");
    std::string folder = config->get_string(config_path(), "lastdirname", "");
    current_file_ = folder + name;
}

qel_filesaveable::~qel_filesaveable()
{
    qel_configref config;
    config->set_string(config_path(), "lastfilename", name_of(current_file_));
    config->set_string(config_path(), "lastdirname", folder_of(current_file_));
}

std::string qel_filesaveable::extension() const
{
    size_t star = wildcard_.find_last_of('*');
    return star == std::string::npos ? wildcard_ : wildcard_.substr(star + 1);
}

qel_filesaveable::file_chooser qel_filesaveable::set_file_chooser(file_chooser chooser)
{
    file_chooser old = std::move(chooser_hook());
    chooser_hook() = std::move(chooser);
    return old;
}

bool qel_filesaveable::choose_file(bool open, bool overwrite_prompt)
{
    file_request request;
    request.tag = tag_;
    request.title = dialog_title_;
    request.wildcard = wildcard_;
    request.open = open;
    request.overwrite_prompt = overwrite_prompt;
    request.folder = folder_of(current_file_);
    if (request.folder.size() > 1 && request.folder.back() == '/')
        request.folder.pop_back();
    request.name = name_of(current_file_);
    // A remembered name that is only the extension (a hidden ".qel") would
    // be taken by a plain Return and write that hidden file again: the
    // dialog offers no name then.
    if (qel_equal_ignoring_case(request.name, extension()))
        request.name.clear();
    const std::optional<std::string> chosen = chooser_hook() ? chooser_hook()(request) : ask_with_dialog(request);
    if (!chosen)
        return false;
    current_file_ = *chosen;
    return true;
}

bool qel_filesaveable::choose_file_to_save(bool overwrite_prompt)
{
    const std::string previous = current_file_;
    if (!choose_file(false, overwrite_prompt))
        return false;
    const std::optional<std::string> file = qel_name_with_extension(current_file_, extension(), overwrite_prompt);
    if (!file) {
        current_file_ = previous;
        return false;
    }
    current_file_ = *file;
    return true;
}

std::optional<std::string> qel_name_with_extension(const std::string& chosen, const std::string& ext,
                                                   bool overwrite_prompt)
{
    // A name typed without the extension gets it, as the files of a kind
    // are found by it (the load dialogs' filters, the remote loads).
    const std::string name = name_of(chosen);
    const bool fixed_extension = ext.size() > 1 && ext[0] == '.' && ext.find('?') == std::string::npos;
    if (!fixed_extension || name.empty() || qel_contains_ignoring_case(name, ext))
        return chosen;
    const std::string file = chosen + ext;
    // The dialog asked about the name as typed, not about this one.
    if (overwrite_prompt && file_exists(file) &&
        qel_ask_question("The file " + file + " already exists.\nDo you want to replace it?", "Replace file",
                         wxYES_NO | wxICON_QUESTION) != wxID_YES)
        return std::nullopt;
    return file;
}

bool qel_filesaveable::save(bool overwrite_prompt)
{
    if (!save_unavailable().empty()) {
        last_save_ = save_outcome::unavailable;
        last_save_file_ = current_file_;
        return false;
    }
    const std::string previous = current_file_;
    if (unbound_ || !file_exists(current_file_)) {
        if (!choose_file_to_save(overwrite_prompt)) {
            last_save_ = save_outcome::cancelled;
            last_save_file_ = current_file_;
            return false;
        }
    }
    if (!write_chosen(previous))
        return false;
    unbound_ = false;
    return true;
}

bool qel_filesaveable::write_chosen(const std::string& previous)
{
    last_save_file_ = current_file_;
    if (save_file(std::string(current_file_))) {
        last_save_ = save_outcome::written;
        return true;
    }
    last_save_ = save_outcome::failed;
    // A name nothing was written to is no file of this object's: the title
    // still names the previous one, and the next Save must write there
    // rather than to the name that failed (a file perhaps of another show).
    current_file_ = previous;
    return false;
}

bool qel_filesaveable::save_as()
{
    if (!save_unavailable().empty()) {
        last_save_ = save_outcome::unavailable;
        last_save_file_ = current_file_;
        return false;
    }
    const std::string previous = current_file_;
    if (!choose_file_to_save(true)) {
        last_save_ = save_outcome::cancelled;
        last_save_file_ = current_file_;
        return false;
    }
    if (!write_chosen(previous))
        return false;
    // What is in memory is now in that file: a later Save writes it again
    // instead of asking for a name.
    unbound_ = false;
    return true;
}

bool qel_filesaveable::save_path(std::string& path)
{
    const std::string ext = extension();
    if (path.find(ext) == std::string::npos)
        path += ext;
    return save_file(path);
}

bool qel_filesaveable::load()
{
    const std::string previous = current_file_;
    if (!choose_file(true, true))
        return false;
    if (!load_file(std::string(current_file_))) {
        forget_binding_after_failed_load(previous);
        return false;
    }
    unbound_ = false;
    return true;
}

void qel_filesaveable::forget_binding_after_failed_load(const std::string& previous)
{
    // A failed load may have emptied or half-filled the object (the set
    // drops its patches before it reads), so what is in memory belongs to no
    // file now: the next save asks, offering the previous file, instead of
    // writing over it unasked.
    current_file_ = previous;
    if (!keeps_content_when_load_fails())
        unbound_ = true;
}

bool qel_filesaveable::load_path(const std::string& path)
{
    const std::string previous = current_file_;
    std::string file = path;
    if (!file_exists(file)) {
        // The dialog offers the remembered file, not the missing path.
        if (!choose_file(true, true))
            return false;
        file = current_file_;
    }
    if (!load_file(std::string(file))) {
        forget_binding_after_failed_load(previous);
        return false;
    }
    current_file_ = file;
    unbound_ = false;
    return true;
}

namespace {
// What a person is told of a save that wrote nothing: one box, and the same
// line in the log. The box is a question's, not a report's: it comes past
// the run's report limit and with reports switched off, as the person is
// waiting for an answer.
void tell_nothing_saved(const std::string& message)
{
    qel_log_error(message);
    qel_ask_question(message, "Nothing saved", wxOK);
}

// The same, naming the file and the reason.
void tell_nothing_saved(const std::string& file, const std::string& why)
{
    if (why.empty())
        tell_nothing_saved("Nothing was saved: " + file + " could not be written.");
    else if (why.find(file) != std::string::npos)
        tell_nothing_saved("Nothing was saved: " + why);
    else
        tell_nothing_saved("Nothing was saved: " + file + " could not be written: " + why);
}

// The writer's own reason first, then whatever was reported meanwhile.
std::string joined(const std::string& first, const std::string& second)
{
    if (first.empty() || second.find(first) != std::string::npos)
        return second;
    if (second.empty() || first.find(second) != std::string::npos)
        return first;
    return first + "; " + second;
}
}

bool qel_save_asked(qel_filesaveable& object, bool as)
{
    // A closed file chooser alone looks like success, and the object's own
    // report alone would be one of the run's limited boxes: the person who
    // asked is always told, once.
    qel_report_gathering reports;
    const bool ok = as ? object.save_as() : object.save(true);
    switch (object.last_save()) {
    case qel_filesaveable::save_outcome::unavailable:
        tell_nothing_saved("Nothing was saved: " + object.save_unavailable() + ".");
        return false;
    case qel_filesaveable::save_outcome::failed:
        // The name that failed, which is no longer the current file.
        tell_nothing_saved(object.last_save_file(), reports.take());
        return false;
    default:
        break;
    }
    return ok && object.last_save() == qel_filesaveable::save_outcome::written && file_exists(object.get_current_file());
}

bool qel_save_asked(const std::string& file, const std::function<bool(std::string& problem)>& write)
{
    qel_report_gathering reports;
    std::string problem;
    if (write(problem))
        return true;
    tell_nothing_saved(file, joined(problem, reports.take()));
    return false;
}

bool qel_export_asked(const std::string& file, const std::string& bytes)
{
    return qel_save_asked(file, [&](std::string& problem) {
        return qel_save_bytes(file, bytes.data(), bytes.size(), &problem);
    });
}
