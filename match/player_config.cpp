// A character as its player built it, and its text: the character file and
// the lobby's "config" field are the same compact JSON.
#include "engine/file_read.h"
#include "engine/file_write.h"
#include "engine/json_read.h"
#include "engine/save.h"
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
    if (doc.is_discarded() || !doc.is_object()) return;

    const json* list = JsonRead::member(doc, "clothes");
    if (list && list->is_array()) {
        clothes.clear();
        for (const json& element : *list) {
            Cloth cloth;
            JsonRead::takeString(element, "name", cloth.name);
            JsonRead::takeInt(element, "r", cloth.r);
            JsonRead::takeInt(element, "g", cloth.g);
            JsonRead::takeInt(element, "b", cloth.b);
            clothes.push_back(std::move(cloth));
        }
    }
    takeStrings(doc, "moves", moves);
    takeStrings(doc, "motions", motions);
}

bool Player::Config::saveToFile(std::string path) const { return writeFileAtomically(path, saveToText()); }

void Player::Config::loadFromFile(std::string path) {
    std::string text;
    if (readRegularFile(path, text, characterTextLimit)) loadFromText(std::move(text));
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
