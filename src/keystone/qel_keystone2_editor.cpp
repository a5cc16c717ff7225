// The keystone stage as the editor of its own elements: the notebook's
// pages and their commands, the context pages, the rubber band and the
// arrow keys. Main thread only.
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2grabbercontrol_dmx.h"
#include "keystone/qel_keystone2grabbercontrol_ip.h"
#include "keystone/qel_keystone2grabbercontrol_kuma.h"

#include "core/qel_configstore.h"
#include "core/qel_filesaveable.h"
#include "core/qel_modifier_keys.h"
#include "keystone/qel_keystone2_selection.h"
#include "mixer/qel_mixer_hooks.h"

#include <wx/intl.h>

namespace {
constexpr const char* keystone_path = "/keystone/";
constexpr const char* comment_key = "crosshair_comment";

std::string translated(const char* text)
{
    return wxGetTranslation(text).utf8_string();
}

// The range is in place before the start value is set, so a field never holds its value without
// its bounds. All fields step by one and are one unit high; only the width differs.
void set_up_field(qel_intcontrol& field, const std::string& prefix, int lo, int hi, int value, float width)
{
    field.prefix = field.shown_prefix = prefix;
    field.set_label(prefix);
    field.min_value = lo;
    field.max_value = hi;
    field.step = 1;
    field.set_bbox(0.0f, 0.0f, width, 1.0f);
    field.set_int(value);
}

void set_up_button(qel_textbutton& button, const std::string& text, float width)
{
    button.set_bbox(0.0f, 0.0f, width, 1.0f);
    button.set_text(text);
    button.set_label(text);
}

// Each control is given one of these numbers together with its receiver, and the number comes back
// as sender_id in on_child_changed. Two controls may share one: the wizard button and the build
// button both send id_panorama. id_export takes its value from the class, so the other commands
// must keep clear of it; an equal number in the switch below would not compile.
enum command_id : int {
    id_page_switch = 0,
    id_panorama = 1,
    id_create_element = 2,
    id_pen_weight = 6,
    id_pen_size = 7,
    id_sharpness = 8,
    id_brightness = 9,
    id_import = 11,
    id_export = qel_keystone2::report_export_picture,
    id_clear = 13,
    id_comment = 14,
};
}

// The tool is recognised by its translated text, so these strings must stay the same as the ones
// build_editor puts in the tool list. Brush gives 0, the comment crosshair 2 and the polygon 3;
// what is left, the plain crosshair or an unknown text, gives 1.
int qel_keystone2::mask_mode_for_tool(const std::string& text)
{
    if (text == translated("Brush"))
        return 0;
    if (text == translated("Polygon"))
        return 3;
    if (text == translated("Crosshair with comment"))
        return 2;
    return 1;
}

// Fills and wires the controls, hands the mask its pen, creates the context pages and only then
// the notebook that shows them. It has to run before a show_ method is called, because those use
// the pages made here.
void qel_keystone2::build_editor()
{
    const qel_ptr<qel_widget> me(static_cast<qel_widget*>(this));

    kind_entries_ = {translated("Keystone"), translated("Softedge"), translated("DMX Grabber"),
                     translated("Network Grabber"), translated("KUMA Grabber")};
    // The list is given the address of the entries. They are a member and so outlast this call,
    // which a local vector would not.
    kind_list_.set_elements(&kind_entries_);
    kind_list_.set_row_count(static_cast<int>(kind_entries_.size()));
    kind_list_.set_selection(0);
    set_up_button(create_button_, translated("Create Element"), 7.0f);
    create_button_.set_receiver(me, id_create_element);
    set_up_button(wizard_button_, translated("Panorama Wizard"), 10.0f);
    wizard_button_.set_receiver(me, id_panorama);
    // The beamer count, the softedge toggle and the overlap slider get no receiver here: changing
    // them does nothing by itself. Their values count when read_panorama_settings fetches them.
    set_up_field(beamers_field_, translated("Beamers"), 1, 8, 1, 8.0f);
    set_up_button(softedge_label_, translated("Add Softedges"), 9.0f);
    softedge_toggle_.set_state(true);
    overlap_slider_.set_title(translated("Overlap"));
    overlap_slider_.set_label(translated("Overlap in percent"));
    overlap_slider_.set_range(0.0, 0.2);
    overlap_slider_.set_bbox(0.0f, 0.0f, 4.0f, 1.0f);
    overlap_slider_.set_value(0.5f);
    set_up_button(build_button_, translated("Build"), 10.0f);
    build_button_.set_receiver(me, id_panorama);

    tool_entries_ = {translated("Brush"), translated("Crosshair"), translated("Crosshair with comment"),
                     translated("Polygon")};
    tool_list_.set_elements(&tool_entries_);
    tool_list_.set_row_count(static_cast<int>(tool_entries_.size()));
    tool_list_.set_selection(0);
    set_up_field(pen_size_, translated("Pen size"), 1, 400, 150, 8.0f);
    set_up_field(pen_weight_, translated("Pen weight"), 1, 100, 100, 8.0f);
    set_up_field(sharpness_, translated("Sharpness"), 1, 100, 10, 8.0f);
    set_up_field(brightness_, translated("Brightness"), 1, 100, 1, 8.0f);
    pen_size_.set_receiver(me, id_pen_size);
    pen_weight_.set_receiver(me, id_pen_weight);
    sharpness_.set_receiver(me, id_sharpness);
    brightness_.set_receiver(me, id_brightness);
    set_up_button(import_button_, translated("Import from picture"), 8.0f);
    import_button_.set_receiver(me, id_import);
    set_up_button(export_button_, translated("Export to picture"), 8.0f);
    export_button_.set_receiver(me, id_export);
    set_up_button(clear_button_, translated("Clear Bitmask"), 8.0f);
    clear_button_.set_receiver(me, id_clear);
    {
        // The text last stored by on_child_changed comes back here, or "Screen 1" if none was
        // stored. The inner block lets go of the configuration before the rest is set up.
        qel_configref config;
        set_up_button(comment_, config->get_string(keystone_path, comment_key, "Screen 1"), 8.0f);
    }
    comment_.set_label(translated("Doubleclick to change comment"));
    comment_.set_receiver(me, id_comment);
    // The mask starts with the pen the fields show.
    mask_.set_pen_size(pen_size_.get_int());
    mask_.set_pen_weight(pen_weight_.get_int());
    mask_.set_sharpness(sharpness_.get_int());
    mask_.set_brightness(brightness_.get_int());

    // This page must exist before the others are asked for, since grabber_page falls back to it
    // when a slot is empty.
    element_page_ = std::make_unique<qel_keystone2elementcontrol>();
    pivot_page_ = std::make_unique<qel_keystone2pivotcontrol>();
    // The new page is handed over with its ownership; install_grabber_page keeps or deletes it.
    install_grabber_page(qel_kind_grabber_dmx, new qel_keystone2grabbercontrol_dmx());
    install_grabber_page(qel_kind_grabber_ip, new qel_keystone2grabbercontrol_ip());
    install_grabber_page(qel_kind_grabber_kuma, new qel_keystone2grabbercontrol_kuma());

    // The order of the pages carries meaning: switch_page takes index 1, the bitmap page, as the
    // sign to paint the mask. A page inserted before it would have to change that test too.
    notebook_.add_page(translated("Keystone"), this, &qel_keystone2::draw_keystone_page, 0);
    notebook_.add_page(translated("Bitmap"), this, &qel_keystone2::draw_bitmap_page, 0);
    notebook_.add_page(translated("IO"), this, &qel_keystone2::draw_io_page, 0);
    notebook_.set_current(0);
    notebook_.set_receiver(me, id_page_switch);
}

// Copies the controls into the members that the building code works with. on_child_changed calls
// it right before build_panorama and add_element, so both see what the controls show at that
// moment.
void qel_keystone2::read_panorama_settings()
{
    beamers = beamers_field_.get_int();
    add_softedges = softedge_toggle_.get_state();
    overlap_value = overlap_slider_.get_value_in_range();
}

// Receives the events of the controls wired in build_editor and turns them into actions by their
// id. Kinds 1 and 2 trigger a command, other kinds are dropped; the comment button is the
// exception and reacts to kind 9 alone.
void qel_keystone2::on_child_changed(const qel_value_event& e)
{
    const int kind = static_cast<int>(e.kind);
    const int id = static_cast<int>(e.sender_id);
    // The comment has to be handled ahead of the filter on kinds, which would throw its kind 9
    // away. The return also keeps a plain click on it from reaching the switch.
    if (id == id_comment) {
        if (kind == 9) {
            qel_configref config;
            config->set_string(keystone_path, comment_key, comment_.get_text());
        }
        return;
    }
    if (kind != 1 && kind != 2)
        return;
    switch (id) {
    case id_page_switch:
        switch_page();
        break;
    case id_panorama:
        read_panorama_settings();
        build_panorama();
        break;
    case id_create_element:
        read_panorama_settings();
        add_element(kind_list_.get_text());
        break;
    case id_pen_weight:
        mask_.set_pen_weight(pen_weight_.get_int());
        break;
    case id_pen_size:
        mask_.set_pen_size(pen_size_.get_int());
        break;
    case id_sharpness:
        mask_.set_sharpness(sharpness_.get_int());
        break;
    case id_brightness:
        mask_.set_brightness(brightness_.get_int());
        break;
    case id_import:
        mask_.load();
        break;
    case id_export:
        // Asked for by the person: a failure is answered in a box of its
        // own, with the reason, however many errors the run has reported.
        qel_save_asked(mask_, false);
        break;
    case id_clear:
        mask_.clear();
        break;
    default:
        break;
    }
}

// Calls switch_page itself, so that mask_mode follows a page chosen by the program just as it
// follows a clicked tab.
void qel_keystone2::select_page(int index)
{
    notebook_.set_current(index);
    switch_page();
}

// Derives mask_mode from the current page. Bitmap turns it on, Keystone and IO turn it off, and
// the context page leaves it on if it was on. So going from Bitmap to the context page keeps the
// mask in view while its surface is edited, and going on to Keystone ends the painting.
void qel_keystone2::switch_page()
{
    const int page = notebook_.current();
    if (mask_mode && page == qel_notebookpanel<qel_keystone2>::context_index)
        return;
    mask_mode = page == 1;
    if (!mask_mode)
        return;
    // The mask's surface is moved and shaped like an element while the
    // mask is painted.
    qel_ptr<qel_keystone2element> surface(mask_.mask_element());
    if (!surface)
        return;
    // The selection must be set before the page is shown, because show_element_page binds whatever
    // the element class reports as selected.
    selected_ = {surface};
    qel_keystone2element::set_selection({surface});
    show_element_page();
}

// Keeps only a pointer to the page and does not own it. Whoever destroys a page has to clear
// context_page_ first, as install_grabber_page does.
void qel_keystone2::show_context_page(const std::string& title, qel_keystone2page& page)
{
    context_page_ = &page;
    notebook_.set_context_page(title, this, &qel_keystone2::draw_context_page, 0);
}

// Overwrites selected_ with the program-wide element selection. Callers that need another order in
// selected_ must put it back afterwards, as select_in_band does.
void qel_keystone2::show_element_page()
{
    selected_ = qel_keystone2element::get_selection();
    element_page_->bind_elements(selected_);
    show_context_page(translated("Element"), *element_page_);
}

void qel_keystone2::show_pivot_page()
{
    pivot_page_->bind_pivots(qel_keystone2pivot::get_selection());
    show_context_page(translated("Pivot"), *pivot_page_);
}

// Slots count from the KUMA kind, so the three grabber kinds must be consecutive numbers with KUMA
// the lowest. Any other kind, or an empty slot, yields the element page, so callers always get a
// page.
qel_keystone2page& qel_keystone2::grabber_page(int kind)
{
    const int slot = kind - qel_kind_grabber_kuma;
    if (slot >= 0 && slot < 3 && grabber_pages_[slot])
        return *grabber_pages_[slot];
    return *element_page_;
}

// Takes ownership of the page in every case: one with a kind outside the three slots is deleted at
// once.
void qel_keystone2::install_grabber_page(int kind, qel_keystone2page* page)
{
    const int slot = kind - qel_kind_grabber_kuma;
    if (slot < 0 || slot >= 3) {
        delete page;
        return;
    }
    // Has to happen before the reset, which destroys the old page and would leave context_page_
    // pointing at it. The context page then stays empty until a page is shown again.
    if (context_page_ == grabber_pages_[slot].get())
        context_page_ = nullptr;
    grabber_pages_[slot].reset(page);
}

// Binds the whole element selection to the page and, unlike show_element_page, leaves selected_
// alone. The two methods after it work the same way.
void qel_keystone2::show_dmx_grabber_page()
{
    qel_keystone2page& page = grabber_page(qel_kind_grabber_dmx);
    page.bind_elements(qel_keystone2element::get_selection());
    show_context_page(translated("DMX"), page);
}

void qel_keystone2::show_kuma_grabber_page()
{
    qel_keystone2page& page = grabber_page(qel_kind_grabber_kuma);
    page.bind_elements(qel_keystone2element::get_selection());
    show_context_page(translated("KUMA"), page);
}

void qel_keystone2::show_network_grabber_page()
{
    qel_keystone2page& page = grabber_page(qel_kind_grabber_ip);
    page.bind_elements(qel_keystone2element::get_selection());
    show_context_page(translated("Network"), page);
}

// The argument is not used: the page shows the current selection, whichever element asked for it.
// The pivot overload below does the same.
void qel_keystone2::show_element_page(qel_keystone2element*)
{
    show_element_page();
}

void qel_keystone2::show_pivot_page(qel_keystone2pivot*)
{
    show_pivot_page();
}

void qel_keystone2::show_grabber_page(qel_keystone2element* grabber)
{
    if (!grabber)
        return;
    switch (grabber->get_kind()) {
    case qel_kind_grabber_dmx: show_dmx_grabber_page(); break;
    case qel_kind_grabber_kuma: show_kuma_grabber_page(); break;
    case qel_kind_grabber_ip: show_network_grabber_page(); break;
    default: show_element_page(); break;
    }
    // A grabber is clicked to set it up: its page comes to the front, where
    // the rubber band and an element's click only put it behind its tab.
    select_page(qel_notebookpanel<qel_keystone2>::context_index);
}

// Outside mask mode the base class gets the event first, so that the drag rectangle is up to date
// when a release makes select_in_band read it.
void qel_keystone2::handle_mouse_event(const qel_mouse_event& e)
{
    // While the mask is painted the pointer paints; there is no band.
    if (mask_mode) {
        // The event is const, so a copy carries the mask's own screen rectangle as its target in
        // place of the stage's.
        qel_mouse_event m = e;
        m.target_rect = mask_.get_screen_rect();
        mask_.handle_mouse_event(m);
        return;
    }
    qel_draggeablearea::handle_mouse_event(e);
    if (e.kind == qel_mouse_release)
        select_in_band();
}

// Collects what can be caught, lets qel_choose_in_band decide and applies the answer, which
// consists of indices. Every element adds one candidate, so a candidate's index is also its index
// in elements_. Pivots are filtered, so their indices count in the local pivots list, which must
// grow in step with pivot_rects.
void qel_keystone2::select_in_band()
{
    const qel_drag_rect& d = get_drag_pixels();
    const qel_rect band(d.x1, d.y1, d.x2, d.y2);
    std::vector<qel_band_element> candidates;
    std::vector<qel_ptr<qel_keystone2pivot>> pivots;
    std::vector<qel_rect> pivot_rects;
    for (const qel_ptr<qel_keystone2element>& e : elements_) {
        candidates.push_back({e->get_screen_rect(), static_cast<int>(e->get_kind())});
        for (const qel_ptr<qel_keystone2pivot>& p : e->get_pivots()) {
            if (p && p->element_shows_construction()) {
                pivots.push_back(p);
                pivot_rects.push_back(p->get_screen_rect());
            }
        }
    }
    const bool ctrl = qel_ctrl_held();
    const qel_band_choice c = qel_choose_in_band(band, candidates, pivot_rects, ctrl);

    selected_.clear();
    for (size_t i : c.sequence)
        selected_.push_back(elements_[i]);
    // Both sets go (unless Ctrl is held); the program-wide pivot selection
    // follows whichever set is set last.
    qel_keystone2element::set_selection({});
    qel_keystone2pivot::set_selection({});

    if (!c.sets_elements) {
        std::vector<qel_ptr<qel_keystone2pivot>> chosen;
        for (size_t i : c.pivot_selection)
            chosen.push_back(pivots[i]);
        qel_keystone2pivot::set_selection(chosen);
        if (c.page == qel_band_page::pivot)
            show_pivot_page();
        return;
    }
    std::vector<qel_ptr<qel_keystone2element>> chosen;
    for (size_t i : c.element_selection)
        chosen.push_back(elements_[i]);
    qel_keystone2element::set_selection(chosen);
    // show_element_page replaces selected_ with the program-wide selection, which may differ from
    // the chosen sequence. The copy saves the sequence across the call.
    const std::vector<qel_ptr<qel_keystone2element>> sequence = selected_;
    switch (c.page) {
    case qel_band_page::element: show_element_page(); break;
    case qel_band_page::dmx: show_dmx_grabber_page(); break;
    case qel_band_page::kuma: show_kuma_grabber_page(); break;
    case qel_band_page::network: show_network_grabber_page(); break;
    default: break;
    }
    selected_ = sequence;
}

// With Ctrl the keys change which pivot is selected; without it they move the selected pivots.
void qel_keystone2::handle_io_event(int, int keyB, float value, int, int)
{
    // Only a released key acts.
    if (value > 0.0f)
        return;
    if (qel_ctrl_held()) {
        if (keyB < 314 || keyB > 317)
            return;
        // The pivot selected last decides which element handles the key. Without a selection, or
        // for a pivot without an element, the key does nothing.
        const std::vector<qel_ptr<qel_keystone2pivot>> pivots = qel_keystone2pivot::get_selection();
        if (pivots.empty() || !pivots.back())
            return;
        if (qel_keystone2element* owner = pivots.back()->get_element())
            owner->move_pivot_selection(keyB);
        return;
    }
    int w = 1, h = 1;
    // The step is worked out from the render size and Shift. Keys that are not arrows make
    // qel_arrow_key_step return false and end here.
    qel_mixer_render_size(w, h);
    float dx = 0.0f, dy = 0.0f;
    if (!qel_arrow_key_step(keyB, qel_shift_held(), w, h, dx, dy))
        return;
    // The start positions must be recorded before the move changes them. Afterwards the pivot page
    // is told, so that its numbers follow.
    qel_pivot::remember_selection_start();
    qel_pivot::move_selection(dx, dy);
    pivot_page().show_moved_positions();
}
