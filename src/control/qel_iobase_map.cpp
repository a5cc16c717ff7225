// The IO event map of a device: its lines in the configuration store, the
// mapping files, and the text form of IO events.
#include "control/qel_iobase.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "core/qel_configstore.h"
#include "core/qel_error.h"
#include "core/qel_remote_log.h"
#include "core/qel_xml.h"
#include "media/qel_cached_media.h"
#include "mixer/qel_clip.h"
#include "widgets/qel_address_resolver.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <locale>
#include <sstream>

namespace {
// The map lines of an element: its first "iomapline" child and every
// element after it, whatever those are named.
template <class F>
void for_each_line(const TiXmlElement& element, F&& f)
{
    for (const TiXmlElement* e = element.FirstChildElement("iomapline"); e; e = e->NextSiblingElement())
        f(*e);
}

int int_attribute(const TiXmlElement& e, const char* name, int def)
{
    int v = def;
    return e.QueryIntAttribute(name, &v) == TIXML_SUCCESS ? v : def;
}

double double_attribute(const TiXmlElement& e, const char* name)
{
    double v = 0.0;
    readDoubleAttribute(&e, name, &v);
    return v;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool same_keys_and_receiver(const TiXmlElement& a, const TiXmlElement& b)
{
    const iomapline x = read_iomapline(a);
    const iomapline y = read_iomapline(b);
    return x.keyA == y.keyA && x.keyB == y.keyB && x.receiver == y.receiver;
}
}

// --- One line ------------------------------------------------------------------

iomapline read_iomapline(const TiXmlElement& e)
{
    iomapline line;
    line.keyA = int_attribute(e, "keyA", io_no_key);
    line.keyB = int_attribute(e, "keyB", io_no_key);
    line.type = int_attribute(e, "type", 1);
    line.delta = double_attribute(e, "delta");
    line.time_ms = double_attribute(e, "time");
    const char* receiver = e.Attribute("receiver");
    line.receiver = receiver ? receiver : "";
    return line;
}

TiXmlElement iomapline_element(const iomapline& line)
{
    TiXmlElement e("iomapline");
    e.SetAttribute("keyA", line.keyA);
    e.SetAttribute("keyB", line.keyB);
    e.SetAttribute("receiver", line.receiver);
    writeDoubleAttribute(&e, "delta", line.delta);
    writeDoubleAttribute(&e, "time", line.time_ms);
    e.SetAttribute("type", line.type);
    return e;
}

// --- Loading and storing -------------------------------------------------------

void qel_iobase::load_mapping(const TiXmlElement& element)
{
    for (auto& [a, row] : entries_)
        for (auto& [b, e] : row) {
            e.lines.clear();
            e.previews.clear();
        }
    // Rebuilt, not added to: a receiver the new map no longer names must not
    // keep feeding its former key pair.
    receiver_index_.clear();
    for_each_line(element, [this](const TiXmlElement& e) {
        iomapline line = read_iomapline(e);
        if (line.type == 1 || line.type == 2)
            line.delta = line.time_ms = 0.0;
        io_mapentry& en = entry(line.keyA, line.keyB);
        en.keyA = line.keyA;
        en.keyB = line.keyB;
        en.lines.push_back(line);
        receiver_index_[lower(line.receiver)] = {line.keyA, line.keyB};
    });
}

void qel_iobase::set_mapping(const TiXmlElement& element)
{
    learn_windows_.clear();
    std::vector<const TiXmlElement*> lines;
    for_each_line(element, [&lines](const TiXmlElement& e) { lines.push_back(&e); });
    TiXmlElement kept(element.Value());
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool repeated_later = std::any_of(lines.begin() + static_cast<long>(i) + 1, lines.end(),
                                                [&](const TiXmlElement* later) {
                                                    return same_keys_and_receiver(*lines[i], *later);
                                                });
        if (!repeated_later)
            kept.InsertEndChild(*lines[i]);
    }
    load_mapping(kept);
    store_mapping_xml(kept);
}

TiXmlElement qel_iobase::get_mapping_xml()
{
    const std::string path = config_path();
    qel_configref config;
    return config->get_element(path);
}

void qel_iobase::store_mapping_xml(const TiXmlElement& element)
{
    const std::string path = config_path();
    qel_configref config;
    config->set_element_children(path, element);
}

void qel_iobase::rewrite_stored_lines(const std::function<bool(TiXmlElement& line)>& keep)
{
    const TiXmlElement stored = get_mapping_xml();
    TiXmlElement result(stored.Value());
    for_each_line(stored, [&](const TiXmlElement& e) {
        TiXmlElement line(e);
        if (keep(line))
            result.InsertEndChild(line);
    });
    load_mapping(result);
    store_mapping_xml(result);
}

void qel_iobase::move_mapping(int fromA, int fromB, int toA, int toB)
{
    rewrite_stored_lines([&](TiXmlElement& line) {
        const iomapline l = read_iomapline(line);
        if (l.keyA == toA && l.keyB == toB) {
            line.SetAttribute("keyA", io_no_key);
            line.SetAttribute("keyB", io_no_key);
        } else if (l.keyA == fromA && l.keyB == fromB) {
            line.SetAttribute("keyA", toA);
            line.SetAttribute("keyB", toB);
        }
        return true;
    });
}

void qel_iobase::remove_mapping(int keyA, int keyB)
{
    rewrite_stored_lines([&](TiXmlElement& line) {
        const iomapline l = read_iomapline(line);
        return !(l.keyA == keyA && l.keyB == keyB);
    });
}

// --- Mapping files -------------------------------------------------------------

bool qel_iobase::save_file(const std::string& file)
{
    const TiXmlElement stored = get_mapping_xml();
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    TiXmlElement root(stored.Value());
    for_each_line(stored, [&root](const TiXmlElement& e) { root.InsertEndChild(iomapline_element(read_iomapline(e))); });
    doc.InsertEndChild(root);
    std::string problem;
    if (qel_save_document(doc, file, &problem))
        return true;
    qel_report_error("The " + get_name() + " mapping file " + file + " could not be written: " + problem);
    return false;
}

std::string qel_iobase::check_file(const std::string& file)
{
    // A map file's root may carry any name: the device's own.
    return qel_document_problem(file, nullptr, "it holds no map");
}

bool qel_iobase::load_file(const std::string& file)
{
    TiXmlDocument doc;
    std::string problem;
    const qel_load_status status = qel_load_document(doc, file, &problem);
    if (status != qel_load_status::loaded) {
        qel_report_error("The " + get_name() + " mapping file " + file
                         + " could not be read: " + qel_load_reason(status, problem, "it holds no map"));
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root) {
        qel_report_error("The " + get_name() + " mapping file " + file + " holds no map");
        return false;
    }
    store_mapping_xml(*root);
    set_mapping(get_mapping_xml());
    return true;
}

// --- Previews --------------------------------------------------------------------

std::vector<io_preview> qel_iobase::get_previews(int keyA, int keyB)
{
    if (!find_entry(keyA, keyB))
        return {};
    io_mapentry& e = entry(keyA, keyB);
    e.previews.clear();
    qel_ref<qel_address_resolver> resolver;
    for (const iomapline& line : e.lines) {
        try {
            qel_ptr<qel_widget> w = resolver->resolve(line.receiver);
            if (!w)
                continue;
            io_preview p;
            if (line.receiver.find("preload") != std::string::npos) {
                qel_ptr<qel_widget> parent = w->get_parent();
                if (parent && parent->get_type() == qel_type_clip) {
                    auto* clip = dynamic_cast<qel_clip*>(parent.raw());
                    p.texture = clip->get_preview_texture();
                    if (qel_cached_media* m = clip->get_media()) {
                        p.width = m->width;
                        p.height = m->height;
                    }
                }
            } else if (line.receiver.find("set") != std::string::npos && w->get_type() == qel_type_set &&
                       set_patch_preview) {
                p.texture = set_patch_preview(static_cast<int>(line.delta));
            }
            if (p.texture != 0)
                e.previews.push_back(p);
        } catch (const char*) {
        }
    }
    return e.previews;
}

// --- Simulated events -----------------------------------------------------------

namespace {
std::string trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

bool read_number(const std::string& word, float& out)
{
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    if (in.fail() || !(in >> std::ws).eof())
        return false;
    out = static_cast<float>(v);
    return true;
}

bool same_word(const std::string& a, const char* b)
{
    return lower(a) == lower(b);
}
}

void simulate_one_event(const std::string& item, bool from_remote)
{
    // Another machine's bad text is its problem: a log line, never a box.
    const auto report = [from_remote](const std::string& text) {
        if (from_remote)
            qel_log_remote("simulate event", text);
        else
            qel_report_error(text);
    };
    std::istringstream in(item);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.size() < 2) {
        report("simulate event: not enough arguments");
        return;
    }
    float value = 0.0f;
    if (words.size() > 2 && !read_number(words[2], value)) {
        report("simulate event: cannot read value");
        return;
    }
    int type = io_event_set;
    if (words.size() > 3) {
        if (same_word(words[3], "Increment"))
            type = io_event_increment;
        else if (same_word(words[3], "Decrement"))
            type = io_event_decrement;
    }
    qel_iobase* device = nullptr;
    int source = 0;
    if (same_word(words[0], "Midi")) {
        device = g_iomidi;
        source = io_source_midi;
    } else if (same_word(words[0], "DMX")) {
        device = g_iodmx;
        source = io_source_dmx;
    } else if (same_word(words[0], "Keyboard")) {
        device = g_iokeyboard;
        source = io_source_keyboard;
    }
    // "Wii" names a device this program never has.
    if (!device) {
        report("simulate event: cannot read receiver " + words[0]);
        return;
    }
    int keyA = io_no_key, keyB = io_no_key;
    device->text_to_key(words[1], keyA, keyB);
    if (keyA == io_no_key || keyB == io_no_key) {
        report("simulate event: cannot read event, copy/past from I/O panel");
        return;
    }
    device->post_event(keyA, keyB, value, type, source);
}

std::string qel_simulate_key_text(const std::string& key_text)
{
    std::string out;
    for (char c : key_text) {
        if (c == ',')
            out += qel_comma_key_text;
        else
            out += c;
    }
    return out;
}

void simulate_event(const std::string& text, bool from_remote)
{
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        simulate_one_event(trim(item), from_remote);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}
