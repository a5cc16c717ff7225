// What the mixer asks of the rooms above it (the editor panel's clip pool).
// The application fills the table at start-up; an empty entry is skipped.
// Main thread only.
#pragma once
#include <functional>

class qel_clip;

struct qel_mixer_hooks {
    // Moves a live clip to the editor's retire list (destroyed at the next
    // clip-pool upkeep); the editor keeps preload clips.
    std::function<void(qel_clip*)> retire_clip;
};

qel_mixer_hooks& qel_mixer_room_hooks();
