/*
 * Recognises a numbered picture sequence by its file names and plays it as a movie.
 * is_image_sequence decides from an existing cache folder, the number of matching files and the
 * answer stored for the folder, and may ask the person when these settle nothing. open collects
 * the matching files again, sorts them and takes the frame count from the list and the picture
 * size from its first file. loadFrame decodes one file into its frame record; getTexture runs it
 * before the pooled base class hands out the texture.
 */
#include "media/qel_cachedpicturefolder.h"

#include "core/qel_configstore.h"
#include "core/qel_helpers.h"
#include "core/qel_main_thread.h"
#include "media/qel_cache_file.h"
#include "media/qel_compress_entry.h"
#include "media/qel_mediaframe.h"
#include "media/qel_picture.h"
#include "media/qel_filecache_settings.h"
#include "media/qel_media_settings.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

namespace media_settings = qel_media_settings;
namespace filecache_settings = qel_filecache_settings;

namespace {

// Every picture decode of every folder, on one thread at a time.
std::mutex folder_load_mutex;

// Progress while a folder is scanned; the opening thread only.
float progress_step = 0.0f;
float progress_value = 0.0f;
int visited_files = 0;

std::string lower(std::string s)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which UTF-8 bytes from 0x80 up can be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Signs count like digits, so shot-0001 has five trailing characters, not four, and its hyphen
// becomes a wildcard too.
bool is_sign_or_digit(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

// Collects the files of one folder (never below it) that match the pattern.
class qel_traverser : public wxDirTraverser {
public:
    qel_traverser(std::vector<std::string>& out, const std::string& pattern) : out_(out), pattern_(pattern) {}
    wxDirTraverseResult OnFile(const wxString& filename) override
    {
        // The count starts at 1 for each scan, so progress moves at the 400th file, the 800th and
        // so on. With 1000 entries the gauge then shows 0.4 and 0.8.
        const int v = visited_files++;
        if (v > 0 && v % 400 == 0) {
            qel_progress_set_text2(wxGetTranslation("Check File: ").utf8_string() +
                                   wxFileName(filename).GetFullName().utf8_string());
            progress_value += 400.0f * progress_step;
            qel_progress_set_gauge1(progress_value);
        }
        const std::string path = filename.utf8_string();
        if (wxMatchWild(wxString::FromUTF8(pattern_), wxString::FromUTF8(lower(path)), false))
            out_.push_back(path);
        return wxDIR_CONTINUE;
    }
    // The traversal asks for folders as well, so each subfolder is reported here, and this result
    // is what keeps it from being entered.
    wxDirTraverseResult OnDir(const wxString&) override { return wxDIR_IGNORE; }

private:
    std::vector<std::string>& out_;  // non-owning; outlives the traversal
    std::string pattern_;
};

}

qel_cachedpicturefolder::qel_cachedpicturefolder()
{
    kind = qel_media_kind::picture_folder;
}

int qel_cachedpicturefolder::collect_sequence_files(const std::string& file, std::vector<std::string>& out)
{
    const wxFileName fn(wxString::FromUTF8(file));
    const std::string name = fn.GetName().utf8_string();
    if (name.empty())
        return 0;
    size_t n = 0;
    while (n < name.size() && is_sign_or_digit(name[name.size() - 1 - n]))
        ++n;
    if (n == 0)
        return 0;
    const std::string folder = fn.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
    const std::string ext = fn.GetExt().utf8_string();
    const std::string pattern =
        lower(folder + name.substr(0, name.size() - n) + std::string(n, '?') + (ext.empty() ? "" : "." + ext));

    wxDir dir(wxString::FromUTF8(folder));
    // n describes the name alone, so it is returned even when the folder can't be read; callers
    // must go by the list.
    if (!dir.IsOpened())
        return static_cast<int>(n);
    // The gauge steps are sized by the folder's own entries.
    wxArrayString entries;
    const size_t count = wxDir::GetAllFiles(wxString::FromUTF8(folder), &entries, wxEmptyString,
                                            wxDIR_FILES | wxDIR_HIDDEN);
    progress_value = 0.0f;
    visited_files = 1;
    progress_step = count ? 1.0f / static_cast<float>(count) : 0.0f;
    qel_traverser traverser(out, pattern);
    dir.Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
    return static_cast<int>(n);
}

std::string qel_cachedpicturefolder::folder_settings_element(const std::string& file, bool with_separator)
{
    const wxFileName fn(wxString::FromUTF8(file));
    std::string folder = fn.GetPath(wxPATH_GET_VOLUME).utf8_string();
    // For a file in the root folder the path without separator is empty, so both forms give the
    // same element. is_image_sequence relies on comparing the two.
    if (with_separator || folder.empty())
        folder = fn.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
    return std::string(filecache_settings::file_settings_path) + qel_configstore::make_key(folder) + "/";
}

// Tests run from the sequence switch through the cache folder and the matching names to the stored
// answer. Settings are written only once at least three files match, so a lone picture leaves no
// entry. An undecided folder that can't be asked about counts as a sequence, but no answer is
// stored, so the question can still come later.
bool qel_cachedpicturefolder::is_image_sequence(const std::string& file, bool may_ask)
{
    qel_configref config;
    if (!config->get_bool(media_settings::sequences_path, media_settings::open_key, media_settings::open_default))
        return false;
    struct stat st;
    const std::string cache = get_cache_folder(file, qel_media_kind::picture_folder, false);
    // An existing cache folder outranks the stored answer: "read_as_pic" is not even looked up
    // then.
    if (::stat(cache.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    const wxFileName fn(wxString::FromUTF8(file));
    const std::string name = fn.GetFullName().utf8_string();
    if (name.empty() || static_cast<unsigned char>(name[0]) >= 0x80)
        return false;

    std::vector<std::string> list;
    const int n = collect_sequence_files(file, list);
    // A name without trailing digits and an unreadable folder both end here, with an empty list.
    if (list.size() < 3)
        return false;

    const std::string element = folder_settings_element(file);
    // The root folder has no name without its separator.
    std::string folder = fn.GetPath(wxPATH_GET_VOLUME).utf8_string();
    if (folder.empty())
        folder = fn.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
    config->set_string(element, "filename", folder);
    std::string choice = config->get_string(element, "internal_externalcodec", "unknown");
    if (choice != "read_as_img_sequence" && choice != "read_as_pic") {
        // Earlier versions keyed the folder with its trailing separator: an
        // answer stored there still counts, and moves to the folder's key.
        const std::string old_element = folder_settings_element(file, true);
        // When both names are the same element, removing the old one would throw away the entry
        // just written.
        if (old_element != element) {
            const TiXmlElement old = config->get_element(old_element);
            const char* stored = old.Attribute("internal_externalcodec");
            const std::string old_choice = stored ? stored : "";
            // The old element goes even if it held no usable answer; its text was copied out
            // first.
            config->remove_element(old_element);
            if (old_choice == "read_as_img_sequence" || old_choice == "read_as_pic") {
                choice = old_choice;
                config->set_string(element, "internal_externalcodec", choice);
            }
        }
    }
    if (choice == "read_as_img_sequence")
        return true;
    if (choice == "read_as_pic")
        return false;
    if (!may_ask || !qel_is_main_thread())
        return true;

    const std::string base = fn.GetName().utf8_string();
    const std::string ext = fn.GetExt().utf8_string();
    // For shot_0250.png, with n = 4, the person reads shot_XXXX.png.
    const std::string message = wxGetTranslation("Image sequence of ").utf8_string() + std::to_string(list.size()) +
                                " images found: " + base.substr(0, base.size() - static_cast<size_t>(n)) +
                                std::string(static_cast<size_t>(n), 'X') + "." + ext + "\n" +
                                wxGetTranslation("Do You want to import this as a sequence?").utf8_string();
    const bool yes = qel_ask_media_question(wxGetTranslation("Image Sequence detected").utf8_string(), message,
                                            wxYES_NO | wxICON_QUESTION) == wxID_YES;
    // Any reply other than yes is remembered as a no, and the folder is not asked about again.
    config->set_string(element, "internal_externalcodec", yes ? "read_as_img_sequence" : "read_as_pic");
    return yes;
}

bool qel_cachedpicturefolder::open(const std::string& path)
{
    qel_configref config;
    set_media_file(path);
    // Chunks a killed writer left half done.
    qel_remove_cache_temp_files(cache_folder);
    // collect_sequence_files appends, so a repeated open must start from an empty list.
    files.clear();
    collect_sequence_files(path, files);
    if (files.empty()) {
        error = "Fileslist is empty for: " + wxFileName(wxString::FromUTF8(path)).GetFullPath().utf8_string();
        return false;
    }
    float gauge = 0.0f;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i % 400 == 0) {
            qel_progress_set_text2(wxGetTranslation("Check File Time: ").utf8_string() +
                                   wxFileName(wxString::FromUTF8(files[i])).GetFullName().utf8_string());
            gauge += 400.0f / static_cast<float>(files.size());
            qel_progress_set_gauge1(gauge);
        }
        struct stat st;
        // Raises file_time to the newest time among the files; a file_time of 0 stays 0.
        if (::stat(files[i].c_str(), &st) == 0 && file_time != 0 && st.st_mtime > file_time)
            file_time = st.st_mtime;
    }
    // Matching ignores case, so the order must too: SHOT_0251.PNG plays
    // after shot_0250.png.
    std::stable_sort(files.begin(), files.end(),
                     [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });

    // The sequence's format comes from the first file's name alone.
    qel_picture::info first;
    qel_picture::status found;
    {
        // The block ends the lock early: loadFrame takes the same non-recursive mutex, which must
        // be free before a frame is decoded further down.
        std::lock_guard<std::mutex> lock(folder_load_mutex);
        found = qel_picture::probe(files.front(), qel_picture::detect::name_only, first);
    }
    if (found == qel_picture::status::unknown_format) {
        error = "do not know image format, fif == FIF_UNKNOWN";
        return false;
    }
    if (found == qel_picture::status::cannot_open) {
        error = "cannot open pic";
        return false;
    }
    if (!setDimensions(static_cast<unsigned>(first.width), static_cast<unsigned>(first.height),
                       static_cast<unsigned>(files.size()), 40.0f, first.transparent, false)) {
        error = "setDimensions failed";
        return false;
    }
    if (!compress_media(*this)) {
        error = "User Canceled";
        return false;
    }
    // The frame rate setting is read only while frames still come from the picture files;
    // otherwise ms_per_frame stays as it is here.
    if (kind > 3 || cache_complete)
        return true;
    switch (config->get_int("/compression/", "framespersecond", 0)) {
    case 0:
        ms_per_frame = 40.0f;
        break;
    case 1:
        ms_per_frame = 1000.0f / 30.0f;
        break;
    case 2:
        ms_per_frame = 1000.0f / 60.0f;
        break;
    default:
        error = "Wrong FPS";
        return false;
    }
    return true;
}

void qel_cachedpicturefolder::loadFrame(int i, int)
{
    qel_mediaframe* record = getFrame(static_cast<unsigned>(std::max(i, 0)));
    if (!record || record->format() != qel_frame_format::none || kind > 3 || cache_complete)
        return;
    // Clamped at both ends: with 10 files, i = 12 picks the last one, files[9].
    const std::string file = files.empty() ? std::string() : files[std::min<size_t>(static_cast<size_t>(std::max(i, 0)), files.size() - 1)];

    std::unique_lock<std::mutex> lock(folder_load_mutex);
    // Declared after the lock: the picture is let go while it is held.
    qel_picture picture;
    // On failure the record keeps its format none, so the next request for this frame tries again.
    if (picture.load(file, qel_picture::detect::name_only) != qel_picture::status::ok)
        return;
    // Every frame takes the first file's size, whatever its own.
    if (!picture.rescale(static_cast<int>(width), static_cast<int>(height)))
        return;
    lock.unlock();
    record->set_pixels(picture.pixels(), static_cast<int>(width * height * 4), qel_frame_format::bgra);
    // Locked again only for the end of the scope: picture is destroyed before lock, and so under
    // the mutex, just as on the early returns.
    lock.lock();
}

void qel_cachedpicturefolder::getTexture(int& frame, qel_media_client* client, int flag)
{
    // Costs a decode only while the record is empty and the cache incomplete; otherwise it returns
    // without touching the file.
    loadFrame(frame);
    qel_pooledmedia::getTexture(frame, client, flag);
}
