// The global services, in the order they must be built before main: the
// store first (it loads every asset), then sound, the window and input.
// Keeping them in one file fixes that order.
#include "engine/audio.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"

namespace g {
SaveManager save;
AudioManager audio;
RenderInstance video;
InputInterpreter input;
}  // namespace g
