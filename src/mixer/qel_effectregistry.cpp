/*
 * Keeps a set of effect packs found in one folder, indexed by name, and hands owners' parameter
 * requests on to them. The constructor scans at once; scan and pick_up both feed files through
 * add_pack, which stores, indexes, lists and loads a pack, and then sort the name lists. Requests
 * that act on a named effect pass ensure_loaded first, and only then use the result of find
 * without a null check. Pointers from find point into the owned packs, so a new scan or the
 * destructor leaves them dangling.
 */
#include "mixer/qel_effectregistry.h"

#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "mixer/qel_effectregistry_impl.h"
#include "mixer/qel_fxpack.h"
#include "mixer/qel_mixer_globals.h"

#include <algorithm>
#include <cctype>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

namespace {
bool begins_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The folder as an absolute path with a trailing separator.
std::string full_folder_path(const std::string& folder)
{
    // DirName takes the whole text as a folder; otherwise a last part without a trailing separator
    // would be read as a file name and lost from GetPath.
    wxFileName name = wxFileName::DirName(wxString::FromUTF8(folder));
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
}

// Plain files matching "*.*", no folders and no hidden files, in the order
// the folder lists them.
std::vector<std::string> list_files(const std::string& folder)
{
    std::vector<std::string> files;
    wxLogNull quiet;  // a missing folder simply has no effects
    const wxString path = wxString::FromUTF8(folder);
    if (!wxDir::Exists(path))
        return files;
    wxDir dir(path);
    if (!dir.IsOpened())
        return files;
    wxString file;
    for (bool more = dir.GetFirst(&file, "*.*", wxDIR_FILES); more; more = dir.GetNext(&file))
        files.push_back(file.utf8_string());
    return files;
}

// The order the name lists are offered in: the pass-through first (the
// choice an unused slot shows), then alphabetically regardless of case, so
// the lists read the same whatever order the folder happens to list.
bool offered_before(const std::string& a, const std::string& b)
{
    const bool a_none = a == qel_effectregistry::no_effect, b_none = b == qel_effectregistry::no_effect;
    // Decides only when exactly one of the two is the pass-through; two equal ones fall through
    // and compare as equal, as a sort's ordering requires.
    if (a_none != b_none)
        return a_none;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Bytes of UTF-8 names above 127 may be negative as plain char, which tolower must not be
        // given, hence the cast.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names differing only in case still need a fixed order: "Blur" comes before "blur", since 'B'
    // is 66 and 'b' is 98.
    return a < b;
}
}

qel_effectregistry::qel_effectregistry(const std::string& effects_folder) : impl_(std::make_unique<impl>())
{
    impl_->folder_asked = effects_folder;
    impl_->framebuffer = std::make_unique<qel_framebuffer>();
    scan();
}

qel_effectregistry::~qel_effectregistry()
{
    if (g_effectregistry == this)
        g_effectregistry = nullptr;
    // The index holds plain pointers into packs, so it is emptied before the packs go, last one
    // first.
    impl_->by_name.clear();
    while (!impl_->packs.empty())
        impl_->packs.pop_back();
    impl_->framebuffer.reset();
}

void qel_effectregistry::scan()
{
    // Forgetting the given messages lets a name that is still missing after this scan be reported
    // again.
    impl_->reported.clear();
    impl_->by_name.clear();
    while (!impl_->packs.empty())
        impl_->packs.pop_back();
    names_.clear();
    final_names_.clear();

    impl_->folder =
        full_folder_path(impl_->folder_asked.empty() ? qel_app_path("./effects/") : impl_->folder_asked);
    for (const std::string& file : list_files(impl_->folder)) {
        if (begins_with(file, "_"))
            continue;  // an inactive pack
        // The text may stand anywhere in the name, not just as the extension, and the test is
        // case-sensitive: "A.ZIP" is passed over.
        if (file.find("fxpack") == std::string::npos && file.find("zip") == std::string::npos)
            continue;
        add_pack(file);
    }
    sort_names();
}

bool qel_effectregistry::pick_up(const std::string& name)
{
    // Being known is enough: a pack whose load failed also gives true here and is not read again.
    if (find(name))
        return true;
    if (name.empty() || begins_with(name, "_"))
        return false;
    // The order matters when both files exist: "NAME.fxpack" is taken and "NAME.zip" is not looked
    // at.
    for (const char* extension : {".fxpack", ".zip"}) {
        const std::string file = name + extension;
        if (!qel_is_regular_file(impl_->folder + file))
            continue;
        add_pack(file);
        sort_names();
        // Should this pack fail or go again, that is news worth a message.
        impl_->reported.erase("effect " + name + " does not exist");
        return true;
    }
    return false;
}

void qel_effectregistry::add_pack(const std::string& file)
{
    // Only the last extension goes: "a.b.zip" becomes "a.b". Without a dot, rfind gives npos and
    // the whole file name is kept.
    const std::string name = file.substr(0, file.rfind('.'));
    auto pack = std::make_unique<qel_fxpack>(name);
    // Taken before the move empties the unique_ptr; it stays valid when the vector grows, because
    // only the owning pointers move, not the packs.
    qel_fxpack* effect = pack.get();
    impl_->packs.push_back(std::move(pack));
    impl_->by_name[name] = effect;
    names_.push_back(name);
    if (!begins_with(name, "sys_"))
        final_names_.push_back(name);
    // Must come before load, which reads the archive from this path.
    effect->set_path(impl_->folder + file);
    // A pack that fails says why once and stays listed.
    effect->load();
}

void qel_effectregistry::sort_names()
{
    std::stable_sort(names_.begin(), names_.end(), offered_before);
    std::stable_sort(final_names_.begin(), final_names_.end(), offered_before);
}

void qel_effectregistry::report_once(const std::string& text)
{
    if (impl_->reported.insert(text).second)
        qel_report_error(text);
}

bool qel_effectregistry::ensure_loaded(const std::string& name)
{
    qel_fxpack* effect = find(name);
    if (!effect) {
        report_once("effect " + name + " does not exist");
        return false;
    }
    // Cheap to ask every frame: load remembers its outcome, so a loaded pack returns at once and a
    // failed one is not tried again.
    if (!effect->load()) {
        report_once("effect " + name + " could not be loaded");
        return false;
    }
    return true;
}

qel_fxpack* qel_effectregistry::find(const std::string& name) const
{
    auto it = impl_->by_name.find(name);
    return it == impl_->by_name.end() ? nullptr : it->second;
}

size_t qel_effectregistry::effect_count() const
{
    return impl_->by_name.size();
}

const std::string& qel_effectregistry::folder() const
{
    return impl_->folder;
}

bool qel_effectregistry::has_multiple_sources(const std::string& name)
{
    return ensure_loaded(name) && find(name)->sources().size() >= 2;
}

void qel_effectregistry::release_owner(qel_widget* owner)
{
    // Walks packs rather than by_name, so a pack whose name was taken over by a later file lets go
    // of the owner too.
    for (auto& pack : impl_->packs)
        pack->release_owner(owner);
}

bool qel_effectregistry::save_parameters(const std::string& name, qel_widget* owner, TiXmlElement* element)
{
    if (!ensure_loaded(name))
        return false;
    find(name)->save_widgets(owner, element);
    return true;
}

bool qel_effectregistry::load_parameter(const std::string& name, int index, qel_widget* owner,
                                        const TiXmlElement* node, int generation)
{
    if (!ensure_loaded(name))
        return false;
    find(name)->load_widget(owner, index, node, generation);
    return true;
}

bool qel_effectregistry::export_parameters(const std::string& prefix, std::map<std::string, float>& values,
                                           const std::string& name, qel_widget* owner)
{
    if (!ensure_loaded(name))
        return false;
    find(name)->export_values(prefix, values, owner);
    return true;
}

qel_ptr<qel_widget> qel_effectregistry::get_parameter(const std::string& name, qel_widget* owner, int index)
{
    if (!ensure_loaded(name))
        return {};
    return find(name)->get_parameter_widget(owner, index);
}
