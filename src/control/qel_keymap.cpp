/*
 * Loads a controller picture and its face map and turns each usable face into a facet linked to
 * its device. load clears the old state, takes the picture and then lets load_faces read the XML
 * through qel_read_facemap, which picks each facet's kind with qel_face_kind; the faces come last
 * because their corners are divided by the picture's size. reprogram_face edits only the XML file,
 * so the facets show the change after a reload.
 */
#include "control/qel_keymap.h"

#include "control/qel_control_globals.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_mapfacet.h"
#include "core/qel_error.h"
#include "core/qel_number.h"
#include "core/qel_xml.h"

#include <tinyxml.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace {
const char* const default_label = "Drag patch/slider/button here to connect";

struct device_type {
    const char* iotype;
    int kind;
};
constexpr device_type device_types[] = {
    {"keyboard", qel_map_keyboard},
    {"midi", qel_map_midi},
    {"dmx", qel_map_dmx},
};

qel_iobase* device_of_kind(int kind)
{
    switch (kind) {
    case qel_map_keyboard: return g_iokeyboard;
    case qel_map_midi: return g_iomidi;
    case qel_map_dmx: return g_iodmx;
    default: return nullptr;
    }
}

bool has_pair(const TiXmlElement& face, int a, int b)
{
    int x = 0, y = 0;
    // A face without a readable keyA and keyB matches no pair, not even (0, 0).
    return face.QueryIntAttribute("keyA", &x) == TIXML_SUCCESS && face.QueryIntAttribute("keyB", &y) == TIXML_SUCCESS &&
           x == a && y == b;
}

void set_pair(TiXmlElement& face, int a, int b)
{
    face.SetAttribute("keyA", a);
    face.SetAttribute("keyB", b);
}
}

int qel_face_kind(int device_kind, int width, int height, const std::string& claviature)
{
    if (device_kind == qel_map_keyboard)
        return qel_facet_key;
    if (device_kind == qel_map_dmx)
        return qel_facet_dmx_channel;
    if (claviature == "white")
        return qel_facet_white_key;
    if (claviature == "black")
        return qel_facet_black_key;
    // Absolute values, as corners may come in any order. The fader test is strict: 20 by 210 is a
    // fader since 200 < 210, while 20 by 200 stays a key.
    const int w = std::abs(width), h = std::abs(height);
    if (w == h)
        return qel_facet_knob;
    if (w * 10 < h)
        return qel_facet_fader;
    return qel_facet_key;
}

qel_facemap_status qel_read_facemap(const std::string& path, qel_facemap& out)
{
    out = qel_facemap();
    TiXmlDocument doc;
    if (qel_load_document(doc, path) != qel_load_status::loaded || !doc.RootElement())
        return qel_facemap_status::no_file;
    const TiXmlElement* root = doc.RootElement();
    const char* iotype = root->Attribute("iotype");
    for (const device_type& t : device_types)
        if (iotype && std::string(iotype) == t.iotype)
            out.device_kind = t.kind;
    if (out.device_kind < 0)
        return qel_facemap_status::no_type;
    for (const TiXmlElement* e = root->FirstChildElement("face"); e; e = e->NextSiblingElement("face")) {
        qel_face f;
        // Corners are pixels of the map's picture: whole numbers within a
        // bound that keeps every width and height an int. A face with a
        // corner or key that is no such number is left out.
        const std::tuple<const char*, int*, int> numbers[] = {
            {"x1", &f.x1, qel_face_coordinate_limit}, {"y1", &f.y1, qel_face_coordinate_limit},
            {"x2", &f.x2, qel_face_coordinate_limit}, {"y2", &f.y2, qel_face_coordinate_limit},
            {"keyA", &f.keyA, INT_MAX},               {"keyB", &f.keyB, INT_MAX}};
        bool complete = true;
        for (const auto& [name, field, limit] : numbers) {
            // Keys may be negative, down to -INT_MAX, so a face that reprogram_face has unlinked
            // with io_no_key still loads.
            const std::optional<int> v = qel_parse_int(e->Attribute(name), -limit, limit);
            complete = complete && v;
            if (v)
                *field = *v;
        }
        if (!complete)
            continue;
        const char* claviature = e->Attribute("claviature");
        f.kind = qel_face_kind(out.device_kind, f.x2 - f.x1, f.y2 - f.y1, claviature ? claviature : "");
        const char* comment = e->Attribute("comment");
        f.label = comment && *comment ? comment : default_label;
        out.faces.push_back(f);
    }
    return qel_facemap_status::loaded;
}

qel_keymap::qel_keymap(const std::string& name, const std::string& folder) : base_path_(folder + name)
{
    load();
}

qel_keymap::~qel_keymap()
{
    // The facets were given this keymap, so they go while it and its texture still exist.
    facets_.clear();
    free_texture();
}

void qel_keymap::load()
{
    facets_.clear();
    free_texture();
    if (!load_picture(base_path_ + ".png"))
        qel_report_error("cannot load skin texture");
    load_faces();
}

void qel_keymap::reload()
{
    // Cleared before loading, so a request made during the load is kept for the next draw.
    reload_requested_ = false;
    load();
}

void qel_keymap::load_faces()
{
    if (texture_ == 0) {
        qel_report_error("cannot init eventmap w/o bitmap");
        return;
    }
    qel_facemap map;
    switch (qel_read_facemap(base_path_ + ".xml", map)) {
    case qel_facemap_status::no_file:
        qel_report_error("no keymap file");
        return;
    case qel_facemap_status::no_type:
        qel_report_error("please specify type of map");
        return;
    case qel_facemap_status::loaded:
        break;
    }
    qel_iobase* device = device_of_kind(map.device_kind);
    // Floats, so that the divisions below keep their fractions: x1 = 50 in a picture 200 wide
    // gives 0.25.
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    for (const qel_face& f : map.faces) {
        auto facet = std::make_unique<qel_mapfacet>(device, map.device_kind, f.kind, f.keyA, f.keyB, this);
        facet->set_label(f.label);
        // Fractions of the picture; corners kept in the file's order.
        facet->set_bbox(f.x1 / w, f.y1 / h, f.x2 / w, f.y2 / h);
        facets_.push_back(std::move(facet));
    }
}

bool qel_keymap::reprogram_face(int oldA, int oldB, int newA, int newB)
{
    // More than a shortcut: with equal pairs the first pass below would set the face to io_no_key,
    // and the second would no longer find it.
    if (oldA == newA && oldB == newB)
        return true;
    const std::string path = base_path_ + ".xml";
    TiXmlDocument doc;
    std::string problem;
    if (qel_load_document(doc, path, &problem) != qel_load_status::loaded || !doc.RootElement()) {
        qel_report_error("The face map " + path + " could not be read: " + problem);
        return false;
    }
    TiXmlElement* root = doc.RootElement();
    // First free the new pair, so no other face keeps it.
    for (TiXmlElement* e = root->FirstChildElement("face"); e; e = e->NextSiblingElement("face"))
        if (has_pair(*e, newA, newB))
            set_pair(*e, io_no_key, io_no_key);
    // The order matters: going from (0, 60) to (0, 64), the face holding (0, 64) is unlinked
    // before this pass. The other way round, the freeing pass would also unlink the face just
    // changed.
    for (TiXmlElement* e = root->FirstChildElement("face"); e; e = e->NextSiblingElement("face"))
        if (has_pair(*e, oldA, oldB))
            set_pair(*e, newA, newB);
    if (!qel_save_document(doc, path, &problem)) {
        qel_report_error("The face map " + path + " could not be written: " + problem);
        return false;
    }
    return true;
}
