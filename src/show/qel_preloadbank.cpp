/*
 * Holds a numbered set of preload places, computes their scrolling grid and keeps their clips in
 * an XML file. build_places makes the widgets, which the bank owns until save_if_default or the
 * destructor deletes them. Code reaches places by an index from 0, while the user counts from 1.
 * Loading checks the document first, then empties the places, fills those the file names and
 * remembers its path. That path decides whether the default file is written back, so places must
 * exist before a load and be saved before they are deleted.
 */
#include "show/qel_preloadbank.h"

#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_gl.h"
#include "core/qel_globals.h"
#include "core/qel_helpers.h"
#include "core/qel_xml.h"
#include "show/qel_grid_settings.h"
#include "show/qel_preloadloadprogress.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/numdlg.h>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

namespace preload_grid = qel_preload_grid_settings;

namespace {
// Writing, loading and checking share this name; changing it would make existing preload files be
// refused.
const char* const root_name = "qelvaroth_preload_file";
const char* const description_name = "clipdescription";

// Cancelling gives an empty list, which import_clips takes as nothing to do.
std::vector<std::string> choose_with_dialog()
{
    wxFileDialog dialog(nullptr, wxGetTranslation("Open Media"), wxEmptyString, wxEmptyString,
                        wxGetTranslation("Any media file |*.*"), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    std::vector<std::string> paths;
    if (dialog.ShowModal() != wxID_OK)
        return paths;
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const wxString& p : chosen)
        paths.push_back(p.utf8_string());
    return paths;
}

// Cancelling gives -1, which import_clips rejects because it is below 1.
int ask_with_prompt(int places)
{
    const long n = wxGetNumberFromUser(
        wxGetTranslation("Loading the selected files starting at the preload place with the number:"),
        wxGetTranslation("Start loading at preload place:"), wxGetTranslation("Start place:"), 1, 1, places, nullptr);
    return static_cast<int>(n);
}

// Makes the path absolute and removes steps such as "show/..", without resolving links. If the
// working folder cannot be read, the name is used as given.
std::string full_path(const std::string& file)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(file, ec);
    return ec ? file : p.lexically_normal().string();
}
}  // namespace

// Both questions are replaceable functions, so an import can run without dialogs; import_clips
// does nothing when either is empty.
std::function<std::vector<std::string>()> qel_preloadbank::choose_files = choose_with_dialog;
std::function<int(int places)> qel_preloadbank::ask_start_place = ask_with_prompt;

qel_preloadbank::qel_preloadbank()
    : qel_filesaveable("preloadbank", "*.qelpreload", wxGetTranslation("Please Select a Preload File").utf8_string())
{
    backdrop_.set_bbox(0.01f, 0.01f, 0.99f, 0.99f);
    // With a range of 0 to 1, the full value makes the 1 - P factor in layout zero, so the grid
    // starts unscrolled.
    scrollbar_.set_value(1.0f);
}

qel_preloadbank::~qel_preloadbank()
{
    // Normally emptied by save_if_default; a bank torn down without it
    // still frees its places.
    while (!places_.empty()) {
        delete places_.back();
        places_.pop_back();
    }
}

// Adds to places_ without emptying it, so call it on an empty bank. The sizes are kept even when
// they are refused; layout then reports nothing to draw.
void qel_preloadbank::build_places(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    // Widened before multiplying, since two large int values could overflow.
    if (rows < 1 || columns < 1 || static_cast<long long>(rows) * columns < 1)
        return;
    // The windows settings dialog keeps these small; a wild value in the
    // configuration must not make millions of widgets.
    const long long count = std::min<long long>(static_cast<long long>(rows) * columns, 10000);
    // Place number 1 sits at index 0. A grid of 200 by 200 stops at 10000 places.
    for (long long n = 1; n <= count; ++n) {
        auto* place = new qel_preloadspacebase(static_cast<unsigned>(n));
        places_.push_back(place);
        place->place_button().set_bboxx2(place->clip().get_width());
        place->place_button().set_bboxy2(place->clip().get_height());
    }
}

void qel_preloadbank::build_configured_places()
{
    qel_configref config;
    const int rows = config->get_int(preload_grid::path, preload_grid::rows_key, preload_grid::rows_default);
    const int cols = config->get_int(preload_grid::path, preload_grid::cols_key, preload_grid::cols_default);
    build_places(rows, cols);
}

// An index outside the bank gives null, and callers use that to skip or stop. The sign is tested
// before the cast, which would turn -1 into a huge index.
qel_preloadspacebase* qel_preloadbank::place(int index) const
{
    return index >= 0 && index < count() ? places_[static_cast<size_t>(index)] : nullptr;
}

qel_widget* qel_preloadbank::place_clip(size_t index)
{
    return index < places_.size() ? &places_[index]->clip() : nullptr;
}

qel_preloadclip* qel_preloadbank::clip(int index) const
{
    qel_preloadspacebase* p = place(index);
    return p ? &p->clip() : nullptr;
}

// --- Layout ------------------------------------------------------------------------------

qel_preload_layout qel_preloadbank::layout(float aspect)
{
    // Computes positions and scales without drawing. With less than one full row of places the
    // result keeps its initial state.
    qel_preload_layout out;
    if (count() < columns_ || columns_ < 1)
        return out;
    out.drawn = true;
    const float W = get_width();
    const float H = get_height();
    const float A = aspect > 0.0f ? aspect : 1.0f;

    // If several places are open, the last one counts.
    for (int i = 0; i < count(); ++i)
        if (places_[static_cast<size_t>(i)]->is_open())
            out.open_index = i;
    // An open place hides the scrollbar, but its width stays reserved, so the grid does not change
    // scale when a place opens or closes.
    out.scrollbar = columns_ >= 2 && rows_ >= columns_ && out.open_index < 0;
    out.scrollbar_width = columns_ >= 2 && rows_ >= columns_ ? 0.04f : 0.0f;
    const float S = out.scrollbar_width;

    // The first place's measurements stand for the whole grid; the check above guarantees that it
    // exists.
    qel_preloadspacebase& first = *places_.front();
    out.gap = first.get_gap();
    const float w = first.get_place_width();
    out.pitch = w + out.gap;
    // While the first place is animated the pitch is 0, which also removes the scroll offset
    // computed below.
    out.row_pitch = first.is_animated() ? 0.0f : first.get_place_height() + first.get_row_gap();
    // Four columns of width 1 with gaps of 0.1 have a pitch of 1.1 and a total of 4.6.
    out.total = static_cast<float>(columns_) * out.pitch + 2.0f * out.gap;
    out.scale_x = (W - 1.1f * S) / out.total;
    out.scale_y = (H / out.total) / A;
    const auto range = scrollbar_.get_range();
    const float P = static_cast<float>(range.first + (range.second - range.first) * scrollbar_.get_value());
    // The scroll range: the rows beyond as many rows as there are columns.
    const float N = static_cast<float>(std::max(rows_ - columns_, 0));
    const float v = out.row_pitch;
    // With 10 rows and 4 columns N is 6: P = 1 gives an offset of -v and P = 0 gives 5v.
    out.scroll_offset = v * (1.0f - P) * N - v;

    // Walk the closed places; an open one takes no cell.
    float x = out.gap;
    float y = out.scroll_offset;
    int drawn = 0;
    for (int i = 0; i < count(); ++i) {
        qel_preloadspacebase& p = *places_[static_cast<size_t>(i)];
        if (p.is_open())
            continue;
        out.cells.push_back({i, x, y});
        ++drawn;
        // A single column steps by each place's own height. Otherwise x returns to the first gap
        // after a full row and y drops by one row; counting drawn places, not indices, closes the
        // hole an open place leaves.
        if (columns_ == 1) {
            y -= p.get_place_height() + p.get_row_gap();
        } else {
            x += out.pitch;
            if (drawn % columns_ == 0) {
                x -= static_cast<float>(columns_) * out.pitch;
                y -= v;
            }
        }
    }
    return out;
}

// --- Contents ----------------------------------------------------------------------------

void qel_preloadbank::clear()
{
    for (qel_preloadspacebase* p : places_)
        p->clip().open_media("null", false);
}

void qel_preloadbank::import_clips()
{
    if (!choose_files || !ask_start_place)
        return;
    const std::vector<std::string> paths = choose_files();
    if (paths.empty())
        return;
    const int n = ask_start_place(count());
    if (n < 1 || n > count())
        return;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Files fill consecutive places, replacing what was there, and those past the last place
        // are dropped. With 10 places, a start of 9 and 4 files, indices 8 and 9 are filled.
        qel_preloadclip* c = clip(n - 1 + static_cast<int>(i));
        if (!c)
            break;
        c->open_media(paths[i], false);
    }
}

// --- Preload files -------------------------------------------------------------------------

namespace {
// The default preload lives in the program's folder and names media that
// came with the program (the shipped clips) by paths from that folder, as
// the shipped file does, so the folder can move or be copied to another
// machine and the default still finds its clips.
void keep_program_paths_relative(TiXmlElement* e)
{
    const std::string folder = qel_app_path("");
    if (const char* movie = e->Attribute("movie")) {
        // Copied first, because the attribute's text belongs to the element and setting the
        // attribute replaces it.
        const std::string m = movie;
        if (m.size() > folder.size() && m.compare(0, folder.size(), folder) == 0)
            e->SetAttribute("movie", m.substr(folder.size()));
    }
    for (TiXmlElement* child = e->FirstChildElement(); child; child = child->NextSiblingElement())
        keep_program_paths_relative(child);
}
}  // namespace

// Reports a failure to the user; write_preload just returns the reason, so write_default can leave
// the reporting to its caller.
bool qel_preloadbank::save_preload(const std::string& path)
{
    std::string problem;
    if (write_preload(path, problem))
        return true;
    qel_report_error("Could not save preload " + path + ": " + problem);
    return false;
}

// The document is built in memory and written as the last step, so an exception while describing a
// clip leaves the file on disk untouched.
bool qel_preloadbank::write_preload(const std::string& path, std::string& problem)
{
    TiXmlDocument doc(path);
    try {
        TiXmlElement root(root_name);
        root.SetAttribute("version", 1918);
        for (int i = 0; i < count(); ++i) {
            qel_preloadclip& c = places_[static_cast<size_t>(i)]->clip();
            // A place whose media could not be opened is written as it was
            // read (its paths too), so it comes back once its media does; a
            // copy of one names the same file.
            if (!c.get_media() && c.missing_media().empty())
                continue;
            TiXmlElement description(description_name);
            // Places without media are left out, so the index has to be stored for a clip to
            // return to its own place.
            description.SetAttribute("place", i);
            c.save_description(&description);
            if (path == default_path() && !c.unopened_description())
                keep_program_paths_relative(&description);
            root.InsertEndChild(description);
        }
        doc.InsertEndChild(root);
    } catch (const std::exception& e) {
        problem = e.what();
        return false;
    } catch (...) {
        problem = "the places could not be described";
        return false;
    }
    return qel_save_document(doc, path, &problem);
}

bool qel_preloadbank::load_preload(const std::string& path)
{
    // The whole file is read before any place changes: a file that cannot
    // be used leaves the bank and its loaded path as they were.
    TiXmlDocument doc;
    std::string problem;
    const qel_load_status status = qel_load_document(doc, path, &problem);
    if (status != qel_load_status::loaded) {
        qel_report_error("Could not load preload " + path + ": "
                         + qel_load_reason(status, problem, "not a preload file"));
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::string(root->Value()) != root_name) {
        qel_report_error("Could not load preload " + path + ": not a preload file");
        return false;
    }

    // Opening media may make textures.
    qel_gl_scope gl;
    clear();
    // Set before the return for a file without clips, so an empty default preload still counts as
    // loaded.
    loaded_path_ = path;
    const TiXmlElement* first = root->FirstChildElement(description_name);
    if (!first)
        return true;
    int n = 0;
    // Counts the same elements the loading loop visits, so the progress ends at 1; four elements
    // advance it by 0.25 each.
    for (const TiXmlElement* e = first; e; e = e->NextSiblingElement())
        ++n;
    const float step = 1.0f / static_cast<float>(n);
    float progress = 0.0f;
    try {
        for (const TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
            progress += step;
            qel_progress_set_gauge2(progress);
            qel_progress_set_gauge1(progress);
            int index = 0;
            // A missing or unreadable place number means the first place.
            if (e->QueryIntAttribute("place", &index) != TIXML_SUCCESS)
                index = 0;
            // Entries for places this bank does not have are skipped, as when the file comes from
            // a larger bank.
            if (qel_preloadclip* c = clip(index))
                c->load_xml(e, qel_clock_ms.load());
        }
    } catch (...) {
        qel_report_error("Could not load preload " + path);
        return false;
    }
    return true;
}

bool qel_preloadbank::save_file(const std::string& file)
{
    return save_preload(full_path(file));
}

// Tests a file without touching the bank, using the same root name as load_preload.
std::string qel_preloadbank::check_file(const std::string& file)
{
    return qel_document_problem(full_path(file), root_name, "not a preload file");
}

bool qel_preloadbank::load_file(const std::string& file)
{
    // Without the toolkit's windows (tools, tests that start only its
    // console half) there is nowhere to show the progress.
    // The console half's application object is no wxApp: ask it before
    // taking it for one.
    std::unique_ptr<qel_preloadloadprogress> progress;
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (app && app->IsGUI())
        progress = std::make_unique<qel_preloadloadprogress>(static_cast<wxApp*>(app)->GetTopWindow(), wxID_ANY,
                                                             "ZEMBA");
    // The progress window lives until this call has returned, so it stays up for the whole load.
    return load_preload(full_path(file));
}

std::string qel_preloadbank::default_path()
{
    return qel_app_path("./preload/default.qelpreload");
}

// A missing default file is not an error: the bank stays as it is and nothing is reported.
void qel_preloadbank::load_default()
{
    std::error_code ec;
    const std::string path = default_path();
    if (std::filesystem::is_regular_file(path, ec))
        load_preload(path);
}

// Saving under another name does not change loaded_path_, so the answer depends on the last load
// alone.
bool qel_preloadbank::saves_to_default() const
{
    return !loaded_path_.empty() && loaded_path_ == default_path();
}

// True also when there was nothing to write; false means the write failed and problem holds the
// reason.
bool qel_preloadbank::write_default(std::string& problem)
{
    return !saves_to_default() || write_preload(loaded_path_, problem);
}

void qel_preloadbank::save_if_default()
{
    const std::string folder = qel_app_path("./preload/");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        ::mkdir(folder.c_str(), 0755);
    // Must come before the loop below, because writing reads the places which that loop deletes.
    // Afterwards the bank is empty and the destructor has nothing left to free.
    if (saves_to_default())
        save_preload(loaded_path_);
    while (!places_.empty()) {
        delete places_.back();
        places_.pop_back();
    }
}
