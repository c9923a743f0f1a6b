// The global services, in the order they must be built before main: the
// store first (it loads every asset), then sound, the window and input, and
// after them the online match, which lives for the whole run. Keeping them
// in one file fixes that order.
#include "engine/audio.h"
#include "engine/display.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "match/game_state.h"

namespace g {
// Before anything that needs a display: without one SFML would abort.
const bool displayFound = requireDisplay();
SaveManager save;
AudioManager audio;
RenderInstance video;
InputInterpreter input;
}  // namespace g

Game game;
