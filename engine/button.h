#pragma once
// The nine game buttons and a controller mapping: which device a player uses
// and which of its button codes stands for each game button.

#include <filesystem>
#include <string>

namespace Button {
enum { Up, Down, Left, Right, A, B, C, D, Taunt, Total };

inline constexpr const char* String[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "D", "Taunt", "Total"};

struct Config {
    int index;             // device: 0..7 joystick, 8 keyboard, 9 mouse, -1 none
    int button[Total];     // button code per game button, in Button order

    Config();
    // Written compact with sorted keys through a temporary file renamed over
    // the target; false (and a line on standard error) when that fails. A
    // file there that could not be read is kept (settings_file.h).
    bool saveToFile(std::filesystem::path path) const;
    // False when there is no file. A file that cannot be read changes
    // nothing and is said in one line, with `instead`, what the mapping holds.
    bool loadFromFile(std::filesystem::path path, const std::string& instead = "the mapping as it was");
};

// The built-in mapping of slot 0 or 1; the default mapping for any other slot.
Config preset(int slot);
}  // namespace Button
