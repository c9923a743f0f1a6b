// The program's entry: the window, then the main menu until it closes.
#include "engine/input_interpreter.h"
#include "engine/printable.h"
#include "engine/video.h"
#include "screens/main_menu.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The data set in the folder the game runs from: without it the menu is
// black and silent. (The display was asked for before the services were
// built, since they need it.)
bool dataFolderFound() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory("data", ec)) return true;
    // The folder's name may hold any byte: said printably.
    const fs::path here = fs::current_path(ec);
    std::fprintf(stderr, "Varnhollow: no data folder at %s; build it with scripts/make_data.sh %s\n",
                 printable((here / "data").string()).c_str(), printable(here.string()).c_str());
    return false;
}

}  // namespace

int main() {
    if (!dataFolderFound()) return 1;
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
