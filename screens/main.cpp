// The program's entry.
#include "engine/input_interpreter.h"
#include "engine/video.h"
#include "screens/options.h"

int main() {
    g::video.init("Varnhollow");
    while (g::video.isOpen()) {
        g::input.pollEvents();
        g::video.clear();
        Options::run();
        g::video.display();
        if (g::video.isOpen()) g::video.close();
    }
    return 0;
}
