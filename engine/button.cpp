#include "engine/button.h"

#include "engine/input_interpreter.h"
#include "engine/json_read.h"
#include "engine/settings_file.h"

namespace Button {

Config::Config() : index(-1), button{} {}

Config preset(int slot) {
    Config config;
    if (slot == 0) {
        // Keyboard: W S A D to move, U J I O for the buttons, Semicolon to taunt.
        config.index = 8;
        const int codes[Total] = {22, 18, 0, 3, 20, 9, 8, 14, 48};
        for (int i = 0; i < Total; ++i) config.button[i] = codes[i];
    } else if (slot == 1) {
        // Keyboard: the arrows, Numpad 4 1 5 6 for the buttons, Enter to taunt.
        config.index = 8;
        const int codes[Total] = {73, 74, 71, 72, 79, 76, 80, 81, 58};
        for (int i = 0; i < Total; ++i) config.button[i] = codes[i];
    }
    return config;
}

namespace {

// The file's object: nlohmann's objects keep their keys sorted, which gives
// the file's order.
JsonRead::json toObject(const Config& config) {
    JsonRead::json object = JsonRead::json::object();
    object["index"] = config.index;
    for (int i = 0; i < Total; ++i) object[String[i]] = config.button[i];
    return object;
}

}  // namespace

bool Config::saveToFile(std::filesystem::path path) const {
    return SettingsFile::write(path, JsonRead::write(toObject(*this)));
}

bool Config::loadFromFile(std::filesystem::path path, const std::string& instead) {
    const SettingsFile::Found found = SettingsFile::read(path, instead, [this](const JsonRead::json& object) {
        // A device that does not exist would leave the player with no keys:
        // the mapping keeps its own.
        int device = index;
        if (JsonRead::takeInt(object, "index", device) && device >= -1 && device < InputInterpreter::DeviceCount)
            index = device;
        for (int i = 0; i < Total; ++i) JsonRead::takeInt(object, String[i], button[i]);
        return toObject(*this);
    });
    return found != SettingsFile::Found::Missing;
}

}  // namespace Button
