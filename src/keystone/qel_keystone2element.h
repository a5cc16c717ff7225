// One warp element of the keystone stage: a Bezier surface over an n x n grid
// of keystone pivots that maps its part of the mixed picture (or a picture of
// its own) onto the output; soft-edge kinds draw a black ramp whose alpha
// follows an editable curve instead. The element is itself a selectable
// pivot whose position is the origin of all its control points. Grabbers
// derive from it. Output space is 0..1 on both axes, (0, 0) bottom left.
// Main thread only; owned by the stage (or the mask).
#pragma once
#include "keystone/qel_keystone2pivot.h"
#include "widgets/qel_address_tokens.h"
#include "widgets/qel_selectablepivot.h"

#include <memory>
#include <string>
#include <vector>

class qel_deletebutton;
class qel_editabletextbutton;
class qel_splinecontrol;
struct qel_skin_image;

// Element kind codes (stored as "type").
enum qel_keystone_kind : int {
    qel_kind_keystone = 0,
    qel_kind_beamer_first = 1,   // soft edge on its right
    qel_kind_beamer_last = 2,    // soft edge on its left
    qel_kind_beamer_middle = 3,  // soft edges on both sides
    qel_kind_mask = 4,
    qel_kind_softedge_right = 5,
    qel_kind_softedge_left = 6,
    qel_kind_grabber = 7,
    qel_kind_grabber_kuma = 8,
    qel_kind_grabber_dmx = 9,
    qel_kind_grabber_ip = 10,
};

// "element" (0..3), "softedge" (5, 6), "grabber_kuma", "grabber_dmx",
// "grabber_ip", any other "unknown".
const char* qel_keystone_kind_name(int kind);

class qel_keystone2element : public qel_selectablepivot<qel_keystone2element> {
public:
    // Largest grid side the evaluators are given; loads clamp to 2..8.
    static constexpr int max_pivot_count = 8;
    static constexpr int max_precision = 128;

    // Rectangles: position x0, y0, x1, y1 (relative to the element's
    // position) and texture s0, t0, s1, t1. Builds the grid; kinds 5 and 6
    // get their ramp curve and ramp texture (GL).
    qel_keystone2element(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                         int pivot_count, int precision, unsigned kind, float overlap);
    ~qel_keystone2element() override;

    int get_type() override;  // 33
    void handle_mouse_event(const qel_mouse_event& e) override;
    // The editor view (GL).
    void draw() override;
    // Appends "Keystone2Element".
    void save_xml(TiXmlElement* parent) override;
    // element: the "Keystone2Element" itself. Throws the text "Null pointer
    // at xml_pivot!" when it holds fewer control points than the grid.
    void load_xml(const TiXmlElement* element, int generation) override;
    void on_child_changed(const qel_value_event& e) override;

    // --- Per frame (GL, called by the stage) -------------------------------
    // Draws the surface into the current target with the bound source.
    virtual void render();
    virtual void bind_source_texture();
    virtual void before_draw_and_render() {}
    virtual void copy_grabbed_pixels(unsigned char*) {}
    virtual void grab_size(int& w, int& h) { w = h = 0; }
    // Part of the source texture that holds picture.
    virtual void source_extent(double& s, double& t);

    // --- Geometry -----------------------------------------------------------------
    // Rebuilds the grid from the rectangles, the count, the kind and the
    // overlap; rotation back to 0, scale to 100.
    void create_pivots();
    void apply_rotation();
    void apply_scale();
    // Ctrl + arrow key (314..317): moves the pivot selection by a column or
    // a row.
    void move_pivot_selection(int key_code);
    // Texture coordinates of files older than 1785 divided by the render
    // texture's coordinate scale.
    void normalize_texture_coordinates();
    // "pivot" "col" C "row" R (1-based); null when they name no point.
    qel_ptr<qel_keystone2pivot> find_pivot(qel_address_tokens& tokens);
    // The point at 0-based column and row, null outside the grid.
    qel_ptr<qel_keystone2pivot> pivot_at(int col, int row);
    // Soft-edge kinds: rebuilds the ramp texture from the curve (GL).
    void update_softedge_texture();
    // One row of the ramp's alpha: column i from the curve at i / 256
    // (kind 5) or 1 - i / 256 (the other kinds), raised as (1.1 y)^5.
    void softedge_alpha(unsigned char out[256]);
    // Whether the surface is one parallelogram with affine texture
    // coordinates and colours, which one quad draws exactly as the
    // evaluators would.
    bool is_affine_quad() const;
    // Whether the surface's corners lie exactly on the output's corners, as
    // one flat quad (2 x 2 points).
    bool covers_output_exactly() const;
    // Whether drawing the element only copies the mixed picture: a keystone
    // element over exactly the whole output, showing exactly the whole
    // mixed picture in plain white.
    bool shows_mixed_picture_unchanged() const;

    const std::vector<qel_ptr<qel_keystone2pivot>>& get_pivots() const { return pivots; }
    unsigned get_kind() const { return kind; }
    void set_kind(unsigned k) { kind = k; }
    int get_pivot_count() const { return pivot_count; }
    void set_pivot_count(int n) { pivot_count = n; }
    int get_precision() const { return precision; }
    void set_precision(int p) { precision = p; }
    std::string get_element_name() const;
    void set_element_name(const std::string& name);
    qel_splinecontrol* get_spline() { return spline.raw(); }
    unsigned get_softedge_texture() const { return softedge_texture; }
    void set_deletable(bool d) { deletable = d; }
    qel_editabletextbutton* get_name_label() { return name_label.get(); }
    qel_deletebutton* get_delete_button() { return delete_button.get(); }

    std::string source_picture;
    std::string source_folder;
    float position_rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    float texture_rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    int scale_percent = 100;
    float overlap = 0.0f;
    float opacity = 0.2f;
    double rotation = 0.0;
    bool show_construction = false;
    // Mesh settings: kept and saved. This program has no importer for mesh
    // files, so no mesh is ever loaded and the element draws as a plain
    // warp element; the names lists stay empty.
    std::string mesh_file, mesh_current_viewer, mesh_current_projector;
    double mesh_fov = 0.0;
    std::vector<std::string> mesh_viewer_names, mesh_projector_names;
    bool mesh_loaded() const { return false; }
    // Edge of the square mesh render target: 1 until a load was tried, then
    // the configured edge rounded up to a power of two.
    int mesh_fbo_edge = 1;
    // Sizes the mesh pass's depth buffer, keeps the path and reports that
    // mesh files cannot be imported (GL: makes the main context current
    // itself when there is one).
    void load_mesh(const std::string& path);
    unsigned mesh_depth_buffer() const { return mesh_depth_buffer_; }
    // The smallest power of two at or above edge (at least 1).
    static int mesh_edge_for(int edge);

protected:
    // Fills the evaluator maps from the points (GL).
    void setup_evaluators(bool editor_view);
    // The surface from the maps set up, per-point colours or white (GL).
    void evaluate_surface(bool white);
    void release_pivots();
    // The ramp's curve with its receiver set; soft-edge kinds only.
    void make_spline();
    void delete_spline();
    // The curve's "SplineCurve", when there is a curve.
    void save_spline(TiXmlElement* element);
    // Soft-edge kinds: the curve from element's "SplineCurve" when it has
    // one, then the ramp is rebuilt.
    void load_spline(const TiXmlElement* element, int generation);
    // The curve beside the handle in the editor (GL).
    void draw_spline();
    void release_softedge_texture();
    // The skin picture named by source_folder and source_picture, loaded
    // on first use and again when the names change.
    const qel_skin_image* source_image();

    unsigned kind;
    int precision;
    int pivot_count;
    std::vector<qel_ptr<qel_keystone2pivot>> pivots;  // column by column, owned
    std::unique_ptr<qel_deletebutton> delete_button;
    qel_ptr<qel_splinecontrol> spline;  // owned; soft-edge kinds only
    std::unique_ptr<qel_editabletextbutton> name_label;
    double label_fade = 0.0;
    unsigned softedge_texture = 0;
    int applied_scale = 100;
    double applied_rotation = 0.0;
    bool deletable = true;
    bool softedge_from_pool = false;
    // The evaluator maps, sized from the pivot count.
    std::vector<float> map_positions, map_texcoords, map_colors;
    std::unique_ptr<qel_skin_image> picture;
    std::string picture_key;
    // The mesh pass's depth renderbuffer, once a load was tried (GL).
    unsigned mesh_depth_buffer_ = 0;
    void release_mesh_target();
};
