// The keystone stage: the last step of every frame's picture. The render
// output hands it the mixed picture and a target texture; the stage draws
// its ordered warp elements into an intermediate rectangle texture (the
// first element first, each later one on top) and multiplies that with the
// painted mask into the target. It owns its elements, the mask and the
// animation controller, saves and loads them as a keystone file, and hears
// IO events (the arrow keys). Grabbers live in the same list and do their
// read-back in update. Output space is 0..1 on both axes. Main thread only;
// a member of the editor panel.
#pragma once
#include "control/qel_iobase.h"
#include "core/qel_filesaveable.h"
#include "keystone/qel_animationcontroller.h"
#include "keystone/qel_bitmask.h"
#include "keystone/qel_keystone2_host.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2elementcontrol.h"
#include "keystone/qel_keystone2pivotcontrol.h"
#include "keystone/qel_notebookpanel.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_draggeablearea.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_navigator.h"
#include "widgets/qel_slider_ext.h"
#include "widgets/qel_textbutton.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class qel_framebuffer;

class qel_keystone2 : public qel_draggeablearea,
                      public qel_filesaveable,
                      public qel_iolistener,
                      public qel_keystone2_host {
public:
    // With the main GL context current: one default element covering the
    // output and a clear mask of the render size.
    qel_keystone2();
    ~qel_keystone2() override;

    int get_type() override;  // 30
    // Every element's per-frame work (grabbers read back the last output).
    void update() override;

    // Warps the bound mixed picture into target (GL; see the render
    // output's keystone pass for the state it sets up).
    void render_output(unsigned target);
    // Whether render_output would only lay the mixed picture over opaque
    // black with the caller's blending, pixel for pixel: one element that
    // shows the whole picture over the whole output, a clear mask over the
    // whole output, no multisampling and no pen circle. The render output
    // then leaves the stage out and does that blend itself.
    bool passes_picture_unchanged();
    // Labels "Keystone", "Softedge" (translated); other labels add nothing.
    void add_element(const std::string& label);
    // Appends an element the caller made; the stage owns it from now on.
    void append_element(qel_keystone2element* element);
    void build_panorama();
    void remove_element(qel_keystone2element* element);
    // 0 "++" to the top, 1 "+", 2 "-", 3 "--" to the bottom.
    void change_element_order(int step) override;
    void duplicate_selected_element() override;
    void clear_elements();
    // The n-th (0-based) element of a kind word: "element", "softedge",
    // a grabber kind word (its own kind), or "grabber" (every grabber).
    qel_ptr<qel_keystone2element> find_element(const std::string& kind_name, int n);

    // The keystone file. A load builds the new elements aside and changes
    // the stage only once the whole file has loaded; a file that is no
    // keystone file (or cannot be read) changes nothing and gives false.
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    std::string check_file(const std::string& file) override;
    // The same from a parsed document (its root is checked).
    bool load_document(const TiXmlDocument& doc);

    // --- The editor ------------------------------------------------------------
    // The editor view: the output frame with every element (or the mask in
    // mask mode), the rubber band, the navigator with the output's preview
    // and the notebook (GL).
    void draw() override;
    // A rubber band selects what lies inside it when it is released.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // The notebook's page switch and the commands of its pages, by report
    // id and event kind.
    void on_child_changed(const qel_value_event& e) override;
    // Makes the page current as a release of its tab does (page 1, "Bitmap",
    // turns mask mode on; 0 and 2 end it; the context page keeps it).
    void select_page(int index);

    // The context pages: each binds its control to the selection and puts
    // its page at the notebook's context place.
    void show_element_page();
    void show_pivot_page();
    void show_dmx_grabber_page();
    void show_kuma_grabber_page();
    void show_network_grabber_page();
    // The page of a grabber kind (8, 9, 10): the one installed for it, else
    // the element page.
    qel_keystone2page& grabber_page(int kind);
    // The stage owns the page from now on.
    void install_grabber_page(int kind, qel_keystone2page* page);
    qel_keystone2elementcontrol& element_page() { return *element_page_; }
    qel_keystone2pivotcontrol& pivot_page() { return *pivot_page_; }
    qel_notebookpanel<qel_keystone2>& notebook() { return notebook_; }
    qel_navigator& navigator() { return navigator_; }
    // The controls of the "Keystone" and "Bitmap" pages.
    qel_choice2& element_kind_list() { return kind_list_; }
    qel_intcontrol& beamers_field() { return beamers_field_; }
    qel_choice& softedges_toggle() { return softedge_toggle_; }
    qel_slider_ext& overlap_slider() { return overlap_slider_; }
    qel_choice2& mask_tool_list() { return tool_list_; }
    qel_intcontrol& pen_size_field() { return pen_size_; }
    qel_intcontrol& pen_weight_field() { return pen_weight_; }
    qel_intcontrol& sharpness_field() { return sharpness_; }
    qel_intcontrol& brightness_field() { return brightness_; }
    qel_editabletextbutton& crosshair_comment() { return comment_; }
    // The mask's mode for a text of the mask tool list: "Brush" 0,
    // "Crosshair with comment" 2, "Polygon" 3, any other 1.
    static int mask_mode_for_tool(const std::string& text);

    // The editor's keystone tab became current (true) or stopped being
    // current (false); leaving it takes the pen circle off the output.
    void set_tab_shown(bool shown);
    bool is_tab_shown() const { return tab_shown_; }

    // qel_iolistener
    // Released arrow keys move the selected pivots by an output pixel (ten
    // with Shift); with Ctrl they move the pivot selection of the element
    // owning the last selected pivot by a column or row. Always handled.
    void handle_io_event(int keyA, int keyB, float value, int type, int source) override;
    // qel_keystone2_host
    void show_element_page(qel_keystone2element* element) override;
    void show_pivot_page(qel_keystone2pivot* pivot) override;
    void show_grabber_page(qel_keystone2element* grabber) override;
    void delete_element(qel_keystone2element* element) override;

    // Panorama settings (the "Keystone" page's controls once the editor
    // shows them).
    int beamers = 1;
    bool add_softedges = true;
    float overlap_value = 0.0f;  // 0..0.2

    const std::vector<qel_ptr<qel_keystone2element>>& elements() const { return elements_; }
    std::vector<qel_ptr<qel_keystone2element>>& selected_elements() { return selected_; }
    qel_bitmask& mask() { return mask_; }
    // The report id of the mask page's "Export to picture" button.
    static constexpr int report_export_picture = 12;
    qel_animationcontroller& animation_controller() { return controller_; }
    int multisample_count() const { return samples_; }
    unsigned intermediate_texture() const { return intermediate_; }
    // How often the intermediate texture was (re)defined.
    int intermediate_rebuilds() const { return intermediate_rebuilds_; }
    bool mask_mode = false;
    // While mask mode is on and the keystone tab shows, the pen circle is
    // drawn on the output too: set by each draw of the editor in mask mode,
    // cleared when the tab stops showing.
    bool pen_circle_on_output = false;
    bool pen_circle_in_editor = false;

private:
    // A new element of the kind (keystone and soft-edge kinds), null for a
    // kind this program cannot make.
    qel_keystone2element* make_element(unsigned kind);
    void delete_elements(std::vector<qel_ptr<qel_keystone2element>>& list);
    // False when a part could not be written.
    bool fill_document(TiXmlDocument& doc);
    void prepare_intermediate_texture();
    void composite_with_mask();
    // Builds the notebook's three fixed pages and their controls.
    void build_editor();
    // The notebook's page switch (after its current page changed).
    void switch_page();
    // The controls' values into the panorama settings.
    void read_panorama_settings();
    void show_context_page(const std::string& title, qel_keystone2page& page);
    // The band's selection once it is released.
    void select_in_band();
    // Page contents (GL), each at the page scale.
    void draw_keystone_page(int);
    void draw_bitmap_page(int);
    void draw_io_page(int);
    void draw_context_page(int);
    void draw_output_frame(int w, int h);
    void draw_navigator(int w, int h);

    std::unique_ptr<qel_framebuffer> framebuffer_;
    unsigned intermediate_ = 0;
    int intermediate_rebuilds_ = 0;
    int samples_ = 0;
    unsigned ms_framebuffer_ = 0;
    unsigned ms_colour_ = 0;
    unsigned ms_depth_ = 0;
    std::vector<qel_ptr<qel_keystone2element>> elements_;  // owned, drawing order
    std::vector<qel_ptr<qel_keystone2element>> selected_;
    qel_bitmask mask_;
    qel_animationcontroller controller_;
    // The target of the last warp: the final output the navigator previews.
    unsigned last_target_ = 0;
    // The mixed picture of the last warp: what the elements' editor views
    // show.
    unsigned last_mixed_ = 0;

    qel_notebookpanel<qel_keystone2> notebook_;
    qel_navigator navigator_;
    std::vector<std::string> kind_entries_;
    qel_choice2 kind_list_;
    qel_textbutton create_button_;
    qel_textbutton wizard_button_;
    qel_intcontrol beamers_field_{false};
    qel_textbutton softedge_label_;
    qel_choice softedge_toggle_;
    qel_slider_ext overlap_slider_;
    qel_textbutton build_button_;
    std::vector<std::string> tool_entries_;
    qel_choice2 tool_list_;
    qel_intcontrol pen_size_{false};
    qel_intcontrol pen_weight_{false};
    qel_intcontrol sharpness_{false};
    qel_intcontrol brightness_{false};
    qel_textbutton import_button_;
    qel_textbutton export_button_;
    qel_textbutton clear_button_;
    qel_editabletextbutton comment_;
    std::unique_ptr<qel_keystone2elementcontrol> element_page_;
    std::unique_ptr<qel_keystone2pivotcontrol> pivot_page_;
    // Installed grabber pages by kind (8 KUMA, 9 DMX, 10 network).
    std::unique_ptr<qel_keystone2page> grabber_pages_[3];
    // The context page shown, null before the first.
    qel_keystone2page* context_page_ = nullptr;
    // The generation of the last load, so that two loads never share one.
    int last_generation_ = -1;
    bool tab_shown_ = false;
};

template <>
void qel_notebookpanel<qel_keystone2>::draw();
