// The store's controller mappings. Each slot is read from its file once, at
// start-up, and afterwards changes only by a save: a lookup, which the
// match's worker threads make every step as well as the main thread, is a
// copy under the lock and never touches the disk.
#include "engine/save.h"

#include <string>

namespace {

constexpr int slotCount = 4;

std::string mappingPath(int slot) { return "save/input" + std::to_string(slot) + ".json"; }

// Slots 0 and 1 start again from their preset; slots 2 and 3 have none and
// are read over what they hold. Then the slot's file over it.
Button::Config readMapping(int slot, const Button::Config& current) {
    Button::Config config = slot < 2 ? Button::preset(slot) : current;
    config.loadFromFile(mappingPath(slot), slot < 2 ? "the default keys" : "no device");
    return config;
}

}  // namespace

void SaveManager::loadButtonConfig(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    Button::Config current;
    {
        std::lock_guard<std::mutex> lock(buttonLock);
        current = buttonConfigs[slot];
    }
    // Built aside and published whole: a reader never sees a half-read slot.
    Button::Config config = readMapping(slot, current);
    std::lock_guard<std::mutex> lock(buttonLock);
    buttonConfigs[slot] = config;
}

Button::Config SaveManager::getButtonConfig(int slot) {
    if (slot < 0 || slot >= slotCount) return Button::Config();
    std::lock_guard<std::mutex> lock(buttonLock);
    return buttonConfigs[slot];
}

bool SaveManager::saveButtonConfig(int slot, Button::Config config) {
    if (slot < 0 || slot >= slotCount) return false;
    {
        std::lock_guard<std::mutex> lock(buttonLock);
        buttonConfigs[slot] = config;
    }
    return config.saveToFile(mappingPath(slot));
}
