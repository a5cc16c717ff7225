/*
 * Builds the control point grid from the position and texture rectangles, then reshapes it in
 * place by rotation and scale and carries it to and from XML. Points are stored column by column,
 * and the lookups, the keyboard selection and the file format all depend on that order. Rotation
 * and scale are applied as differences from the last applied value, so each wanted value is paired
 * with an applied one. Loading reads the counts and kind first, rebuilds the grid, fills in the
 * points and derives the rectangles from them. Clicks and child events go on to the installed host
 * when there is one.
 */
#include "keystone/qel_keystone2element.h"

#include "core/qel_gl.h"
#include "core/qel_messagebox.h"
#include "core/qel_xml.h"
#include "core/qel_error.h"
#include "keystone/qel_keystone2_host.h"
#include "keystone/qel_keystone_load_origin.h"
#include "mixer/qel_mixer_hooks.h"
#include "mixer/qel_track.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_skin.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget_types.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

namespace {
// One unit of the stored rotation is ten degrees.
constexpr double rotation_unit = 0.17453293005625406;
// These ids share one number space with the control points, which report as i + j (2 to 16 on the
// largest grid), so they start well above it.
constexpr int delete_button_id = 10000;
constexpr int spline_id = 10001;
constexpr int name_label_id = 10002;

// Both conversions name UTF-8 explicitly, so the result does not depend on the system locale.
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).ToStdString(wxConvUTF8);
}

// A whole decimal integer, nothing else in the text.
bool read_integer(const std::string& text, int& out)
{
    // Without this test an empty text would pass as 0, because strtol leaves end on the
    // terminator, just as after a full match.
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // errno catches values too large for long; the range test catches those that fit a 64-bit long
    // but not an int.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

using pivot_selection = qel_selectablepivot<qel_keystone2pivot>;
using element_selection = qel_selectablepivot<qel_keystone2element>;
}

const char* qel_keystone_kind_name(int kind)
{
    // Masks (4) and plain grabbers (7) have no case of their own and come out as "unknown".
    switch (kind) {
    case qel_kind_keystone:
    case qel_kind_beamer_first:
    case qel_kind_beamer_last:
    case qel_kind_beamer_middle:
        return "element";
    case qel_kind_softedge_right:
    case qel_kind_softedge_left:
        return "softedge";
    case qel_kind_grabber_kuma:
        return "grabber_kuma";
    case qel_kind_grabber_dmx:
        return "grabber_dmx";
    case qel_kind_grabber_ip:
        return "grabber_ip";
    default:
        return "unknown";
    }
}

qel_keystone2element::qel_keystone2element(float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                                           float t1, int pivot_count_, int precision_, unsigned kind_,
                                           float overlap_)
    : kind(kind_), precision(precision_), pivot_count(pivot_count_)
{
    position_rect[0] = x0;
    position_rect[1] = y0;
    position_rect[2] = x1;
    position_rect[3] = y1;
    texture_rect[0] = s0;
    texture_rect[1] = t0;
    texture_rect[2] = s1;
    texture_rect[3] = t1;
    overlap = overlap_;
    set_bbox(0.0f, 0.0f, 0.08f, 0.04f);
    set_label("Doubleclick to toggle geometry");

    delete_button = std::make_unique<qel_deletebutton>();
    delete_button->set_bbox(0.0f, 0.0f, 0.032f, 0.032f);
    delete_button->set_receiver(qel_ptr<qel_widget>(this), delete_button_id);
    name_label = std::make_unique<qel_editabletextbutton>();
    name_label->set_receiver(qel_ptr<qel_widget>(this), name_label_id);
    name_label->set_text(translated("Element"));

    // Reads the rectangles, overlap, kind and count, so it has to follow their assignment.
    create_pivots();
    if (kind == qel_kind_softedge_right || kind == qel_kind_softedge_left) {
        // The curve has to exist before the ramp texture is computed from it.
        make_spline();
        update_softedge_texture();
    }
}

qel_keystone2element::~qel_keystone2element()
{
    release_pivots();
    delete_spline();
    release_softedge_texture();
    release_mesh_target();
}

int qel_keystone2element::get_type()
{
    return qel_type_keystone2element;
}

void qel_keystone2element::release_pivots()
{
    // The list is swapped out first, so the element already shows an empty grid while its points
    // are being destroyed. Each handle lets go of its point before the point is deleted.
    std::vector<qel_ptr<qel_keystone2pivot>> old;
    old.swap(pivots);
    for (qel_ptr<qel_keystone2pivot>& p : old) {
        qel_keystone2pivot* raw = p.raw();
        p.release();
        delete raw;
    }
}

// The label is the only store of the name, so a name typed into it in the editor is the one
// save_xml writes.
std::string qel_keystone2element::get_element_name() const
{
    return name_label ? name_label->get_text() : std::string();
}

void qel_keystone2element::set_element_name(const std::string& name)
{
    if (name_label)
        name_label->set_text(name);
}

// --- Grid -----------------------------------------------------------------------

void qel_keystone2element::create_pivots()
{
    release_pivots();
    // A fresh grid is unrotated and at full size, so wanted and applied values restart together. A
    // stale applied value would make the next apply_rotation or apply_scale work from the wrong
    // difference.
    rotation = applied_rotation = 0.0;
    scale_percent = applied_scale = 100;
    if (pivot_count < 1)
        return;
    // A side of one point has no span to divide, and the evaluator maps
    // hold at most max_pivot_count points a side.
    pivot_count = std::clamp(pivot_count, 2, max_pivot_count);
    const int n = pivot_count;
    const float x0 = position_rect[0], y0 = position_rect[1], x1 = position_rect[2], y1 = position_rect[3];
    const float s0 = texture_rect[0], t0 = texture_rect[1], s1 = texture_rect[2], t1 = texture_rect[3];
    const qel_ptr<qel_widget> self(this);
    // i walks the columns and j the rows from the bottom, which puts column i, row j at index (i -
    // 1) * n + (j - 1).
    for (int i = 1; i <= n; ++i) {
        const float c = static_cast<float>(i - 1) / static_cast<float>(n - 1);
        float s = s0 + c * (s1 - s0);
        // Only the outermost column is pushed out, so that neighbouring projectors show a shared
        // strip; the inner columns keep their even spacing. With s0 = 0, s1 = 0.5 and overlap 0.2,
        // e is 0.1 and the last column of a first beamer samples at 0.6.
        const float e = (s1 - s0) * overlap;
        if (i == 1 && (kind == qel_kind_beamer_last || kind == qel_kind_beamer_middle))
            s -= e;
        if (i == n && (kind == qel_kind_beamer_first || kind == qel_kind_beamer_middle))
            s += e;
        for (int j = 1; j <= n; ++j) {
            const float f = static_cast<float>(j - 1) / static_cast<float>(n - 1);
            auto* p = new qel_keystone2pivot(this);
            p->init(s, t0 + f * (t1 - t0), 1.0f, 1.0f, 1.0f, 1.0f);
            p->set_origin(x0 + c * (x1 - x0), y0 + f * (y1 - y0));
            p->set_bbox(-0.013f, -0.02f, 0.013f, 0.02f);
            p->set_receiver(self, i + j);
            pivots.push_back(qel_ptr<qel_keystone2pivot>(p));
        }
    }
}

void qel_keystone2element::apply_rotation()
{
    // Only the change since the last call is turned, because the points already carry the earlier
    // rotation. Going from 2 to 3 turns them by one unit, not three.
    const double delta = (rotation - applied_rotation) * rotation_unit;
    applied_rotation = rotation;
    int w = 0, h = 0;
    qel_mixer_render_size(w, h);
    if (w <= 0 || h <= 0)
        return;
    // Output space is 0..1 on both axes whatever the picture's shape, so x is converted to units
    // of the height before turning and back afterwards. Without this a rotation would shear the
    // surface on an output that is not square.
    const double k = static_cast<double>(h) / static_cast<double>(w);
    for (const qel_ptr<qel_keystone2pivot>& p : pivots) {
        const double x = p->transX / k;
        const double y = p->transY;
        const double r = std::sqrt(x * x + y * y);
        // The arguments are x first, so the angle is measured from the upward axis and a positive
        // change turns clockwise. At 1920 x 1080, k is 0.5625: a point at (0, 0.5) turned by 9
        // units (90 degrees) lands at about (0.281, 0).
        const double t = std::atan2(x, y);
        p->transX = static_cast<float>(r * std::sin(t + delta) * k);
        p->transY = static_cast<float>(r * std::cos(t + delta));
    }
}

void qel_keystone2element::apply_scale()
{
    // A scale of 0 has put the points on the origin, and there is no ratio from there to another
    // size.
    if (applied_scale == 0)
        return;
    // The factor is relative to the size now in the points: 100 to 150 multiplies by 1.5, then 150
    // to 75 by 0.5, which leaves 0.75 of the original.
    const double factor = static_cast<double>(scale_percent) / static_cast<double>(applied_scale);
    applied_scale = scale_percent;
    for (const qel_ptr<qel_keystone2pivot>& p : pivots) {
        p->transX = static_cast<float>(p->transX * factor);
        p->transY = static_cast<float>(p->transY * factor);
    }
}

void qel_keystone2element::move_pivot_selection(int key_code)
{
    const int n = pivot_count;
    // The step is a distance in the point list: neighbours in a column are 1 apart, neighbours in
    // a row are n apart.
    int step = 0;
    if (key_code == 314)
        step = -n;
    else if (key_code == 316)
        step = n;
    else if (key_code == 315)
        step = 1;
    else if (key_code == 317)
        step = -1;
    if (step == 0 || pivots.empty())
        return;
    std::vector<qel_keystone2pivot*> order;
    for (const qel_ptr<qel_keystone2pivot>& p : pivots)
        order.push_back(p.raw());
    // Reversing the list for positive steps lets both directions look for their target at k - m.
    // On a 3 x 3 grid with the right key, index 1 sits at reversed place 7, and place 4 holds
    // index 4, the same row one column on.
    if (step > 0)
        std::reverse(order.begin(), order.end());
    const size_t m = static_cast<size_t>(std::abs(step));
    // The moves are only collected in this loop, so returning early leaves the selection
    // untouched.
    std::vector<qel_keystone2pivot*> moved, targets;
    for (size_t k = 0; k < order.size(); ++k) {
        if (!pivot_selection::is_selected(order[k]))
            continue;
        // A selected point at the edge the step leads out of: nothing moves.
        if (k < m)
            return;
        moved.push_back(order[k]);
        targets.push_back(order[k - m]);
    }
    if (moved.empty())
        return;
    // The new selection is built whole, so that Ctrl (held for these keys)
    // does not keep the points that moved on.
    std::vector<qel_ptr<qel_keystone2pivot>> next;
    // The selection is shared by the points of all elements; those not in moved, such as points of
    // another element, are carried over.
    for (const qel_ptr<qel_keystone2pivot>& p : pivot_selection::get_selection()) {
        if (std::find(moved.begin(), moved.end(), p.raw()) == moved.end())
            next.push_back(p);
    }
    for (qel_keystone2pivot* t : targets)
        next.push_back(qel_ptr<qel_keystone2pivot>(t));
    for (const qel_ptr<qel_keystone2pivot>& p : pivot_selection::get_selection())
        pivot_selection::deselect(p.raw());
    pivot_selection::set_selection(next);
}

void qel_keystone2element::normalize_texture_coordinates()
{
    float tx = 1.0f, ty = 1.0f;
    qel_track::render_texcoord_scale(tx, ty);
    // A scale of zero or less cannot be divided by, so the coordinates stay as they are.
    if (tx <= 0.0f || ty <= 0.0f)
        return;
    for (const qel_ptr<qel_keystone2pivot>& p : pivots) {
        double u = 0.0, v = 0.0;
        p->get_texcoord(u, v);
        // With a scale of 0.75 a stored 0.6 becomes 0.8. The points keep no mark of this, so a
        // second call would divide them again.
        p->set_texcoord(u / tx, v / ty);
    }
}

qel_ptr<qel_keystone2pivot> qel_keystone2element::find_pivot(qel_address_tokens& tokens)
{
    // All five words are taken before any is checked, so a failed match has used them up as well.
    const std::string first = tokens.next();
    const std::string col_word = tokens.next();
    const std::string col_text = tokens.next();
    const std::string row_word = tokens.next();
    const std::string row_text = tokens.next();
    int c = 0, r = 0;
    if (first != "pivot" || col_word != "col" || row_word != "row" || !read_integer(col_text, c) ||
        !read_integer(row_text, r))
        return {};
    const int n = pivot_count;
    if (c < 1 || c > n || r < 1 || r > n)
        return {};
    // On a 4 x 4 grid column 2, row 3 gives 1 * 4 + 2 = 6.
    const size_t index = static_cast<size_t>(c - 1) * static_cast<size_t>(n) + static_cast<size_t>(r - 1);
    if (index >= pivots.size())
        return {};
    return pivots[index];
}

qel_ptr<qel_keystone2pivot> qel_keystone2element::pivot_at(int col, int row)
{
    const int n = pivot_count;
    if (col < 0 || row < 0 || col >= n || row >= n)
        return {};
    const size_t index = static_cast<size_t>(col) * static_cast<size_t>(n) + static_cast<size_t>(row);
    // set_pivot_count changes the count without rebuilding the grid, so until create_pivots runs
    // an index within the count can lie past the end of the list.
    if (index >= pivots.size())
        return {};
    return pivots[index];
}

void qel_keystone2element::source_extent(double& s, double& t)
{
    s = t = 1.0;
    // Masks, soft edges and grabbers do not draw the mixed picture, so they keep the full extent
    // of 1.
    if (kind > qel_kind_beamer_middle)
        return;
    // An element with its own picture never falls back to the mixed picture's extent; if the image
    // has no texture, the extent stays 1.
    if (!source_picture.empty()) {
        if (const qel_skin_image* image = source_image()) {
            s = image->u;
            t = image->v;
        }
        return;
    }
    float fs = 1.0f, ft = 1.0f;
    qel_track::render_texcoord_scale(fs, ft);
    s = fs;
    t = ft;
}

const qel_skin_image* qel_keystone2element::source_image()
{
    if (source_picture.empty())
        return nullptr;
    const std::string key = source_folder + "/" + source_picture;
    // The key is stored even when loading yields no texture, so a missing picture is not looked up
    // again on each call, only once the folder or name changes.
    if (!picture || key != picture_key) {
        picture_key = key;
        picture = std::make_unique<qel_skin_image>(
            qel_skin::load_image_texture({"keystone", source_folder.empty() ? nullptr : source_folder.c_str(),
                                          source_picture.c_str()}));
    }
    return picture->texture ? picture.get() : nullptr;
}

// --- Mouse and children --------------------------------------------------------

void qel_keystone2element::handle_mouse_event(const qel_mouse_event& e)
{
    if (e.kind == qel_mouse_press) {
        element_selection::select(this);
        if (qel_keystone2_host* host = qel_keystone_host())
            host->show_element_page(this);
    } else if (e.kind == qel_mouse_double_click) {
        show_construction = !show_construction;
        // Points are deselected on both showing and hiding, so none stays selected while it cannot
        // be seen.
        for (const qel_ptr<qel_keystone2pivot>& p : pivots) {
            if (pivot_selection::is_selected(p.raw()))
                pivot_selection::deselect(p.raw());
        }
        element_selection::select(this);
        if (qel_keystone2_host* host = qel_keystone_host())
            host->show_element_page(this);
    }
    // Tested after the toggle above: the double click that opens the construction reaches the base
    // pivot, the one that closes it does not. While it is hidden, the handle takes no part in
    // pivot handling.
    if (show_construction)
        qel_pivot::handle_mouse_event(e);
}

void qel_keystone2element::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind_of_event = static_cast<int>(e.kind);
    if (id == delete_button_id && kind_of_event == 1) {
        if (!deletable)
            return;
        const int answer =
            qel_ask_question(translated("Delete this element?"), translated("Delete element"), wxYES_NO);
        if (answer == wxID_YES) {
            // The button that sent this event belongs to the element, so the element must outlive
            // this call; the host takes it out of the stage and leaves the deletion for later.
            if (qel_keystone2_host* host = qel_keystone_host())
                host->delete_element(this);
        }
    } else if (id == spline_id && kind_of_event == 1) {
        // The ramp texture is a baked copy of the curve, so each edit has to rebuild it.
        update_softedge_texture();
    }
}

// --- XML --------------------------------------------------------------------------

void qel_keystone2element::save_xml(TiXmlElement* parent)
{
    if (!parent)
        return;
    TiXmlElement e("Keystone2Element");
    e.SetAttribute("iprecision", precision);
    e.SetAttribute("inumpivots", pivot_count);
    writeDoubleAttribute(&e, "frotation", rotation);
    e.SetAttribute("iscale", scale_percent);
    writeDoubleAttribute(&e, "fopacity", opacity);
    e.SetAttribute("bshowconstruction", show_construction ? 1 : 0);
    e.SetAttribute("type", static_cast<int>(kind));
    e.SetAttribute("element_name", get_element_name());
    e.SetAttribute("mesh_file", mesh_file);
    e.SetAttribute("mesh_current_viewer", mesh_current_viewer);
    e.SetAttribute("mesh_current_projector", mesh_current_projector);
    writeDoubleAttribute(&e, "mesh_fov", mesh_fov);
    qel_pivot::save_xml(&e);
    // The points are written in list order and carry their place in the grid only by that order;
    // load_xml hands them out the same way.
    for (const qel_ptr<qel_keystone2pivot>& p : pivots)
        p->save_xml(&e);
    save_spline(&e);
    // InsertEndChild stores a copy, so attributes or children added to e after this would not
    // reach the document.
    parent->InsertEndChild(e);
}

void qel_keystone2element::load_xml(const TiXmlElement* element, int generation)
{
    if (!element)
        return;
    int i = 0;
    double d = 0.0;
    // Counts and densities from a file are held to what the evaluator maps
    // and a sensible mesh allow: one point a side would divide by zero.
    if (element->QueryIntAttribute("iprecision", &i) == TIXML_SUCCESS)
        precision = std::clamp(i, 2, max_precision);
    // A missing attribute leaves the current count, while a stored 1 becomes 2 and a stored 20
    // becomes 8.
    if (element->QueryIntAttribute("inumpivots", &i) == TIXML_SUCCESS)
        pivot_count = std::clamp(i, 2, max_pivot_count);
    if (readDoubleAttribute(element, "frotation", &d))
        rotation = d;
    if (element->QueryIntAttribute("iscale", &i) == TIXML_SUCCESS)
        scale_percent = i;
    // Unlike the counts above, a missing attribute here switches the construction off instead of
    // keeping its state.
    show_construction = element->QueryIntAttribute("bshowconstruction", &i) == TIXML_SUCCESS && i > 0;
    if (element->QueryIntAttribute("type", &i) == TIXML_SUCCESS)
        kind = static_cast<unsigned>(i);
    // d may still hold the rotation read above; clearing it makes a missing opacity load as 0 and
    // not as that rotation.
    d = 0.0;
    readDoubleAttribute(element, "fopacity", &d);
    opacity = static_cast<float>(d);
    if (const TiXmlElement* own = element->FirstChildElement("Pivot"))
        qel_pivot::load_xml(own, generation);

    // Has to come after the count and kind are read and before the points are, since the loop
    // below fills the points this creates.
    create_pivots();

    if (const char* name = element->Attribute("element_name")) {
        // An empty stored name keeps the present label, which is the translated default on a new
        // element.
        if (*name)
            set_element_name(name);
    }
    if (const char* mesh = element->Attribute("mesh_file")) {
        mesh_file = mesh;
        if (!mesh_file.empty()) {
            bool reported = false;
            // The overload taking an error code reports an unreadable path as no file instead of
            // throwing.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(mesh_file, ec)) {
                if (qel_person_load::active()) {
                    // The locator may put a different path here; with no locator installed the
                    // path is dropped, and nothing is loaded below.
                    mesh_file = qel_locate_mesh_file ? qel_locate_mesh_file(mesh_file) : std::string();
                } else {
                    // No dialog mid-show: the path stays for the next save and
                    // the operator learns of it from the report.
                    qel_report_error("3DS file not found: " + mesh_file);
                    reported = true;
                }
            }
            if (const char* v = element->Attribute("mesh_current_viewer"))
                mesh_current_viewer = v;
            if (const char* p = element->Attribute("mesh_current_projector"))
                mesh_current_projector = p;
            if (readDoubleAttribute(element, "mesh_fov", &d))
                mesh_fov = d;
            // A path already reported as missing is skipped, since load_mesh would add a report of
            // its own for the same file.
            if (!mesh_file.empty() && !reported)
                load_mesh(mesh_file);
        }
    }

    const TiXmlElement* xml_pivot = element->FirstChildElement("Keystone2Pivot");
    for (const qel_ptr<qel_keystone2pivot>& p : pivots) {
        // The text is thrown as a const char*, so a handler for std::exception does not catch it.
        // By then the grid has been rebuilt and the earlier points are loaded, which leaves the
        // element partly changed.
        if (!xml_pivot)
            throw "Null pointer at xml_pivot!";
        p->load_xml(xml_pivot, generation);
        // Takes the next element of whatever name, so the points have to stand together in the
        // file with nothing between them. Points beyond the grid's count are not read.
        xml_pivot = xml_pivot->NextSiblingElement();
    }

    // The boxes start inside out, so the first point sets both ends; this holds for coordinates
    // between -10 and 10.
    float box[4] = {10.0f, 10.0f, -10.0f, -10.0f};
    float tex[4] = {10.0f, 10.0f, -10.0f, -10.0f};
    for (const qel_ptr<qel_keystone2pivot>& p : pivots) {
        double u = 0.0, v = 0.0;
        p->get_texcoord(u, v);
        box[0] = std::min(box[0], p->transX);
        box[1] = std::min(box[1], p->transY);
        box[2] = std::max(box[2], p->transX);
        box[3] = std::max(box[3], p->transY);
        tex[0] = std::min(tex[0], static_cast<float>(u));
        tex[1] = std::min(tex[1], static_cast<float>(v));
        tex[2] = std::max(tex[2], static_cast<float>(u));
        tex[3] = std::max(tex[3], static_cast<float>(v));
    }
    // The rectangles now enclose the loaded points, so a later create_pivots spans the same area
    // with an even grid. Points from x -0.4 to 0.6 give -0.4 and 0.6 as its sides.
    std::copy(box, box + 4, position_rect);
    std::copy(tex, tex + 4, texture_rect);

    // Tests the kind just read from the file, which can differ from the one the element was
    // constructed with.
    if (kind == qel_kind_softedge_right || kind == qel_kind_softedge_left)
        load_spline(element, generation);
}

int qel_keystone2element::mesh_edge_for(int edge)
{
    // 600 gives 1024, 512 stays 512, and zero or less gives 1. The second condition stops at 2^30,
    // because one more doubling would overflow an int.
    int p = 1;
    while (p < edge && p < (1 << 30))
        p <<= 1;
    return p;
}
