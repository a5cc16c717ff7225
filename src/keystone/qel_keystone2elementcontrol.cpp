/*
 * Gives the selected keystone elements one panel of number fields, lists and buttons, and writes
 * changes back to them. set_elements() binds a selection, takes the shown values from its first
 * element and builds a target list each for grade, pivots, rotation and scale; apply_controls()
 * later writes only to those targets. The child widgets report through on_child_changed(), which
 * sorts events by kind and sender id. The applying flag keeps values that the panel itself shows
 * from being written back. The lists point into name vectors kept by the panel, so a list is
 * detached before its vector is replaced.
 */
#include "keystone/qel_keystone2elementcontrol.h"

#include "core/qel_error.h"
#include "core/qel_helpers.h"
#include "keystone/qel_keystone2_host.h"
#include "keystone/qel_keystone2element.h"
#include "widgets/qel_widget_types.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>
#include <wx/filedlg.h>
#include <wx/intl.h>

namespace {
std::string translated(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// A cancelled dialog gives an empty string, which on_child_changed() takes as no choice.
std::string ask_mesh_file_dialog()
{
    return std::string(wxFileSelector(wxGetTranslation("3DS File"), wxEmptyString, wxEmptyString, wxEmptyString,
                                      "*.3ds", wxFD_OPEN)
                           .utf8_str());
}

void set_field(qel_intcontrol& field, const char* prefix, int lo, int hi)
{
    field.prefix = translated(prefix);
    field.shown_prefix = field.prefix;
    field.min_value = lo;
    field.max_value = hi;
    field.step = 1;
}

// Each target list keeps an element only while every element before it had
// the same value: the first element that differs empties it for good.
template <class Same>
void narrow(std::vector<qel_ptr<qel_keystone2element>>& targets, bool& broken, const qel_ptr<qel_keystone2element>& e,
            Same same)
{
    // Once broken, later elements with the matching value stay out too. For grades 10, 12, 10 the
    // list goes from one entry to none and stays empty.
    if (broken)
        return;
    if (same(*e)) {
        targets.push_back(e);
    } else {
        targets.clear();
        broken = true;
    }
}
}

// Can be replaced to get the path from somewhere other than the dialog; an empty function counts
// as no choice.
std::function<std::string()> qel_keystone2elementcontrol::ask_mesh_file = ask_mesh_file_dialog;

qel_keystone2elementcontrol::qel_keystone2elementcontrol()
{
    set_bbox(0.0f, 0.0f, 19.5f, 6.25f);
    const qel_ptr<qel_widget> self(this);

    set_field(grade_field, "Grade ", 2, qel_keystone2element::max_precision);
    set_field(pivots_field, "Pivots ", 2, qel_keystone2element::max_pivot_count);
    // The field counts in hundredths: -1800 to 1800 stands for a rotation of -18.00 to 18.00.
    set_field(rotation_field, "Rotation ", -1800, 1800);
    set_field(scale_field, "Scale ", 50, 150);
    set_field(angle_field, "Angle", 5, 170);
    // Setting the start values reports to nobody yet.
    scale_field.set_int(100);
    angle_field.set_int(45);
    grade_field.set_receiver(self, report_grade);
    pivots_field.set_receiver(self, report_pivots);
    rotation_field.set_receiver(self, report_rotation);
    scale_field.set_receiver(self, report_scale);
    angle_field.set_receiver(self, report_angle);

    const char* order_texts[4] = {"++", "+", "-", "--"};
    for (int i = 0; i < 4; ++i) {
        qel_textbutton& b = order_buttons[i];
        b.set_text(order_texts[i]);
        b.set_bbox(0.0f, 0.0f, 2.0f, 1.0f);
        b.set_label(translated("Change element drawing order"));
        b.alignment = 1;
        // The id offset, 0 to 3 from "++" to "--", is what the host later receives, so texts and
        // ids have to keep the same order.
        b.set_receiver(self, report_order_first + i);
    }

    load_mesh_button.set_text(translated("Load 3DS"));
    load_mesh_button.set_bboxx2(4.0f);
    load_mesh_button.set_receiver(self, report_load_mesh);
    duplicate_button.set_text(translated("Duplicate"));
    duplicate_button.set_bboxx2(4.0f);
    duplicate_button.set_receiver(self, report_duplicate);

    // The list widths are derived from the two buttons, so those need their own width first.
    const float mesh_list_width = load_mesh_button.get_width();
    projector_mesh_list.set_bboxx2(mesh_list_width);
    projector_mesh_list.set_receiver(self, report_projector_mesh);
    viewer_mesh_list.set_bboxx2(mesh_list_width);
    viewer_mesh_list.set_receiver(self, report_viewer_mesh);
    angle_field.set_bboxx2(projector_mesh_list.get_width() - 2.0f);

    const float source_list_width = load_mesh_button.get_width() + duplicate_button.get_width() + 0.1f;
    folder_list.set_bboxx2(source_list_width);
    folder_list.set_receiver(self, report_folder);
    picture_list.set_bboxx2(source_list_width);
    picture_list.set_receiver(self, report_picture);

    load_skin_lists(qel_app_path("skin/keystone"));
}

qel_keystone2elementcontrol::~qel_keystone2elementcontrol()
{
    // The lists must not outlive the entries they point into.
    folder_list.set_elements(nullptr);
    picture_list.set_elements(nullptr);
    projector_mesh_list.set_elements(nullptr);
    viewer_mesh_list.set_elements(nullptr);
}

int qel_keystone2elementcontrol::get_type()
{
    return qel_type_keystone2elementcontrol;
}

// Finds the .png files below the folder and lists picture and folder names apart, sorted by file
// name and by folder name. A file shapes/Star.soft.png gives the picture Star, cut at the first
// dot, and the folder shapes. A folder that can't be opened leaves just Normal and no folder
// names.
qel_keystone2elementcontrol::skin_lists qel_keystone2elementcontrol::scan_skin_folder(const std::string& folder)
{
    std::set<std::string> pictures{"Normal"};
    std::set<std::string> folders;
    std::error_code ec;
    namespace fs = std::filesystem;
    // The error-code form keeps a missing folder or a failed step from throwing; either one ends
    // the walk, and the names found so far are kept.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        // A separate code, so that a file whose type can't be read is skipped without ending the
        // walk.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || p.extension() != ".png")
            continue;
        pictures.insert(p.filename().string());
        folders.insert(p.parent_path().filename().string());
    }
    skin_lists out;
    for (const std::string& name : pictures)
        out.pictures.push_back(name.substr(0, name.find('.')));
    out.folders.assign(folders.begin(), folders.end());
    return out;
}

void qel_keystone2elementcontrol::load_skin_lists(const std::string& folder)
{
    skin_lists lists = scan_skin_folder(folder);
    // The lists are detached before the vectors change, since replacing a vector frees the entries
    // they still point to.
    picture_list.set_elements(nullptr);
    folder_list.set_elements(nullptr);
    picture_names = std::move(lists.pictures);
    folder_names = std::move(lists.folders);
    picture_list.set_elements(&picture_names);
    picture_list.set_row_count(3);
    folder_list.set_elements(&folder_names);
    folder_list.set_row_count(4);
}

// An empty selection leaves the fields showing what they did, but with the target lists cleared,
// the grade, pivots, rotation and scale fields have nothing left to write to.
void qel_keystone2elementcontrol::set_elements(const std::vector<qel_ptr<qel_keystone2element>>& elements)
{
    grade_targets.clear();
    pivots_targets.clear();
    rotation_targets.clear();
    scale_targets.clear();
    bound_elements = elements;
    if (bound_elements.empty())
        return;

    const qel_ptr<qel_keystone2element>& first = bound_elements.front();
    projector_mesh_list.set_elements(nullptr);
    viewer_mesh_list.set_elements(nullptr);
    if (first->mesh_loaded()) {
        projector_mesh_names = first->mesh_projector_names;
        viewer_mesh_names = first->mesh_viewer_names;
        projector_mesh_list.set_elements(&projector_mesh_names);
        projector_mesh_list.set_row_count(static_cast<int>(projector_mesh_names.size()));
        projector_mesh_list.set_selection(0);
        viewer_mesh_list.set_elements(&viewer_mesh_names);
        viewer_mesh_list.set_row_count(static_cast<int>(viewer_mesh_names.size()));
        viewer_mesh_list.set_selection(0);
        angle_field.set_int(static_cast<int>(first->mesh_fov));
    } else {
        projector_mesh_names.clear();
        viewer_mesh_names.clear();
    }

    // The first element sets the values that the others must match. apply_controls() also compares
    // against shown_grade and shown_pivots to detect a change.
    shown_grade = first->get_precision();
    shown_pivots = first->get_pivot_count();
    shown_rotation = first->rotation;
    shown_scale = first->scale_percent;
    bool grade_broken = false, pivots_broken = false, rotation_broken = false, scale_broken = false;
    for (const qel_ptr<qel_keystone2element>& e : bound_elements) {
        narrow(grade_targets, grade_broken, e, [&](qel_keystone2element& x) { return x.get_precision() == shown_grade; });
        narrow(pivots_targets, pivots_broken, e,
               [&](qel_keystone2element& x) { return x.get_pivot_count() == shown_pivots; });
        narrow(rotation_targets, rotation_broken, e, [&](qel_keystone2element& x) { return x.rotation == shown_rotation; });
        narrow(scale_targets, scale_broken, e, [&](qel_keystone2element& x) { return x.scale_percent == shown_scale; });
    }

    // Showing the values reports them back: nothing may be written now.
    applying = false;
    // An empty target list means that the elements disagree, so its field is disabled and keeps
    // its earlier number.
    grade_field.set_enabled(!grade_targets.empty());
    pivots_field.set_enabled(!pivots_targets.empty());
    rotation_field.set_enabled(!rotation_targets.empty());
    scale_field.set_enabled(!scale_targets.empty());
    if (!grade_targets.empty())
        grade_field.set_int(shown_grade);
    if (!pivots_targets.empty())
        pivots_field.set_int(shown_pivots);
    // Rounded, not cut: 0.29 * 100.0 is slightly below 29 in floating point, and a plain cast
    // would show 28.
    if (!rotation_targets.empty())
        rotation_field.set_int(static_cast<int>(std::lround(shown_rotation * 100.0)));
    if (!scale_targets.empty())
        scale_field.set_int(shown_scale);
    applying = true;
}

// Returns null unless exactly one element is bound and its pointer is set. With report false, the
// failure stays silent.
qel_keystone2element* qel_keystone2elementcontrol::get_single_selected(bool report)
{
    if (bound_elements.size() == 1 && bound_elements.front())
        return bound_elements.front().raw();
    if (report) {
        qel_report_error(translated(bound_elements.empty() ? "Error: Nothing selected"
                                                           : "Error: More than one element selected"));
    }
    return nullptr;
}

void qel_keystone2elementcontrol::apply_controls()
{
    if (!applying)
        return;
    // Edits of the other fields also lead here, so the comparison keeps them from setting the
    // grade, or below from rebuilding the points, for no reason.
    if (grade_field.get_int() != shown_grade) {
        shown_grade = grade_field.get_int();
        for (const qel_ptr<qel_keystone2element>& e : grade_targets)
            e->set_precision(shown_grade);
    }
    if (pivots_field.get_int() != shown_pivots) {
        shown_pivots = pivots_field.get_int();
        for (const qel_ptr<qel_keystone2element>& e : pivots_targets) {
            // The new count and the new points belong together: setup_evaluators() gives up unless
            // there are count times count points, 9 for a count of 3.
            e->set_pivot_count(shown_pivots);
            e->create_pivots();
        }
    }
    // Both are applied as the difference to what the points already show,
    // so an unchanged field moves nothing and a rebuilt grid takes them at
    // once.
    for (const qel_ptr<qel_keystone2element>& e : rotation_targets) {
        // Back from hundredths: a field value of 250 becomes 2.5.
        e->rotation = rotation_field.get_int() * 0.01;
        e->apply_rotation();
    }
    for (const qel_ptr<qel_keystone2element>& e : scale_targets) {
        e->scale_percent = scale_field.get_int();
        e->apply_scale();
    }
}

void qel_keystone2elementcontrol::set_source_picture()
{
    const std::string picture = picture_list.get_text();
    const std::string folder = folder_list.get_text();
    for (const qel_ptr<qel_keystone2element>& e : bound_elements) {
        // Normal is stored as an empty name, which makes bind_source_texture() fall back to the
        // ramp or the mixed picture. Unlike the number fields, this writes to every bound element,
        // even where their earlier values differ.
        e->source_picture = picture == "Normal" ? std::string() : picture;
        e->source_folder = folder;
    }
}

// Buttons and lists act on mouse release. An event of kind 2 from any sender but the angle field
// goes to apply_controls(), which reads all four fields itself and so needs no id.
void qel_keystone2elementcontrol::on_child_changed(const qel_value_event& e)
{
    const int id = static_cast<int>(e.sender_id);
    const int kind = static_cast<int>(e.kind);
    if (kind == qel_mouse_release) {
        switch (id) {
        case report_order_first:
        case report_order_first + 1:
        case report_order_first + 2:
        case report_order_first + 3:
            if (qel_keystone2_host* host = qel_keystone_host())
                host->change_element_order(id - report_order_first);
            break;
        case report_duplicate:
            if (qel_keystone2_host* host = qel_keystone_host())
                host->duplicate_selected_element();
            break;
        case report_load_mesh:
            // The selection is checked before the dialog opens, so the user isn't asked for a file
            // that has no element to go to.
            if (qel_keystone2element* element = get_single_selected(true)) {
                const std::string path = ask_mesh_file ? ask_mesh_file() : std::string();
                if (!path.empty())
                    element->load_mesh(path);
            }
            break;
        case report_viewer_mesh:
            if (qel_keystone2element* element = get_single_selected(true))
                element->mesh_current_viewer = viewer_mesh_list.get_text();
            break;
        case report_projector_mesh:
            if (qel_keystone2element* element = get_single_selected(true))
                element->mesh_current_projector = projector_mesh_list.get_text();
            break;
        // Either list leads to the same step, because picture and folder are stored as a pair.
        case report_picture:
        case report_folder:
            set_source_picture();
            break;
        default:
            break;
        }
    } else if (kind == 2) {
        if (id == report_angle) {
            // Binding shows the element's own angle; that writes nothing.
            if (!applying)
                return;
            if (qel_keystone2element* element = get_single_selected(true))
                element->mesh_fov = angle_field.get_int();
        } else {
            apply_controls();
        }
    }
}
