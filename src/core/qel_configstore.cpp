#include "core/qel_configstore.h"

#include "core/qel_xml.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const char* const config_folder = "./config";
const char* const config_file = "./config/config.xml";
const char* const broken_file = "./config/config.xml.broken";
const char* const root_name = "QelvarothConfiguration20";
const char* const base_name = "Configuration0";
const char* const array_count_name = "string_array_count";

// A damaged count must not make a reader build millions of empty strings.
const int max_array_items = 1 << 20;

// Guards the load and save problem texts.
std::mutex problem_mutex;

std::string& load_problem()
{
    static std::string text;
    return text;
}

std::string& save_problem()
{
    static std::string text;
    return text;
}

void set_problem(std::string& slot, const std::string& text)
{
    std::lock_guard<std::mutex> lock(problem_mutex);
    slot = text;
}

std::string take_problem(std::string& slot)
{
    std::lock_guard<std::mutex> lock(problem_mutex);
    std::string text;
    text.swap(slot);
    return text;
}

// Moves a damaged file aside under the first free name of "config.xml.broken",
// "config.xml.broken.1", ... so that no earlier damaged copy is lost. Returns
// the name used, or empty when the file could not be moved.
std::string keep_damaged_copy(std::string& error)
{
    for (int n = 0; n < 1000; ++n) {
        const std::string name = n == 0 ? std::string(broken_file)
                                        : std::string(broken_file) + "." + std::to_string(n);
        if (renameat2(AT_FDCWD, config_file, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS) {
            error = std::strerror(errno);
            return std::string();
        }
        // A file system without the no-replace rename: look before moving.
        struct stat st;
        if (lstat(name.c_str(), &st) == 0)
            continue;
        if (std::rename(config_file, name.c_str()) == 0)
            return name;
        error = std::strerror(errno);
        return std::string();
    }
    error = "too many damaged copies kept already";
    return std::string();
}

std::string file_name_of(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal integer at the start of `text` (after white space); the
// rest of the text is ignored. Out-of-range values are clamped.
bool parse_int_prefix(const char* text, int* out)
{
    if (!text)
        return false;
    const char* p = text;
    while (is_blank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

std::string qel_configstore::take_load_problem()
{
    return take_problem(load_problem());
}

std::string qel_configstore::take_save_problem()
{
    return take_problem(save_problem());
}

std::string qel_configstore::make_key(std::string& text)
{
    for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'Z')
            c = static_cast<char>(u - 'A' + 'a');
        else if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')))
            c = '_';
    }
    // A name may not begin with a digit. The store would make such a name
    // valid the same way, so keys made before this rule read back alike.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
        text.insert(text.begin(), '_');
    return text;
}

// Runs under the singleton mutex, before anybody else can see the store.
qel_configstore::qel_configstore()
    : path_of_file(config_file)
{
    struct stat st;
    if (stat(config_folder, &st) != 0)
        mkdir(config_folder, 0755); // the umask may take more away, never add

    std::string reason;
    switch (qel_load_document(document, config_file, &reason)) {
    case qel_load_status::loaded:
    case qel_load_status::missing:
        break;
    case qel_load_status::unreadable:
        // The settings are still in that file; a file of defaults must not
        // take their place at exit.
        save_refusal = "config.xml could not be read at start-up; it is left as it was";
        set_problem(load_problem(), "config.xml could not be read (" + reason
                                        + "); starting from defaults, and settings will not be saved");
        document.Clear();
        break;
    case qel_load_status::damaged:
    case qel_load_status::not_xml:
    case qel_load_status::too_deep: {
        // A partly parsed document would silently lose every setting after
        // the fault when written back; keep the original bytes for
        // inspection instead, and every earlier damaged copy with them.
        const std::string& where = reason;
        std::string error;
        const std::string kept = keep_damaged_copy(error);
        if (!kept.empty()) {
            set_problem(load_problem(), "config.xml was damaged (" + where + "), kept as " + file_name_of(kept)
                                            + "; starting from defaults");
        } else {
            save_refusal = "config.xml was damaged and could not be kept aside; it is left as it was";
            set_problem(load_problem(), "config.xml was damaged (" + where + ") and could not be kept aside ("
                                            + error + "); starting from defaults, and settings will not be saved");
        }
        document.Clear();
        document.ClearError();
        break;
    }
    }
    document.SetValue(path_of_file);

    // Every text in the store is UTF-8 (loading converts, writes repair),
    // so that is what the file says it holds.
    TiXmlDeclaration declaration("1.0", "UTF-8", "no");
    TiXmlNode* first = document.FirstChild();
    if (!first)
        document.InsertEndChild(declaration);
    else if (first->ToDeclaration())
        document.ReplaceChild(first, declaration);
    else
        document.InsertBeforeChild(first, declaration);

    TiXmlElement* root = document.FirstChildElement(root_name);
    if (!root)
        root = document.LinkEndChild(new TiXmlElement(root_name))->ToElement();
    base_element = root->FirstChildElement(base_name);
    if (!base_element)
        base_element = root->LinkEndChild(new TiXmlElement(base_name))->ToElement();
}

// Runs under the singleton mutex after the last user has gone, so store_mutex
// is not needed (and must not be taken: the two are never held together).
qel_configstore::~qel_configstore()
{
    save_locked();
}

bool qel_configstore::save_locked()
{
    if (!save_refusal.empty()) {
        set_problem(save_problem(), save_refusal);
        return false;
    }
    std::string problem;
    if (qel_save_document(document, path_of_file, &problem))
        return true;
    set_problem(save_problem(), problem);
    return false;
}

TiXmlElement* qel_configstore::element_at(const std::string& path)
{
    TiXmlElement* e = base_element;
    std::string::size_type pos = 0;
    while (pos < path.size()) {
        std::string::size_type slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > pos) {
            const std::string part = qel_xml_name(path.substr(pos, slash - pos));
            TiXmlElement* child = e->FirstChildElement(part.c_str());
            if (!child)
                child = e->LinkEndChild(new TiXmlElement(part))->ToElement();
            e = child;
        }
        pos = slash + 1;
    }
    return e;
}

bool qel_configstore::cached_int(const std::string& path, const std::string& key_text,
                                 const std::string& def_text, int* value)
{
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    // The separator keeps ("/a", "bc") and ("/ab", "c") apart.
    const std::string cache_key = path + '\0' + key_text;
    auto it = int_cache.find(cache_key);
    if (it != int_cache.end()) {
        *value = it->second;
        return true;
    }
    if (key.empty())
        return false; // an attribute without a name would spoil the file
    if (!parse_int_prefix(e->Attribute(key.c_str()), value)) {
        e->SetAttribute(key.c_str(), def_text.c_str());
        if (!parse_int_prefix(e->Attribute(key.c_str()), value))
            return false;
    }
    int_cache[cache_key] = *value;
    return true;
}

int qel_configstore::get_int(const std::string& path, const std::string& key, int def)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int value = def;
    if (!cached_int(path, key, std::to_string(def), &value))
        return def;
    return value;
}

bool qel_configstore::get_bool(const std::string& path, const std::string& key, bool def)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int value = def ? 1 : 0;
    if (!cached_int(path, key, def ? "1" : "0", &value))
        return def;
    return value > 0;
}

double qel_configstore::get_double(const std::string& path, const std::string& key_text, double def)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    if (key.empty())
        return def;
    double value = def;
    if (qel_parse_double_prefix(e->Attribute(key.c_str()), &value) != qel_number_text::number) {
        // Read back what was stored so the caller sees the same (rounded)
        // value now as after the next start.
        writeDoubleAttribute(e, key.c_str(), def);
        if (qel_parse_double_prefix(e->Attribute(key.c_str()), &value) != qel_number_text::number)
            value = def;
    }
    return value;
}

std::string qel_configstore::get_string(const std::string& path, const std::string& key_text,
                                        const std::string& def)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    if (key.empty())
        return def;
    const char* text = e->Attribute(key.c_str());
    if (text && *text)
        return text;
    e->SetAttribute(key.c_str(), qel_to_utf8(def).c_str());
    text = e->Attribute(key.c_str());
    return text ? std::string(text) : def;
}

std::vector<std::string> qel_configstore::get_string_array(const std::string& path,
                                                           const std::string& name_text)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    std::vector<std::string> items;
    TiXmlElement* e = element_at(path);
    const std::string name = qel_xml_name(name_text);
    if (name.empty())
        return items;
    const TiXmlElement* array = e->FirstChildElement(name.c_str());
    if (!array)
        return items;
    int count = 0;
    if (!parse_int_prefix(array->Attribute(array_count_name), &count) || count < 0)
        count = 0;
    if (count > max_array_items)
        count = max_array_items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string item_name = "item_" + std::to_string(i);
        const char* text = array->Attribute(item_name.c_str());
        items.emplace_back(text ? text : "");
    }
    return items;
}

TiXmlElement qel_configstore::get_element(const std::string& path)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    return TiXmlElement(*element_at(path));
}

void qel_configstore::set_int(const std::string& path, const std::string& key_text, int value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    if (!key.empty())
        e->SetAttribute(key.c_str(), std::to_string(value).c_str());
}

void qel_configstore::set_bool(const std::string& path, const std::string& key_text, bool value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    if (!key.empty())
        e->SetAttribute(key.c_str(), value ? "1" : "0");
}

void qel_configstore::set_double(const std::string& path, const std::string& key_text, double value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    if (!key.empty())
        writeDoubleAttribute(e, key.c_str(), value);
}

void qel_configstore::set_string(const std::string& path, const std::string& key_text,
                                 const std::string& value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    const std::string key = qel_xml_name(key_text);
    // Texts are kept in UTF-8; stray 8-bit bytes are taken as Latin-1.
    if (!key.empty())
        e->SetAttribute(key.c_str(), qel_to_utf8(value).c_str());
}

void qel_configstore::set_string_array(const std::string& path, const std::string& name_text,
                                       const std::vector<std::string>& items)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    const std::string name = qel_xml_name(name_text);
    if (name.empty())
        return;
    // Every older copy goes, not just the first: a leftover duplicate would
    // be the one found by the next read.
    while (TiXmlElement* old = e->FirstChildElement(name.c_str()))
        e->RemoveChild(old);
    TiXmlElement* array = e->LinkEndChild(new TiXmlElement(name))->ToElement();
    array->SetAttribute(array_count_name, std::to_string(items.size()).c_str());
    for (size_t i = 0; i < items.size(); ++i)
        array->SetAttribute(("item_" + std::to_string(i)).c_str(), qel_to_utf8(items[i]).c_str());
}

void qel_configstore::set_element_children(const std::string& path, const TiXmlElement& src)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    // Copy first: `src` may itself lie below the element being emptied.
    std::vector<TiXmlNode*> copies;
    for (const TiXmlElement* c = src.FirstChildElement(); c; c = c->NextSiblingElement())
        copies.push_back(c->Clone());
    e->Clear();
    for (TiXmlNode* copy : copies)
        e->LinkEndChild(copy);
}

void qel_configstore::remove_element(const std::string& path)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    TiXmlNode* parent = e->Parent();
    if (!parent)
        return;
    parent->RemoveChild(e);
    if (e == base_element) {
        // Every path starts at the base, so it has to exist afterwards:
        // the next one of that name, or a fresh empty one.
        base_element = parent->FirstChildElement(base_name);
        if (!base_element)
            base_element = parent->LinkEndChild(new TiXmlElement(base_name))->ToElement();
    }
}

bool qel_configstore::save_now()
{
    std::lock_guard<std::mutex> lock(store_mutex);
    return save_locked();
}

std::string qel_configstore::file_path() const
{
    return path_of_file;
}
