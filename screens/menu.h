#pragma once
// The screens' immediate-mode widget kit. Every widget is called once per
// frame by the screen that shows it: it reads one user's input (controller
// mapping `user`, and the shared mouse), draws itself on g::video and returns
// at once with 0 (confirmed), 1 (backed out) or 2 (still open). What must
// outlive a frame belongs to the caller, or to the kit's per-user arrays.

#include "engine/button.h"
#include "engine/math.h"
#include "match/player.h"

#include <SFML/Graphics/Color.hpp>

#include <string>
#include <vector>

namespace Menu {

enum Result { Confirmed = 0, BackedOut = 1, Open = 2 };

// The per-user arrays' index of a widget's `user`.
int userSlot(int user);

// The buttons of one controller mapping, read once per widget call.
struct Mapping {
    Button::Config config;
    explicit Mapping(int controller);
    bool pressed(int button) const;
    bool held(int button) const;
    bool released(int button) const;
};

// One menu entry: a spacer (type 0, never drawn or selected), a text
// (type 1) or a character preview (type 2). It owns its payload; copies are
// deep, a move steals the payload and leaves a spacer behind.
struct Option {
    enum Type { Spacer = 0, Text = 1, Preview = 2 };

    int id = 0;
    int type = Spacer;
    // type 1
    std::string* text = nullptr;
    std::string* font = nullptr;
    // type 2
    Player* player = nullptr;
    Rectangle* area = nullptr;

    Option() = default;
    Option(int id, std::string text, std::string font);
    // A world rectangle of width or height 0 frames the player's pose.
    Option(int id, Player player, Rectangle area);
    Option(const Option& other);
    Option(Option&& other) noexcept;
    Option& operator=(const Option&) = delete;
    Option& operator=(Option&&) = delete;
    ~Option();
};

// Per-user state, indexed by the user 0..3 a widget is given.
extern float scroll[4];
extern int items[4];
extern int colorSelect[4];
extern int motionData[4];
extern int keyboardData[4];

// The table: `columns` cells per row; in row mode the selection is a whole
// row and rests on the row's first entry.
int Table(std::vector<Option> options, int columns, bool rowMode, int* selection, int user, Rectangle area,
          float rowHeight);
// One column in row mode.
int List(std::vector<Option> options, int* selection, int user, Rectangle area, float rowHeight);
// Ten columns in cell mode, rows 30 high: the on-screen keyboard's keys.
int Keys(std::vector<Option> options, int* selection, int user, Rectangle area);

// One line of text fitted into rect: align 0 centred, 1 right, else left.
void renderText(std::string text, std::string font, sf::Color color, Rectangle rect, int align);
// The character standing on a small stage, framing the world rectangle,
// drawn into the screen rectangle. Leaves g::video's camera at the preview's.
void renderPlayer(Player player, Rectangle world, Rectangle screen);

// Input widgets.
int Motion(std::string* motion, int user, Rectangle area);
int WaitForController(int* device, int user, Rectangle area);
int WaitForInput(int* code, int user, Rectangle area);
int ColorPicker(sf::Color* color, int user, Rectangle area);
int Text(std::string* text, int user, Rectangle area);

// The camera a preview of `world` into a screen rectangle of sw x sh uses in
// a window of W x H; false when the rectangles leave nothing to show.
bool previewCamera(Rectangle world, float sw, float sh, float W, float H, Rectangle* camera);

// Plays one of the kit's sounds ("cycle", "select", "error").
void playSound(const char* name);

}  // namespace Menu

// Steps the selection by delta with one wrap-around, skipping spacers in the
// direction of travel; delta 0 brings a selection back onto the list.
void cycleIndex(const std::vector<Menu::Option>& options, int* selection, int delta);
