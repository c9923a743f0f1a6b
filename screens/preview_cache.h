#pragma once
// Character previews, drawn through an off-screen texture of the preview's
// size. A screen shows the same previews frame after frame (the slot grid
// shows 30 per column), so a preview whose picture has not changed is shown
// from the picture drawn before: everything the picture depends on (size,
// window size, camera, pose, head turn, clothing) is its key.

#include "engine/math.h"
#include "match/player.h"

namespace PreviewCache {

// Draws the preview of `player` at g::video's current camera into `screen`
// (window pixels, through whatever view is set).
void show(Player& player, Rectangle screen);

// Off: every preview is drawn afresh (the pictures are the same either way).
void setEnabled(bool on);
void clear();

struct Stats {
    long hits = 0;
    long misses = 0;
};
Stats stats();

}  // namespace PreviewCache
