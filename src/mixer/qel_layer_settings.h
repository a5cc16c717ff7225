// The settings a layer reads, declared once with their defaults. Read on
// every use through qel_configstore (the settings dialogs may change them at
// any time), except the scale presets, which the first layer reads once.
#pragma once

namespace qel_layer_settings {
constexpr const char* path = "/windows/misc/";

// Fade-in and fade-out time in ms; 100 or less means no fade.
constexpr const char* fade_ms_key = "layer_default_fadein";
constexpr int fade_ms_default = 500;
// The opacity a layer starts with and returns to on Reset.
constexpr const char* opacity_key = "layer_default_fadein_value";
constexpr double opacity_default = 1.0;
// Scale mode and repeat mode of a reset layer (choice indices).
constexpr const char* scale_mode_key = "scalemode";
constexpr int scale_mode_default = 0;
constexpr const char* repeat_mode_key = "repeatmode";
constexpr int repeat_mode_default = 0;
// The blend mode of a new layer, by name: "layer_blitmode" (what the
// windows settings dialog stores) when it names a layer mode, else the older
// "text_ctrl_layer_blitmode"; empty means the first mode.
constexpr const char* chosen_blend_mode_key = "layer_blitmode";
constexpr const char* blend_mode_key = "text_ctrl_layer_blitmode";
// Pixel presets of the scale-mode choice, one "x,y,width,height/label" a line.
constexpr const char* presets_key = "layer_default_layerpos";
constexpr const char* presets_default = "0,0,1024,768/XGA 1\n1024,0,1024,768/XGA 2\n2048,0,1024,768/XGA 3";

// A layer started from a preload writes its settings back into the
// preload's settings layer (without its opacity, which fades), and its
// clip's state into the preload clip.
constexpr const char* affect_preload_key = "layer_affect_preload";
constexpr const char* affect_preload_no_opacity_key = "layer_affect_preload_no_opacity";
constexpr const char* clip_affect_preload_key = "clip_affect_preload";

// Motor faders follow the faders of the layer that became active.
constexpr const char* midi_path = "/io/midi/";
constexpr const char* motor_fader_key = "send_to_motorfader";
constexpr bool motor_fader_default = false;
}
