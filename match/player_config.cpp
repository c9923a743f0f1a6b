// A character as its player built it, and its text: the character file and
// the lobby's "config" field are the same compact JSON.
#include "engine/json_read.h"
#include "engine/save.h"
#include "engine/settings_file.h"
#include "match/player.h"
#include "match/character_text.h"

#include <cmath>
#include <cstdio>

namespace {

using JsonRead::json;

// Takes element i of the array when it is a string, one per move slot; the
// other entries keep what they had.
void takeStrings(const json& doc, const char* key, std::string (&out)[Move::Total]) {
    const json* array = JsonRead::member(doc, key);
    if (!array || !array->is_array()) return;
    for (std::size_t i = 0; i < Move::Total && i < array->size(); i++) {
        const json& element = (*array)[i];
        if (element.is_string()) out[i] = element.get<std::string>();
    }
}

// The members of a character object, each only when its JSON type matches.
void takeCharacter(const json& doc, Player::Config& config) {
    const json* list = JsonRead::member(doc, "clothes");
    if (list && list->is_array()) {
        config.clothes.clear();
        for (const json& element : *list) {
            Player::Config::Cloth cloth;
            JsonRead::takeString(element, "name", cloth.name);
            JsonRead::takeInt(element, "r", cloth.r);
            JsonRead::takeInt(element, "g", cloth.g);
            JsonRead::takeInt(element, "b", cloth.b);
            config.clothes.push_back(std::move(cloth));
        }
    }
    takeStrings(doc, "moves", config.moves);
    takeStrings(doc, "motions", config.motions);
}

// Price of a free move by category, Normal (17) to AirGrab (26).
const float categoryCost[10] = {1, 2, 3, 4, 1, 1, 2, 3, 4, 1};

}  // namespace

std::string Player::Config::saveToText() const {
    json doc = json::object();
    if (!clothes.empty()) {
        json list = json::array();
        for (const Cloth& cloth : clothes)
            list.push_back({{"name", cloth.name}, {"r", cloth.r}, {"g", cloth.g}, {"b", cloth.b}});
        doc["clothes"] = std::move(list);
    }
    json moveList = json::array();
    json motionList = json::array();
    for (int i = 0; i < Move::Total; i++) {
        moveList.push_back(moves[i]);
        motionList.push_back(motions[i]);
    }
    doc["moves"] = std::move(moveList);
    doc["motions"] = std::move(motionList);
    return JsonRead::write(doc);
}

void Player::Config::loadFromText(std::string text) {
    if (text.size() > characterTextLimit) {
        std::fprintf(stderr, "A character text of %zu bytes is longer than %zu bytes; not read\n", text.size(),
                     characterTextLimit);
        return;
    }
    const json doc = JsonRead::parse(text);
    if (!doc.is_discarded() && doc.is_object()) takeCharacter(doc, *this);
}

bool Player::Config::saveToFile(std::string path) const {
    return SettingsFile::write(path, saveToText(), characterTextLimit);
}

void Player::Config::loadFromFile(std::string path, const std::string& instead) {
    SettingsFile::read(
        path, instead,
        [this](const json& doc) {
            takeCharacter(doc, *this);
            return JsonRead::parse(saveToText());
        },
        characterTextLimit);
}

int Player::Config::calculatePoints() const {
    int total = 0;
    for (int i = Move::Custom00; i < Move::Total; i++) {
        const Animation* animation = g::save.getCharacterMove(moves[i]);
        if (!animation) continue;
        const int category = animation->category;
        if (category < MoveCategory::Normal || category > MoveCategory::AirGrab) continue;
        const float divisor = std::trunc(static_cast<float>(motions[i].size()) * 0.25f) + 1.0f;
        total += static_cast<int>(std::round(categoryCost[category - MoveCategory::Normal] / divisor));
    }
    return total;
}
