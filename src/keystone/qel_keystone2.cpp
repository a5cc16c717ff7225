// The keystone stage's element list and its keystone file.
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2grabber_ipsink.h"
#include "keystone/qel_keystone2grabber_kuma.h"

#include "core/qel_error.h"
#include "core/qel_globals.h"
#include "core/qel_gl.h"
#include "core/qel_messagebox.h"
#include "core/qel_xml.h"
#include "widgets/qel_widget_globals.h"
#include "widgets/qel_widget_types.h"
#include "widgets/qel_widgetreg.h"

#include <algorithm>
#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace {
// Written by fill_document and demanded by load_document and check_file, so a changed name shuts
// out every file saved before.
constexpr const char* root_name = "QelvarothKeystone2File";
// The caption of the boxes that say why Duplicate made nothing.
constexpr const char* duplicate_caption = "Duplicate Element";
// Written into each saved file. Loading compares the stored number only with
// first_normalized_version, so a file with a higher version than this one is read as a current
// one.
constexpr int file_version = 1918;
// Files written before this version kept texture coordinates in the render
// texture's power-of-two space.
constexpr int first_normalized_version = 1785;
constexpr const char* old_version_warning =
    "Warning: Old keystone file version found ( before 05.2010 ), trying to import\n"
    "Output must have EXACT SIZE as when file was used/saved";

// Matches the word anywhere in the name, so a new grabber kind is covered by "grabber" in
// find_element as long as its kind name contains it.
bool is_grabber_kind_name(const std::string& name)
{
    return name.find("grabber") != std::string::npos;
}

void place(qel_keystone2element* e, double x, double y)
{
    e->set_origin(static_cast<float>(x), static_cast<float>(y));
}

}

int qel_keystone2::get_type()
{
    return qel_type_keystone2;
}

void qel_keystone2::update()
{
    // The widget base's update (tweens, routes) does not run for the stage.
    for (const qel_ptr<qel_keystone2element>& e : elements_)
        e->before_draw_and_render();
}

// The caller owns the result until it is appended and must be ready for null. The rectangles are
// centred on the element's own origin, so place() sets where the middle lies. Elements made here
// take the overlap_value of this moment; changing the setting later does not go through this code
// again.
qel_keystone2element* qel_keystone2::make_element(unsigned kind)
{
    switch (kind) {
    case qel_kind_keystone:
    case qel_kind_beamer_first:
    case qel_kind_beamer_last:
    case qel_kind_beamer_middle:
        return new qel_keystone2element(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 2, 10, kind,
                                        overlap_value);
    case qel_kind_grabber_dmx:
        return new qel_keystone2grabber_dmx();
    case qel_kind_grabber_ip:
        return new qel_keystone2grabber_ipsink();
    case qel_kind_grabber_kuma:
        return new qel_keystone2grabber_kuma();
    case qel_kind_softedge_right:
    case qel_kind_softedge_left:
        return new qel_keystone2element(-0.1f, -0.5f, 0.1f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 4, 2, kind,
                                        overlap_value);
    default:
        return nullptr;
    }
}

// Null is ignored, so a failed make_element can be passed on without leaving an empty entry in the
// list.
void qel_keystone2::append_element(qel_keystone2element* element)
{
    if (element)
        elements_.emplace_back(element);
}

// Labels are compared in the current language, so callers must pass the translated text. The
// grabber branches append and return on their own; only a keystone or soft-edge element reaches
// the common end, where it is centred at 0.5, 0.5.
void qel_keystone2::add_element(const std::string& label)
{
    const std::string keystone = wxGetTranslation("Keystone").utf8_string();
    const std::string softedge = wxGetTranslation("Softedge").utf8_string();
    qel_keystone2element* e = nullptr;
    if (label == keystone)
        e = make_element(qel_kind_keystone);
    else if (label == softedge)
        e = make_element(qel_kind_softedge_right);
    else if (label == wxGetTranslation("DMX Grabber").utf8_string()) {
        // Appended before the question about the send type, so the element already belongs to the
        // stage while the user is asked.
        auto* grabber = new qel_keystone2grabber_dmx();
        place(grabber, 0.4, 0.4);
        append_element(grabber);
        grabber->choose_sendtype();
        return;
    } else if (label == wxGetTranslation("Network Grabber").utf8_string()) {
        auto* grabber = new qel_keystone2grabber_ipsink();
        append_element(grabber);
        grabber->open_settings_dialog();
        return;
    } else if (label == wxGetTranslation("KUMA Grabber").utf8_string()) {
        auto* grabber = new qel_keystone2grabber_kuma();
        append_element(grabber);
        grabber->open_settings_dialog();
        return;
    }
    if (!e)
        return;
    place(e, 0.5, 0.5);
    append_element(e);
}

// Replaces all elements with n beamers side by side, each showing its own nth of the picture, and
// optionally a soft edge on both sides of every inner border. With n = 4 and an overlap of 0.1, h
// is 0.125 and g is 0.025: the beamers are centred at 0.125, 0.375, 0.625 and 0.875, and the edges
// around the first border at 0.225 and 0.275, covering 0.2 to 0.25 and 0.25 to 0.3.
void qel_keystone2::build_panorama()
{
    const int n = std::max(1, beamers);
    const bool soft = add_softedges;
    const float o = std::clamp(overlap_value, 0.0f, 0.2f);
    clear_elements();
    if (n == 1) {
        // A single beamer has no inner border, so the ordinary keystone element over the whole
        // output is enough.
        add_element(wxGetTranslation("Keystone").utf8_string());
    } else {
        const double h = 0.5 / n;       // half a beamer
        const double g = h * 2.0 * o;   // half a soft edge
        const float hf = static_cast<float>(h), gf = static_cast<float>(g);
        std::vector<qel_keystone2element*> beamer_list, edges;
        // x is the centre in the output, u0 to u1 the slice of the picture shown there. Without
        // soft edges the beamer kinds are not used and every element gets kind 0.
        auto beamer = [&](double u0, double u1, unsigned kind, double x) {
            auto* e = new qel_keystone2element(-hf, -0.5f, hf, 0.5f, static_cast<float>(u0), 0.0f,
                                               static_cast<float>(u1), 1.0f, 2, 32, soft ? kind : 0u, o);
            place(e, x, 0.5);
            beamer_list.push_back(e);
        };
        // The rectangle is not centred on its origin: -0.6 to 0.4 placed at 0.6 still covers the
        // full height from 0 to 1.
        auto edge = [&](unsigned kind, double x) {
            auto* e = new qel_keystone2element(-gf, -0.6f, gf, 0.4f, 0.0f, 0.0f, 1.0f, 1.0f, 3, 3, kind, o);
            place(e, x, 0.6);
            edges.push_back(e);
        };
        beamer(0.0, 1.0 / n, qel_kind_beamer_first, h);
        if (soft)
            edge(qel_kind_softedge_right, 2.0 * h - g);
        // Handles the beamers between the first and the last, counted from 1, so with n = 2 it
        // does not run. Each gets an edge on both sides, while the outer two have one on their
        // inner side only.
        for (int i = 2; i <= n - 1; ++i) {
            const double c = (2.0 * i - 1.0) * h;
            if (soft)
                edge(qel_kind_softedge_left, c - h + g);
            beamer(static_cast<double>(i - 1) / n, static_cast<double>(i) / n, qel_kind_beamer_middle, c);
            if (soft)
                edge(qel_kind_softedge_right, c + h - g);
        }
        beamer(static_cast<double>(n - 1) / n, 1.0, qel_kind_beamer_last, 1.0 - h);
        if (soft)
            edge(qel_kind_softedge_left, 1.0 - 2.0 * h + g);
        // Beamers go in before the edges because later elements are drawn on top; an edge under
        // its beamer would be covered.
        for (qel_keystone2element* e : beamer_list)
            append_element(e);
        for (qel_keystone2element* e : edges)
            append_element(e);
    }
    if (!elements_.empty())
        elements_.front()->show_construction = true;
    mask_.fit_to_render_size();
}

// Unlike clear_elements this does not delete at once when a widget registry exists. The selection
// and the context page are dropped even if the element was not in the list.
void qel_keystone2::remove_element(qel_keystone2element* element)
{
    const auto it = std::find_if(elements_.begin(), elements_.end(),
                                 [element](const qel_ptr<qel_keystone2element>& e) { return e.raw() == element; });
    if (it != elements_.end()) {
        // Copied out before the erase, which destroys the list's entry and invalidates the
        // iterator.
        qel_ptr<qel_keystone2element> taken = *it;
        elements_.erase(it);
        // The element may be the one handling the event that removes it:
        // it goes at the start of the next widget pass.
        if (g_widgetreg)
            g_widgetreg->delete_later(qel_ptr<qel_widget>(static_cast<qel_widget*>(taken.raw())));
        else
            delete taken.raw();
    }
    selected_.clear();
    // The context page may be bound to what went.
    notebook_.remove_context_page();
    context_page_ = nullptr;
}

// Rearranges a copy of the list and stores it only at the end, so an early return leaves the order
// alone. The end of the list is the top of the picture. Selected elements keep their order among
// themselves in every step.
void qel_keystone2::change_element_order(int step)
{
    if (elements_.size() < 2 || selected_.empty() || step < 0 || step > 3)
        return;
    auto is_selected = [this](const qel_ptr<qel_keystone2element>& e) {
        return std::find(selected_.begin(), selected_.end(), e) != selected_.end();
    };
    std::vector<qel_ptr<qel_keystone2element>> chosen, others;
    // a becomes the lowest and b the highest selected index; together they bound the block that
    // steps 1 and 2 move.
    size_t a = elements_.size(), b = 0;
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (is_selected(elements_[i])) {
            chosen.push_back(elements_[i]);
            a = std::min(a, i);
            b = i;
        } else {
            others.push_back(elements_[i]);
        }
    }
    // The selection may hold handles that are not in the list; then there is nothing to move.
    if (chosen.empty())
        return;
    std::vector<qel_ptr<qel_keystone2element>> list = elements_;
    switch (step) {
    case 0:
        list = others;
        list.insert(list.end(), chosen.begin(), chosen.end());
        break;
    case 1: {
        if (b + 1 >= list.size())
            return;
        // Instead of moving the block up, the element just above it is put below it. With A B C D
        // and B, C selected, a is 1 and b is 2: D is taken out and inserted at 1, giving A D B C.
        qel_ptr<qel_keystone2element> moved = list[b + 1];
        list.erase(list.begin() + static_cast<long>(b + 1));
        list.insert(list.begin() + static_cast<long>(a), moved);
        break;
    }
    case 2: {
        if (a == 0)
            return;
        // The mirror of step 1: the element just below the block goes above it. With A B C D and
        // B, C selected, A is taken out, which shifts the block down by one, so inserting at b = 2
        // lands right after C and gives B C A D.
        qel_ptr<qel_keystone2element> moved = list[a - 1];
        list.erase(list.begin() + static_cast<long>(a - 1));
        list.insert(list.begin() + static_cast<long>(b), moved);
        break;
    }
    case 3:
        list = chosen;
        list.insert(list.end(), others.begin(), others.end());
        break;
    }
    if (list.size() != elements_.size()) {
        qel_report_error("cannot swap elements");
        return;
    }
    elements_ = list;
}

// Copies by way of the file format: the source writes itself into a scratch node and a fresh
// element of the same kind reads it back. What save_xml and load_xml leave out is therefore not
// copied. The copy goes to the end of the list, on top, and the selection stays with the source.
void qel_keystone2::duplicate_selected_element()
{
    if (selected_.empty()) {
        qel_ask_question(wxGetTranslation("Error: No element selected").utf8_string(), duplicate_caption, wxOK);
        return;
    }
    if (selected_.size() > 1) {
        qel_ask_question(wxGetTranslation("Error: More than one element selected").utf8_string(), duplicate_caption,
                         wxOK);
        return;
    }
    qel_ptr<qel_keystone2element> source = selected_.front();
    // A copy is of the source's own kind: a soft edge stays a soft edge with
    // its ramp, and a grabber is never turned into a keystone element that
    // paints the picture into its grab rectangle.
    qel_keystone2element* copy = make_element(source->get_kind());
    if (!copy) {
        // The mask's surface (selected while the mask is painted) belongs
        // to the one mask; a copy of it would be a warp element in the
        // mask's pixel units.
        const char* why = source->get_kind() == qel_kind_mask ? "Error: The mask surface cannot be duplicated"
                                                              : "Error: This element cannot be duplicated";
        qel_ask_question(wxGetTranslation(why).utf8_string(), duplicate_caption, wxOK);
        return;
    }
    TiXmlElement scratch("dummy");
    source->save_xml(&scratch);
    const TiXmlElement* stored = scratch.FirstChildElement();
    try {
        if (stored)
            copy->load_xml(stored, qel_clock_ms.load());
    } catch (...) {
        // The copy is not in the list yet, so nobody else would free it.
        delete copy;
        throw;
    }
    append_element(copy);
}

// The list is emptied before the first delete, so code that runs during a destructor finds no
// half-deleted elements in it. Each handle is cleared before its element goes.
void qel_keystone2::delete_elements(std::vector<qel_ptr<qel_keystone2element>>& list)
{
    std::vector<qel_ptr<qel_keystone2element>> doomed;
    doomed.swap(list);
    for (qel_ptr<qel_keystone2element>& e : doomed) {
        qel_keystone2element* raw = e.raw();
        e = nullptr;
        delete raw;
    }
}

void qel_keystone2::clear_elements()
{
    // The selection refers to elements of the list and has to go before they are deleted.
    selected_.clear();
    delete_elements(elements_);
}

// Counts matches only, in drawing order: "grabber" with n = 1 gives the second grabber of whatever
// kind, however many warp elements lie between. A negative n, or one past the last match, gives an
// empty handle. Elements whose kind name is "unknown" are never found, even by that word.
qel_ptr<qel_keystone2element> qel_keystone2::find_element(const std::string& kind_name, int n)
{
    if (n < 0)
        return {};
    const bool any_grabber = kind_name == "grabber";
    int count = 0;
    for (const qel_ptr<qel_keystone2element>& e : elements_) {
        if (!e)
            continue;
        const std::string name = qel_keystone_kind_name(static_cast<int>(e->get_kind()));
        const bool match = any_grabber ? is_grabber_kind_name(name) : name == kind_name;
        if (!match || name == "unknown")
            continue;
        if (count == n)
            return e;
        ++count;
    }
    return {};
}

void qel_keystone2::delete_element(qel_keystone2element* element)
{
    remove_element(element);
}

// --- The keystone file ---------------------------------------------------------

bool qel_keystone2::fill_document(TiXmlDocument& doc)
{
    auto* root = new TiXmlElement(root_name);
    root->SetAttribute("Version", file_version);
    // The document owns the root from here on and frees it, also when an element's save_xml
    // throws.
    doc.LinkEndChild(root);
    for (const qel_ptr<qel_keystone2element>& e : elements_)
        e->save_xml(root);
    // A file without its mask would pass for a saved warp.
    if (!mask_.write_xml(root))
        return false;
    controller_.save_xml(root);
    return true;
}

bool qel_keystone2::save_file(const std::string& file)
{
    // Every way to fail, by return value or by exception, ends in the one report below with its
    // reason, so no exception from storing the elements reaches the caller.
    std::string problem;
    try {
        TiXmlDocument doc;
        if (!fill_document(doc))
            problem = "its mask could not be stored";
        else if (qel_save_document(doc, file, &problem))
            return true;
    } catch (const std::exception& e) {
        problem = e.what();
    } catch (...) {
        problem = "its elements could not be stored";
    }
    qel_report_error("Could not save keystone " + file + ": " + problem);
    return false;
}

std::string qel_keystone2::check_file(const std::string& file)
{
    return qel_document_problem(file, root_name, "not a keystone file");
}

bool qel_keystone2::load_file(const std::string& file)
{
    // Covers the reading of the file too; load_document takes its own scope for callers that bring
    // a parsed document.
    qel_modal_scope no_render;
    TiXmlDocument doc;
    std::string problem;
    const qel_load_status status = qel_load_document(doc, file, &problem);
    if (status != qel_load_status::loaded) {
        qel_report_error("keystone file " + file +
                         " could not be read: " + qel_load_reason(status, problem, "not a keystone file"));
        return false;
    }
    return load_document(doc);
}

bool qel_keystone2::load_document(const TiXmlDocument& doc)
{
    qel_modal_scope no_render;
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::string(root->Value()) != root_name) {
        // Some other program's XML: the reader is told what it lacks.
        qel_report_error("keystone file " + std::string(doc.Value()) +
                         " could not be read: not a keystone file (no \"" + root_name + "\" root element)");
        return false;
    }
    // A file without a readable Version counts as current. Version 1784 is still converted, 1785
    // is not.
    int version = 0;
    const bool old = root->QueryIntAttribute("Version", &version) == TIXML_SUCCESS &&
                     version < first_normalized_version;
    if (old)
        qel_report_error(old_version_warning);

    qel_gl_scope gl;
    // The clock alone could repeat within a millisecond: if the last load had 5000 and the clock
    // still says 5000, this one gets 5001.
    const int generation = last_generation_ = std::max(qel_clock_ms.load(), last_generation_ + 1);

    // The new elements are built aside: a damaged element leaves the stage
    // as it was.
    std::vector<qel_ptr<qel_keystone2element>> loaded;
    try {
        for (const TiXmlElement* child = root->FirstChildElement("Keystone2Element"); child;
             child = child->NextSiblingElement("Keystone2Element")) {
            // Stays in force when the type attribute is missing or is no number.
            int kind = qel_kind_keystone;
            child->QueryIntAttribute("type", &kind);
            // A plain element is never a grabber, whatever its type says.
            const bool grabber_kind = kind >= qel_kind_grabber && kind <= qel_kind_grabber_ip;
            qel_keystone2element* e =
                grabber_kind ? nullptr : make_element(kind >= 0 ? static_cast<unsigned>(kind) : 0u);
            // Grabber types and kinds that cannot be made become plain keystone elements, so the
            // node's data is still loaded instead of being dropped.
            if (!e)
                e = make_element(qel_kind_keystone);
            // Listed before load_xml runs: if that throws, the handlers below find the element in
            // loaded and delete it. The grabber loops keep the same order.
            loaded.emplace_back(e);
            e->load_xml(child, generation);
            if (old)
                e->normalize_texture_coordinates();
        }
        // Grabbers after the warp elements: they draw nothing into the
        // output, so the warp elements' layering is the file's.
        for (const TiXmlElement* child = root->FirstChildElement("Keystone2Grabber_DMX"); child;
             child = child->NextSiblingElement("Keystone2Grabber_DMX")) {
            // Grabbers end up as DMX, then IPSink, then KUMA, whatever their order in the file.
            auto* g = new qel_keystone2grabber_dmx();
            loaded.emplace_back(g);
            g->load_xml(child, generation);
        }
        for (const TiXmlElement* child = root->FirstChildElement("Keystone2Grabber_IPSink"); child;
             child = child->NextSiblingElement("Keystone2Grabber_IPSink")) {
            auto* g = new qel_keystone2grabber_ipsink();
            loaded.emplace_back(g);
            g->load_xml(child, generation);
        }
        for (const TiXmlElement* child = root->FirstChildElement("Keystone2Grabber_KUMA"); child;
             child = child->NextSiblingElement("Keystone2Grabber_KUMA")) {
            auto* g = new qel_keystone2grabber_kuma();
            loaded.emplace_back(g);
            g->load_xml(child, generation);
        }
    } catch (const char* what) {
        delete_elements(loaded);
        qel_report_error(std::string("cannot load keystone file ") + doc.Value() + ": " + what);
        return false;
    } catch (const std::exception& what) {
        delete_elements(loaded);
        qel_report_error(std::string("cannot load keystone file ") + doc.Value() + ": " + what.what());
        return false;
    } catch (...) {
        delete_elements(loaded);
        qel_report_error(std::string("cannot load keystone file ") + doc.Value());
        return false;
    }

    // A damaged mask is reported and the stage keeps its own.
    qel_bitmask_content mask;
    const qel_bitmask::read_result mask_read = qel_bitmask::read_xml(root, generation, mask);

    // The whole file is there: it replaces the stage's elements and mask;
    // the controller finds the new pivots by this load's generation.
    clear_elements();
    // elements_ is empty after the clearing, so the swap leaves nothing in loaded that would still
    // need deleting.
    elements_.swap(loaded);
    if (mask_read == qel_bitmask::read_result::read)
        mask_.take(std::move(mask));
    try {
        controller_.load_xml(root, generation);
    } catch (...) {
        return false;
    }
    return true;
}

void qel_keystone2::set_tab_shown(bool shown)
{
    tab_shown_ = shown;
    // The pen belongs to the painter's view: the audience sees it only while
    // the operator paints, and the editor's next draw in mask mode sets it
    // again.
    if (!shown)
        pen_circle_on_output = false;
}
