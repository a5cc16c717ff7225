#include "core/qel_configstore.h"

#include "core/qel_xml.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <langinfo.h>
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

// Guards the load problem text.
std::mutex load_problem_mutex;

std::string& load_problem()
{
    static std::string text;
    return text;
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

std::string system_encoding_name()
{
    const char* name = nl_langinfo(CODESET);
    return (name && *name) ? std::string(name) : std::string("UTF-8");
}

} // namespace

std::string qel_configstore::take_load_problem()
{
    std::lock_guard<std::mutex> lock(load_problem_mutex);
    std::string text;
    text.swap(load_problem());
    return text;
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
    return text;
}

// Runs under the singleton mutex, before anybody else can see the store.
qel_configstore::qel_configstore()
    : document(config_file), path_of_file(config_file)
{
    struct stat st;
    if (stat(config_folder, &st) != 0)
        mkdir(config_folder, 0777); // the umask decides the final mode

    if (stat(config_file, &st) == 0) {
        if (!document.LoadFile(config_file)) {
            std::string problem;
            if (document.ErrorId() == TiXmlBase::TIXML_ERROR_OPENING_FILE) {
                // Unreadable rather than damaged: leave it where it is.
                problem = "config.xml could not be read; starting from defaults";
            } else {
                // A partly parsed document would silently lose every setting
                // after the fault when written back; keep the original bytes
                // for inspection instead.
                std::string where = document.ErrorDesc();
                if (document.ErrorRow() > 0)
                    where += " at row " + std::to_string(document.ErrorRow());
                if (std::rename(config_file, broken_file) == 0) {
                    problem = "config.xml was damaged (" + where
                            + "), kept as config.xml.broken; starting from defaults";
                } else {
                    problem = "config.xml was damaged (" + where
                            + ") and could not be kept as config.xml.broken ("
                            + std::strerror(errno) + "); starting from defaults";
                }
            }
            std::lock_guard<std::mutex> lock(load_problem_mutex);
            load_problem() = problem;
            document.Clear();
            document.ClearError();
        }
    }
    document.SetValue(path_of_file);

    TiXmlDeclaration declaration("1.0", system_encoding_name(), "no");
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
    qel_save_document(document);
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
            const std::string part = path.substr(pos, slash - pos);
            TiXmlElement* child = e->FirstChildElement(part.c_str());
            if (!child)
                child = e->LinkEndChild(new TiXmlElement(part))->ToElement();
            e = child;
        }
        pos = slash + 1;
    }
    return e;
}

bool qel_configstore::cached_int(const std::string& path, const std::string& key,
                                 const std::string& def_text, int* value)
{
    TiXmlElement* e = element_at(path);
    // The separator keeps ("/a", "bc") and ("/ab", "c") apart.
    const std::string cache_key = path + '\0' + key;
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

double qel_configstore::get_double(const std::string& path, const std::string& key, double def)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    TiXmlElement* e = element_at(path);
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

std::string qel_configstore::get_string(const std::string& path, const std::string& key,
                                        const std::string& def)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    TiXmlElement* e = element_at(path);
    if (key.empty())
        return def;
    const char* text = e->Attribute(key.c_str());
    if (text && *text)
        return text;
    e->SetAttribute(key.c_str(), def.c_str());
    text = e->Attribute(key.c_str());
    return text ? std::string(text) : def;
}

std::vector<std::string> qel_configstore::get_string_array(const std::string& path,
                                                           const std::string& name)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    std::vector<std::string> items;
    TiXmlElement* e = element_at(path);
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

void qel_configstore::set_int(const std::string& path, const std::string& key, int value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    if (!key.empty())
        e->SetAttribute(key.c_str(), std::to_string(value).c_str());
}

void qel_configstore::set_bool(const std::string& path, const std::string& key, bool value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    if (!key.empty())
        e->SetAttribute(key.c_str(), value ? "1" : "0");
}

void qel_configstore::set_double(const std::string& path, const std::string& key, double value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    if (!key.empty())
        writeDoubleAttribute(e, key.c_str(), value);
}

void qel_configstore::set_string(const std::string& path, const std::string& key,
                                 const std::string& value)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    if (!key.empty())
        e->SetAttribute(key.c_str(), value.c_str());
}

void qel_configstore::set_string_array(const std::string& path, const std::string& name,
                                       const std::vector<std::string>& items)
{
    std::lock_guard<std::mutex> lock(store_mutex);
    int_cache.clear();
    TiXmlElement* e = element_at(path);
    if (name.empty())
        return;
    // Every older copy goes, not just the first: a leftover duplicate would
    // be the one found by the next read.
    while (TiXmlElement* old = e->FirstChildElement(name.c_str()))
        e->RemoveChild(old);
    TiXmlElement* array = e->LinkEndChild(new TiXmlElement(name))->ToElement();
    array->SetAttribute(array_count_name, std::to_string(items.size()).c_str());
    for (size_t i = 0; i < items.size(); ++i)
        array->SetAttribute(("item_" + std::to_string(i)).c_str(), items[i].c_str());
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
    return qel_save_document(document);
}

std::string qel_configstore::file_path() const
{
    return path_of_file;
}
