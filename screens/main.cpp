// The program's entry: the window, then the main menu until it closes.
#include "engine/input_interpreter.h"
#include "engine/video.h"
#include "screens/main_menu.h"

int main() {
    // The console window of other platforms has no counterpart here.
    g::video.init("Varnhollow");
    while (g::video.isOpen()) {
        g::input.pollEvents();
        g::video.clear();
        MainMenu::frame();
        g::video.display();
    }
    return 0;
}
