// The DMX grabber: a grabber whose pixels become DMX channel data. Each frame
// it reads its region of the previous frame's output (R, G, B, A), runs the
// bytes through its colour matrix, shows them as a small preview on its
// surface in the editor and then, by its send type, either queues them as an
// Art-Net channel block on the DMX device ("Artnet": R, G, B per pixel, or
// the block its pixel patch builds) or hands them to its fixture ("DMX":
// nothing is sent). Without a DMX device everything is computed and nothing
// queued. Main thread only; owned by the keystone stage.
#pragma once
#include "keystone/qel_colormatrix_control.h"
#include "keystone/qel_dmx_fixture.h"
#include "keystone/qel_dmx_patch.h"
#include "keystone/qel_keystone2grabber.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class qel_keystone2grabber_dmx : public qel_keystone2grabber {
public:
    enum sendtype : int { send_dmx = 0, send_artnet = 1 };
    // Largest start value a file may hold: the last channel of a universe.
    static constexpr int max_start_value = 511;

    // Send type "DMX", start 0, a 1 x 1 grab, colour matrix and fixture
    // matrix of the same size, no patch.
    qel_keystone2grabber_dmx();
    ~qel_keystone2grabber_dmx() override;

    // The element's handling; a release also selects the grabber and shows
    // its page.
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Appends "Keystone2Grabber_DMX".
    void save_xml(TiXmlElement* parent) override;
    // element: the "Keystone2Grabber_DMX" itself. Failures are reported; the
    // parts read before stay.
    void load_xml(const TiXmlElement* element, int generation) override;
    // Grab, correct, preview, send (GL; see deliver for the last step).
    void before_draw_and_render() override;
    bool bind_preview_texture() override;
    // The colour matrix first, then the read-back; sides outside 0..4096
    // count as 0. A held patch is checked against the new size.
    void set_grab_size(int width, int height) override;

    // "Choose DMX transfer type", asked once after the operator created the
    // grabber: "DMX" or "Artnet" (then start universe 1 and the grab-size
    // dialog); cancelling leaves "DMX".
    void choose_sendtype();
    // "Define Fixture": the fixture layout dialog; OK takes the start value
    // and, for send type "DMX", the grab size from the rebuilt fixture.
    void open_fixture_dialog();
    // "Set Patchfile": reads a pixel patch for the current grab size.
    void patch_readfile(const std::string& path);

    // The last step of a frame, for the corrected R, G, B, A bytes of the
    // grab: send type "Artnet" builds the channel block (through the patch
    // when one is held, else R, G, B per pixel) and queues it from the start
    // universe on; any other send type hands the pixels to the fixture.
    void deliver(const unsigned char* rgba, size_t length);

    int dmx_sendtype = send_dmx;
    int dmx_start_value = 0;
    qel_colormatrix_control& colormatrix() { return colormatrix_; }
    qel_dmx_fixture& fixture() { return fixture_; }
    qel_dmx_patch& patch() { return patch_; }
    // The corrected bytes of the last frame (R, G, B, A per pixel).
    const std::vector<unsigned char>& last_pixels() const { return work_; }

    // Where channel blocks go: (start universe, length, bytes), copied by
    // the receiver. Empty: the DMX device, when there is one.
    static std::function<void(int start_universe, int length, const uint8_t* data)> block_sink;
    // The transfer-type question: 0 "DMX", 1 "Artnet", -1 cancelled. Empty:
    // the toolkit's single-choice box over the main window.
    static std::function<int()> ask_sendtype;

private:
    void queue_block(int start_universe, int length, const uint8_t* data);
    void upload_preview();

    qel_colormatrix_control colormatrix_;
    qel_dmx_fixture fixture_;
    qel_dmx_patch patch_;
    std::vector<unsigned char> work_;
};
