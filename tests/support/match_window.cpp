#include "match_window.h"

#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"

namespace MatchKit {

bool openMatchWindow() {
    AudioManager::disable();
    g::save.width = 640;
    g::save.height = 360;
    g::save.displayMode = 0;
    g::save.vsync = false;
    g::video.init("Varnhollow");
    g::video.setPosition({0, 0});
    return g::video.isOpen();
}

void closeMatchWindow() {
    if (g::video.isOpen()) g::video.close();
    AudioManager::enable();
}

}  // namespace MatchKit
