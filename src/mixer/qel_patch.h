// A patch: a stored snapshot of tracks that the set panel lists as a
// thumbnail. It holds the snapshot as an element of its own
// ("QelvarothPatch_V2_0", one "Track" child per stored track), a 256 x 128
// thumbnail, a title, a number and three play settings (fade-in mode,
// fade-in time, keep running). It opens from a small closed box into a large
// box with its settings and closes again, one step per drawn frame; dropped
// on a track, the layer manager or the editor it plays. The track manager
// writes tracks into it and loads it onto tracks. Main thread only; owned by
// the set.
#pragma once
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
class qel_track;

// x1, y1, x2, y2 in the patch's own units.
using qel_patch_box = std::array<float, 4>;

// A picture as bottom-up rows of red, green, blue bytes with no gap.
struct qel_rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

class qel_patch : public qel_widget {
public:
    static constexpr int preview_width = 256;
    static constexpr int preview_height = 128;
    static constexpr const char* element_name = "QelvarothPatch_V2_0";

    // The report ids of the patch's controls.
    enum report : int {
        report_play = 0,
        report_delete = 1,
        report_title = 2,
    };

    // Takes the thumbnail (GL current), copies the track manager's wipe-mode
    // names for the fade-in mode and reads the default fade-in time.
    qel_patch();
    // Gives the thumbnail back.
    ~qel_patch() override;
    int get_type() override { return qel_type_patch; }
    // A release over another widget drops the patch there (the deletion
    // area, the layer manager or editor, another patch, a track, a
    // controller-map facet); a release on the patch itself while it rests
    // starts opening (closed) or closing (open).
    void handle_mouse_event(const qel_mouse_event& e) override;
    // Play loads the patch onto the active track, delete queues it for the
    // set's deletion; the title is a handle of the patch's face.
    void on_child_changed(const qel_value_event& e) override;

    // Draws the thumbnail at the current model-view position and advances
    // the animation by one step; the title is dark red when highlighted (the
    // set's current patch). Leaves the model-view matrix and the scissor
    // state as it found them. GL current, inside the widget pass.
    virtual void draw_patch(bool highlighted);

    // --- The snapshot ---------------------------------------------------------------
    // Writes the four settings into the element, gives the first "Track"
    // its "PreviewPic" (once: later saves only refresh the settings) and
    // appends a copy of the element to the document's "QelvarothSet_V2_0"
    // (nothing without one). Makes the main context current for the
    // thumbnail's read-back.
    void store_settings(TiXmlDocument& doc);
    // Takes a copy of the element as the snapshot and its settings; the
    // first "Track"'s "PreviewPic" becomes the thumbnail. A failure is
    // reported "Cannot load patch"; what was set before it stays.
    void load(const TiXmlElement& element);
    // Appends a copy of the element to the snapshot (the track manager adds
    // its "Track" elements so).
    void add_element(const TiXmlElement& element);
    const TiXmlElement& element() const { return *element_; }
    // Title, fade-in mode (by index), fade-in time and keep running.
    void copy_settings_from(const qel_patch& other);
    // Opens the media of every stored clip and lets them prepare decoders,
    // so playing the patch does not wait for files.
    void open_media();

    // --- Settings ------------------------------------------------------------------
    // The set numbers its patches by place; the number shows as the title
    // while the title is empty or a whole number.
    void set_number(int n);
    int get_number() const { return number_; }
    std::string get_fade_in_mode() const { return fade_in_mode_choice.get_text(); }
    int get_fade_in_time() const { return fade_in_time.get_int(); }
    bool keeps_running() { return keep_running_toggle.get_state(); }
    const std::vector<std::string>& fade_in_mode_names() const { return fade_in_mode_names_; }

    // --- Thumbnail -------------------------------------------------------------------
    // The 256 x 128 RGBA picture of the patch; 0 until GL made it.
    unsigned preview_texture() const { return preview_texture_; }
    // The thumbnail read back (GL current); empty without a texture.
    qel_rgb_picture read_thumbnail() const;
    // Copies the picture into the thumbnail at (0, 0), cut to 256 x 128.
    void write_thumbnail(const qel_rgb_picture& picture);
    // "PreviewPic" data: the picture's bytes put unchanged into a 24-bit
    // picture (whose own order is blue, green, red), as a JPEG of quality 75
    // in base64. Red and blue are therefore exchanged in the stored file;
    // older sets were written so, and thumbnail_from_text undoes it.
    static std::string thumbnail_text(const qel_rgb_picture& picture);
    // The picture in "PreviewPic" data: pieces split at white space, each
    // strictly base64, joined; a 24-bit JPEG (the only format written), cut to
    // the thumbnail's size. Nothing for anything else.
    static std::optional<qel_rgb_picture> thumbnail_from_text(const std::string& text);

    // The animation: 0 closed .. 1 open, moving by step x velocity a frame.
    qel_patch_box closed_box{0.0f, 0.0f, 1.0f, 1.0f};
    qel_patch_box open_box{-2.5f, 0.0f, 1.0f, 4.0f};
    qel_patch_box current_box{0.0f, 0.0f, 1.0f, 1.0f};
    float open_position = 1.0f;
    // A new patch closes by itself.
    float open_velocity = -1.0f;
    float open_step = 0.12f;

    qel_playbutton play_button;
    qel_deletebutton delete_button;
    qel_editabletextbutton title;
    qel_choice2 fade_in_mode_choice;
    qel_intcontrol fade_in_time;
    qel_choice keep_running_toggle;
    qel_textbutton keep_running_label;

private:
    // One animation step; the box of this frame is the one before it.
    void step_animation();
    // The drop of a released drag onto target; false for a target the
    // patch does not drop on.
    bool drop_onto(qel_widget& target);
    // The patch whose face w is part of (its title or buttons), else w.
    static qel_widget* face_of(qel_widget* w);
    // Loads the patch onto the track and lets go of the drag.
    void play_on(qel_track* track);
    void play_on_active_track();
    void make_preview_texture();
    void release_preview_texture();
    void load_settings(const TiXmlElement& element);

    unsigned preview_texture_ = 0;
    // Whether the thumbnail came from the texture pool (else made here, for
    // a patch made without a media manager).
    bool pooled_texture_ = false;
    bool dragged_ = false;
    int number_ = -33;
    std::vector<std::string> fade_in_mode_names_;
    std::unique_ptr<TiXmlElement> element_;
};
