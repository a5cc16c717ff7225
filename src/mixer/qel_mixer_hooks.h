// What the mixer asks of the application above it. The application fills
// the table at start-up (qel_install_room_hooks); an empty entry gives the
// fallback named beside it. Main thread only.
#pragma once
#include <functional>

struct qel_mixer_hooks {
    // The size the output is rendered at (the application's render size);
    // without it 320 x 240.
    std::function<void(int& width, int& height)> render_size;
};

qel_mixer_hooks& qel_mixer_room_hooks();

// The render size through the hook, each side at least 1.
void qel_render_size(int& width, int& height);
