// The rectangles of the interface's picture atlas "skin/default.bmp", in
// atlas pixels (x from the left, y from the bottom). Shared by the skin that
// draws them and by the build tool that paints the atlas, so the two cannot
// disagree. No dependencies: the build tool includes it on its own.
#pragma once

struct qel_atlas_rect {
    unsigned x1, x2, y1, y2;
};

// The atlas is square; every texture coordinate is a pixel divided by this.
constexpr unsigned qel_atlas_size = 512;

// The zoom/pan control's position mark.
constexpr qel_atlas_rect qel_atlas_zoompan_mark{0, 15, 351, 381};
// The clip panel's position bar at the ends (play position exactly 0 or 1).
constexpr qel_atlas_rect qel_atlas_bar_437{0, 240, 437, 452};
// The clip panel's position bar while playing between the ends.
constexpr qel_atlas_rect qel_atlas_bar_452{0, 240, 452, 467};
