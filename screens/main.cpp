// The program's entry. Until the main menu exists it opens the window from
// the saved video settings and runs an empty frame loop until it is closed.
#include "engine/input_interpreter.h"
#include "engine/video.h"

int main() {
    g::video.init("Varnhollow");
    while (g::video.isOpen()) {
        g::input.pollEvents();
        g::video.clear();
        g::video.display();
    }
    return 0;
}
