// What the mixer asks of the rooms above it: the render size (the
// application's output window), the editor panel's live clips and clip pool, the MIDI
// device's motor faders and the OSC controller's replies. The application
// fills the table at start-up (qel_install_room_hooks); tests fill their own.
// An empty entry answers "nothing there". Main thread only.
#pragma once
#include <functional>
#include <string>

class qel_cached_media;
class qel_clip;
class qel_layer;
class qel_patch;
class qel_previewable;
class qel_widget;

struct qel_mixer_hooks {
    // The render size in pixels, each at least 1.
    std::function<void(int& width, int& height)> render_size;

    // Moves a live clip to the editor's retire list (destroyed at the next
    // clip-pool upkeep); the editor keeps preload clips.
    std::function<void(qel_clip*)> retire_clip;
    // Moves the clip to the top of the editor's live clips.
    std::function<void(qel_clip* clip)> raise_clip;
    // Where the clip widget belongs on the editor panel: at its first
    // layer's track and slot, else the next parking place. Empty: (0, 0).
    std::function<void(qel_clip* clip, float& x, float& y)> clip_home_position;
    // A live clip cloned from the preload clip of the 1-based place; null
    // when there is no such place or the place holds no media.
    std::function<qel_clip*(int place)> clone_preload_place;
    // A new live clip showing the media (none for null).
    std::function<qel_clip*(qel_cached_media* media)> new_clip_for_media;

    // Motor-fader feedback: the MIDI device outputs the 0..1 value on the key
    // pair whose mapping line names the receiver address.
    std::function<void(const std::string& receiver, float value)> send_to_motor_fader;
    // Hands an OSC packet to the OSC controller's reply sender; dropped while
    // there is no controller.
    std::function<void(const std::string& packet)> send_osc_reply;
    // Whether the OSC controller exists: without one no preview reply is
    // made.
    std::function<bool()> have_osc_controller;
    // Whether the OSC controller would send a reply now (replies switched
    // on); empty counts as yes. A preview is not even made while it says no.
    std::function<bool()> osc_replies_on;
    // Told of every remote preview request (the owner, the message-id text,
    // the used part u x v) before it is answered; for watching, may be
    // empty.
    std::function<void(qel_previewable* owner, const std::string& text, double u, double v, int quality)>
        send_preview;
    // The keystone stage warps the output texture, bound on the active unit,
    // into the target texture, which the render output's framebuffer has
    // attached and bound (the editor's render_through_keystone). False (or
    // empty) when there is no keystone stage: the output is then drawn over
    // the target unwarped.
    std::function<bool(unsigned target)> render_through_keystone;
    // Whether render_through_keystone would do no more this frame than lay
    // the output over opaque black with alpha blending (source alpha, one
    // minus source alpha). The render output then blends the same way as it
    // draws the output and hands that one texture on as the keystone output,
    // with no pass of the stage's own. Empty counts as no.
    std::function<bool()> keystone_passes_picture_unchanged;
    // A track's layers changed: the OSC output sends the active track's
    // patch again.
    std::function<void()> patch_changed;
    // Whether a media path that arrived over OSC may be opened. Empty means
    // no: another machine must not make this one open arbitrary files.
    std::function<bool()> remote_file_loads_allowed;

    // The layer a preload clip keeps its stored layer settings in; null for
    // a clip that is not a preload clip.
    std::function<qel_layer*(qel_clip* preload)> preload_settings_layer;
    // The editor panel's box width (a preload's layer panel scales to it);
    // 0 without an editor.
    std::function<float()> editor_width;
    // The set snapshots tracks into a new patch: n tracks from the active
    // one backwards; from_drop: the count comes from the modifier keys.
    std::function<void(int tracks)> create_patch;
    std::function<void()> create_patch_from_drop;
    // The set's patch list: a loaded patch becomes the set's current one,
    // with the index of the track it was loaded onto (the one its first
    // stored track went to, whichever track was active); a patch dropped on
    // another moves before it; a deleted patch is queued and goes at the
    // set's next draw (it may be deleting itself from its own handling).
    std::function<void(qel_patch* patch, int track)> set_current_patch;
    std::function<void(qel_patch* patch, qel_patch* before)> move_patch_before;
    std::function<void(qel_patch* patch)> delete_patch_later;
    // A patch dragged over another highlights the one under the pointer
    // (null: none, as the drag ends).
    std::function<void(qel_patch* patch)> highlight_patch;
    // A patch let go over a timeline's patch-receiving button (widget type
    // 49): the patch plays on the active track and becomes a sequence
    // container of that timeline.
    std::function<void(qel_patch* patch, qel_widget* receiver)> patch_onto_sequence_receiver;
};

qel_mixer_hooks& qel_mixer_room_hooks();

// The render size through the hook; 320 x 240 (the configured default)
// until the application installs it.
void qel_mixer_render_size(int& width, int& height);
