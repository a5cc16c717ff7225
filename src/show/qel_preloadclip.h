// The clip that waits in a place of the preload bank. It never plays on a
// track itself: each start asks the editor for a live copy, puts that copy on
// a layer of a track, gives the layer the settings of this clip's template
// layer and links the layer back here. Four buttons start and stop such
// playbacks: Add (another copy), Once (play once, then go), Trigger (play
// while held) and Flipflop (start, and stop on the next release).
//
// Owned by its place (qel_preloadspacebase); main thread only.
#pragma once
#include "mixer/qel_clip.h"
#include "mixer/qel_layer.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_iconbutton.h"
#include "widgets/qel_ptr.h"
#include "widgets/qel_textbutton.h"

#include <memory>
#include <string>
#include <vector>

class qel_track;

class qel_preloadclip : public qel_clip {
public:
    // Report ids of the clip's own buttons and of the end of a Once run.
    enum : int {
        id_add = 36,
        id_once = 37,
        id_trigger = 38,
        id_flipflop = 39,
        id_delete_media = 41,
        id_once_ended = 42,
    };
    // Start kinds: Add remembers nothing; trigger and flip-flop (with Once)
    // keep the layer they made so a later press can release it.
    enum : int { start_add = 0, start_trigger = 1, start_flipflop = 2 };

    explicit qel_preloadclip(unsigned place_number);
    ~qel_preloadclip() override;
    int get_type() override { return qel_type_preloadclip; }
    bool preload_is_live() const override { return preview_open_; }

    void handle_mouse_event(const qel_mouse_event& e) override;
    void on_child_changed(const qel_value_event& e) override;

    // The layer made (null when none was).
    qel_ptr<qel_layer> start(int kind);
    void stop(int kind);
    // A Trigger press; the trigger layer afterwards (null when nothing
    // started).
    qel_ptr<qel_layer> trigger();
    // A live copy on the given layer; none: start(start_add).
    void start_on_layer(qel_layer* layer);

    // ask: ask "Reset clip?" first; otherwise a filled clip is reset. A reset
    // brings controls, effects, template layer and placements back to their
    // defaults; then the clip takes the media at path ("null": none).
    void open_media(const std::string& path, bool ask);
    // A file dropped on the clip (or its place button): asks before it
    // resets a filled clip.
    void open_media(const std::string& path) override;
    void set_media(qel_cached_media* media) override;
    void update_preview() override;
    bool list_cache_chunks_ahead(std::vector<int>& first_frames, int count) override;
    void update_tooltip() override;

    void open_preview();
    void close_preview();
    bool is_preview_open() const { return preview_open_; }
    bool needs_preview() const { return needs_preview_; }

    // One "clipdescription" element of a preload file: the two placement
    // indices, then the clip's "Clip" and the template layer's "Layer".
    void save_description(TiXmlElement* element);
    void load_xml(const TiXmlElement* element, int generation) override;
    // A place read from a file whose media could not be opened (moved away,
    // its drive not mounted, its import declined) keeps the element it was
    // read from, beside the clip's missing_media(): saving writes that
    // element back as it was, so the place plays again once the media is
    // there. Any media given to the clip, or emptying it, lets the element
    // go. It is null while nothing is missing.
    const TiXmlElement* unopened_description() const { return unopened_.get(); }
    // What the status line says over the place of a missing media.
    std::string missing_media_label() const;

    // --- Drawing (GL) --------------------------------------------------------
    // The face of a filled closed place: preview, the clip, heading, title
    // and the five buttons along the bottom.
    void draw_compact();
    // The view of an open place: the clip playing, "Close Preview", the two
    // placement choices, the clip panel and the template layer.
    void draw_expanded();
    void draw_controls(bool compact);
    // The face of a place whose media is missing: the face's buttons,
    // heading and the missing file's name, over the place button.
    void draw_missing_face();
    void draw_layer();

    unsigned get_place_number() const { return place_number_; }
    qel_layer& template_layer() { return template_layer_; }
    qel_choice2& track_placement() { return track_placement_; }
    qel_choice2& layer_placement() { return layer_placement_; }
    qel_textbutton& close_button() { return close_button_; }
    qel_button& add_button() { return add_button_; }
    qel_button& once_button() { return once_button_; }
    qel_button& trigger_button() { return trigger_button_; }
    qel_playbutton& flipflop_button() { return flipflop_button_; }
    qel_deletebutton& delete_media_button() { return delete_media_button_; }
    qel_textbutton& heading() { return heading_; }
    qel_textbutton& title_text() { return title_text_; }
    const qel_ptr<qel_layer>& trigger_layer() const { return trigger_layer_; }
    const qel_ptr<qel_layer>& flipflop_layer() const { return flipflop_layer_; }

    // The placement entries every preload clip offers, filled by the first
    // one made: "Active Track", "Track 1".. for each track there is then;
    // "First Free", "Layer 1".."Layer 8".
    static const std::vector<std::string>& track_entries();
    static const std::vector<std::string>& layer_entries();
    // Empties both lists, so the next clip fills them again (tests).
    static void forget_entries();

private:
    // The heading and the title lie over the face: a press on them is a
    // press on the face (a click opens the place, a drag takes the place's
    // clip to another), while the pointer resting on them shows their text.
    class face_text : public qel_textbutton {
    public:
        explicit face_text(qel_preloadclip& clip) : clip_(clip) {}
        void handle_mouse_event(const qel_mouse_event& e) override;
        qel_preloadclip& clip() { return clip_; }

    private:
        qel_preloadclip& clip_;
    };

    // The clip's own box over the face, where a press finds the clip; not
    // seen.
    void draw_face_box();
    // A Once playback waiting for its copy to reach its end: it releases
    // the layer it was started with, whatever the clip started since.
    class once_watch : public qel_widget {
    public:
        once_watch(qel_layer* layer, qel_track* track);
        int get_type() override { return qel_type_button; }
        void on_child_changed(const qel_value_event& e) override;
        bool finished() const { return done_ || !layer_; }

    private:
        qel_ptr<qel_layer> layer_;
        qel_ptr<qel_track> track_;
        bool done_ = false;
    };

    // The copy on the track and slot the placements name; null when the
    // track manager placed nothing (the copy is retired).
    qel_ptr<qel_layer> place_clip(qel_clip* copy);
    // The track the placement names (the active one for "Active Track").
    qel_track* placement_track();
    void arm_once_end(qel_layer* layer);
    void copy_onto(qel_preloadclip& target, bool with_layer_settings);
    // The title of a place waiting for its media names the file.
    void title_missing_media();

    unsigned place_number_;
    qel_deletebutton delete_media_button_;
    qel_textbutton close_button_;
    bool needs_preview_ = true;
    std::string number_text_;
    std::string heading_text_;
    qel_button add_button_;
    qel_button once_button_;
    qel_button trigger_button_;
    qel_playbutton flipflop_button_;
    face_text title_text_{*this};
    face_text heading_{*this};
    qel_choice2 layer_placement_;
    qel_choice2 track_placement_;
    qel_layer template_layer_;
    qel_ptr<qel_layer> trigger_layer_;
    qel_ptr<qel_track> trigger_track_;
    qel_ptr<qel_layer> flipflop_layer_;
    qel_ptr<qel_track> flipflop_track_;
    bool preview_open_ = false;
    std::vector<std::unique_ptr<once_watch>> once_watches_;
    std::unique_ptr<TiXmlElement> unopened_;
};
