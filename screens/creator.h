#pragma once
// One column of the character select screen: a small character editor driven
// by its own controller mapping (the column index is the player's
// controller). Pages: 0 slot grid, 1 edit menu, 2 move table, 3 animation
// chooser, 4 motion entry, 5 clothes, 6 clothing item, 7 colour; over them
// the full-column view in which the character is tried out.

#include "engine/math.h"
#include "match/player.h"
#include "screens/menu.h"

#include <vector>

class Creator {
public:
    Player player;
    bool playing = false;
    bool ready = false;
    bool exit = false;
    int count = 1;
    int slotCursor = 0;
    int menuCursor = 0;
    int moveCursor = 0;
    int moveTab = 0;
    int animationCursor = 0;
    int categoryIndex = 0;
    int clothCursor = 0;
    int clothingCursor = 0;
    int saveSlot = 0;
    int moveSlot = 0;
    int clothIndex = 0;
    Player::Config backupConfig;
    int page = 0;

    // One frame of the column, drawing included.
    void update();

    // The column's rectangle in window pixels.
    Rectangle getDiv();

    std::vector<Menu::Option> getPlayerConfigOptions();
    std::vector<Menu::Option> getModificationOptions();
    std::vector<Menu::Option> getConfigMoves();
    std::vector<Menu::Option> getAnimationOptions();
    std::vector<Menu::Option> getConfigClothes();
    // The frame data of the current move, from (area.x, area.y).
    void drawMoveProperties(Rectangle area);
    // The build's points against the backup's, one cell per point of the budget.
    void drawPlayerPoints(Rectangle area);

private:
    void fullColumnView();
    void slotGrid();
    void editMenu();
    void moveTable();
    void animationChooser();
    void motionEntry();
    void clothesList();
    void clothingChooser();
    void colourPicker();
    void preview(Rectangle area);
};

// The editor's clock: the previews play their moves at one frame per 17 ms
// of wall-clock time, and the highlights pulse with it.
namespace CreatorClock {
long long nanoseconds();
long long milliseconds();
// The frame of an animation of `frames` (> 0) frames shown at that time.
int previewFrame(long long nanoseconds, int frames);
// A value swinging by `amplitude` around `base`, `speed` degrees per ms.
int pulse(long long ms, double speed, double amplitude, double base);
}  // namespace CreatorClock
