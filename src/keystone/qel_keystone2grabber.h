// The common base of the grabbers: a keystone element that draws nothing
// into the output but, once a frame, reads a rectangle of the previous
// frame's output back into memory for a subclass to pass on. The rectangle
// is spanned by the free corner pivots 1 and 2 (diagonally opposite); pivots
// 0 and 3 follow them at every drawing, so the four always form an
// axis-parallel rectangle. The grab size in pixels lives in the read-back.
// Main thread only; owned by the keystone stage.
#pragma once
#include "keystone/qel_framebuffer_grabber.h"
#include "keystone/qel_keystone2element.h"

#include <functional>
#include <memory>

// What a grab-size question is answered with.
struct qel_grab_size_answer {
    bool ok = false;
    int x = 0;
    int y = 0;
};

// Tells after a grabber's dialog whether the grabber is still there: the
// frames go on while the dialog is open, and with them OSC and the playlist,
// whose keystone loads may remove the grabber meanwhile. A grabber that the
// widget registry does not hold counts as staying. Main thread.
class qel_grabber_watch {
public:
    explicit qel_grabber_watch(qel_widget& grabber) : registered_(grabber.strong_count() > 0)
    {
        if (registered_)
            grabber_ = qel_ptr<qel_widget>(&grabber);
    }
    bool gone() const { return registered_ && !grabber_; }

private:
    bool registered_;
    qel_ptr<qel_widget> grabber_;
};

class qel_keystone2grabber : public qel_keystone2element {
public:
    // Largest grab side the dialogs offer and files may ask for.
    static constexpr int max_grab_side = 4096;

    // A 0 x 0 grabber of kind 7 around the element's position.
    qel_keystone2grabber();
    ~qel_keystone2grabber() override;

    // The element's handling; the pointer resting on the handle also shows
    // the grabber's label on the status line (a network grabber's stream
    // URL), whether or not its construction is shown.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Puts pivots 0 and 3 back on the rectangle of pivots 1 and 2, then the
    // editor view (GL); the name shows right of the handle, clear of it.
    void draw() override;
    // The base grabber is never saved or loaded on its own.
    void save_xml(TiXmlElement*) override {}
    void load_xml(const TiXmlElement*, int) override {}
    // Draws nothing into the output.
    void render() override {}
    // Computes the region and grabs it from the 2D texture the caller bound.
    void before_draw_and_render() override;
    void copy_grabbed_pixels(unsigned char* destination) override;
    void grab_size(int& w, int& h) override;
    // The used part of a power-of-two texture of the grab size; (1, 1) at a
    // side of 0.
    void source_extent(double& s, double& t) override;

    // The preview shown on the surface in the editor; false: none.
    virtual bool bind_preview_texture() { return false; }
    // Asks for the grab size (0..render size) and applies the answer.
    virtual void open_settings_dialog();
    virtual void set_grab_size(int width, int height);

    // Pivot 0 to (x of pivot 1, y of pivot 2), pivot 3 to (x of pivot 2,
    // y of pivot 1).
    void snap_rectangle();
    // The region in output texture coordinates for that texture coordinate
    // scale (render size over its power-of-two size), stored and returned as
    // x0, y0, x1, y1.
    void compute_region(double scale_s, double scale_t, float out[4]);
    // The same with the render output's texture coordinate scale.
    void update_region(float out[4]);
    const float* region() const { return region_; }
    // Places the rectangle: the element at corner + extent / 2, pivot 1 at
    // minus and pivot 2 at plus half the extent.
    void place_rectangle(double corner_x, double corner_y, double extent_x, double extent_y);

    qel_framebuffer_grabber& readback() { return *readback_; }

    // Asks the operator for a grab size: the current size and the largest
    // sides. Empty: the toolkit's "Dialog Grabsize" over the main window.
    static std::function<qel_grab_size_answer(int x, int y, int max_x, int max_y)> ask_grab_size;

protected:
    // The element `tag` with "grabsize_x", "grabsize_y" and the element part,
    // as network and KUMA grabbers keep themselves.
    void save_sized_element(TiXmlElement* parent, const char* tag);
    // Reads what save_sized_element writes. A size outside 0..max_grab_side
    // is reported ("keystone2 <what>: ...") and taken as 0 x 0; the size is
    // set only when an element part was read. Whatever happens, the grabber
    // is of `kind` afterwards, also when the element part failed half way
    // after reading another type. True when the element part was read.
    bool load_sized_element(const TiXmlElement* element, int generation, const char* what, unsigned kind);

    // Grabs the region of the bound 2D texture (the scale from the render
    // size).
    void grab_region();
    // The same, copied straight into destination (the read-back's
    // copy_size() bytes).
    void grab_region_into(unsigned char* destination);

    float region_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::unique_ptr<qel_framebuffer_grabber> readback_;
};

// What OK or Cancel in the grab-size dialog does to a grabber: OK with both
// sides non-zero sets them, OK with a zero side clears the size, Cancel
// changes nothing.
void qel_apply_grab_size_answer(qel_keystone2grabber& grabber, const qel_grab_size_answer& answer);
