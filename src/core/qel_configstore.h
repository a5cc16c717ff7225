// The program's settings: one XML file, ./config/config.xml, shared by
// every part of the program through a reference-counted single instance.
//
// Values are addressed by a path of element names below the base element
// ("/windows/misc/") and a key (an attribute of that element). A read that
// finds no usable value stores its default, so the first reader of a key
// decides what ends up in the file.
#ifndef QEL_CONFIGSTORE_H
#define QEL_CONFIGSTORE_H

#include "core/qel_singleton.h"

#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A reference-counted singleton (qel_singleton): the first acquire loads the
// file, the last release writes it and discards the store. Prefer
// qel_configref to pairing acquire and release by hand.
class qel_configstore : public qel_singleton<qel_configstore>
{
public:

    // A one-line description of a problem met while loading the file (for
    // the error report), returned once; empty when there was none.
    static std::string take_load_problem();
    // Why the last write of the file failed or was refused, returned once;
    // empty when it succeeded. A file that could not be read (or a damaged
    // one that could not be kept aside) is never written over by this run.
    static std::string take_save_problem();

    // Turns `text` into a name usable as a key or element name: every byte
    // that is not an ASCII letter or digit becomes '_', letters are lower-
    // cased, and a leading digit gets a "_" in front. `text` is changed in
    // place and the result also returned.
    static std::string make_key(std::string& text);

    int get_int(const std::string& path, const std::string& key, int def);
    bool get_bool(const std::string& path, const std::string& key, bool def);
    double get_double(const std::string& path, const std::string& key, double def);
    std::string get_string(const std::string& path, const std::string& key, const std::string& def);
    std::vector<std::string> get_string_array(const std::string& path, const std::string& name);
    // A copy of the element at `path` with everything below it.
    TiXmlElement get_element(const std::string& path);

    void set_int(const std::string& path, const std::string& key, int value);
    void set_bool(const std::string& path, const std::string& key, bool value);
    void set_double(const std::string& path, const std::string& key, double value);
    void set_string(const std::string& path, const std::string& key, const std::string& value);
    void set_string_array(const std::string& path, const std::string& name,
                          const std::vector<std::string>& items);
    // Replaces the children of the element at `path` by copies of the child
    // elements of `src`; the element's own attributes are kept.
    void set_element_children(const std::string& path, const TiXmlElement& src);
    void remove_element(const std::string& path);

    // Writes the file now (the store is written anyway at the last release).
    // False when the write failed or is refused (see take_save_problem).
    bool save_now();
    std::string file_path() const;

    qel_configstore(const qel_configstore&) = delete;
    qel_configstore& operator=(const qel_configstore&) = delete;

private:
    friend class qel_singleton<qel_configstore>;
    qel_configstore();
    ~qel_configstore();

    // These expect store_mutex to be held by the caller (or the store to be
    // going, for save_locked). Path parts and keys that are no valid XML
    // name are stored under the name qel_xml_name makes of them.
    TiXmlElement* element_at(const std::string& path);
    bool save_locked();
    bool cached_int(const std::string& path, const std::string& key, const std::string& def_text,
                    int* value);

    TiXmlDocument document;
    TiXmlElement* base_element = nullptr;
    std::map<std::string, int> int_cache;
    std::mutex store_mutex;
    std::string path_of_file;
    // Set when the file on disk must not be written over; the reason.
    std::string save_refusal;
};

// Holds one use of the shared store for its lifetime.
using qel_configref = qel_ref<qel_configstore>;

#endif
