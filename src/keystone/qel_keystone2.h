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
#include "widgets/qel_draggeablearea.h"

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
    void change_element_order(int step);
    void duplicate_selected_element();
    void clear_elements();
    // The n-th (0-based) element of a kind word: "element", "softedge",
    // a grabber kind word (its own kind), or "grabber" (every grabber).
    qel_ptr<qel_keystone2element> find_element(const std::string& kind_name, int n);

    // The keystone file. A load builds the new elements aside and changes
    // the stage only once the whole file has loaded; a file that is no
    // keystone file (or cannot be read) changes nothing and gives false.
    bool save_file(const std::string& file) override;
    bool load_file(const std::string& file) override;
    // The same from a parsed document (its root is checked).
    bool load_document(const TiXmlDocument& doc);

    // The editor's keystone tab became current (true) or stopped being
    // current (false).
    void set_tab_shown(bool shown);
    bool is_tab_shown() const { return tab_shown_; }

    // qel_iolistener
    // Arrow keys nudge the selected pivots (the editor panel's work).
    void handle_io_event(int keyA, int keyB, float value, int type, int source) override;
    // qel_keystone2_host
    void show_element_page(qel_keystone2element* element) override;
    void show_pivot_page(qel_keystone2pivot* pivot) override;
    void delete_element(qel_keystone2element* element) override;

    // Panorama settings (the "Keystone" page's controls once the editor
    // shows them).
    int beamers = 1;
    bool add_softedges = true;
    float overlap_value = 0.0f;  // 0..0.2

    const std::vector<qel_ptr<qel_keystone2element>>& elements() const { return elements_; }
    std::vector<qel_ptr<qel_keystone2element>>& selected_elements() { return selected_; }
    qel_bitmask& mask() { return mask_; }
    qel_animationcontroller& animation_controller() { return controller_; }
    int multisample_count() const { return samples_; }
    unsigned intermediate_texture() const { return intermediate_; }
    // How often the intermediate texture was (re)defined.
    int intermediate_rebuilds() const { return intermediate_rebuilds_; }
    bool mask_mode = false;
    // While mask mode is on, the pen circle is drawn on the output too.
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
    // The generation of the last load, so that two loads never share one.
    int last_generation_ = -1;
    bool tab_shown_ = false;
};

