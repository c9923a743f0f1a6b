// The default data set as the game loads it: every file loads through the
// store's start-up, every move is one the player step can use, every name the
// code or a move plays exists, and the default characters are complete and
// within their point budget.
#include "support/data_set.h"

#include "character/move.h"
#include "engine/save.h"

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Loads the data set once for the whole suite and shares one store among all tests. If
// installation fails, each test fails in SetUp with the recorded reason, and gtest then skips the
// test body, so no test reaches a null store.
class DataSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        installed = DataSet::install(&why);
        reason = why;
        // The store's constructor is the game's whole loading phase.
        if (installed) store = std::make_unique<SaveManager>();
    }
    // Destroys the shared store so it does not outlive the suite.
    static void TearDownTestSuite() { store.reset(); }
    void SetUp() override {
        if (!installed) GTEST_FAIL() << reason;
    }

    // Lists data/<folder> relative to the working directory in no set order. directory_iterator
    // throws if the folder is missing.
    static std::vector<fs::path> entries(const char* folder) {
        std::vector<fs::path> list;
        for (const auto& e : fs::directory_iterator(fs::path("data") / folder)) list.push_back(e.path());
        return list;
    }
    // Records a failure for a missing move and returns a static default Animation instead, so
    // callers can read its fields without a null check.
    static const Animation& move(const std::string& name) {
        Animation* a = store->getAnimation(name);
        EXPECT_NE(a, nullptr) << name;
        static Animation none;
        return a ? *a : none;
    }
    // Both bounds are inclusive, so byCategory(c, c) gives the moves of one category.
    static std::vector<const Animation*> byCategory(int lo, int hi) {
        std::vector<const Animation*> list;
        for (const auto& entry : store->animations)
            if (entry.second->category >= lo && entry.second->category <= hi) list.push_back(entry.second);
        return list;
    }

    static inline bool installed = false;
    static inline std::string reason;
    static inline std::unique_ptr<SaveManager> store;
};

TEST_F(DataSetTest, EveryFileLoadsAtStartUp) {
    // Index i of stems matches index i of folders, and each set holds the file names without
    // extensions.
    std::set<std::string> stems[6];
    const char* folders[6] = {"clothing", "moves", "sounds", "musics", "fonts", "stages"};
    for (int i = 0; i < 6; ++i)
        for (const auto& p : entries(folders[i])) stems[i].insert(p.stem().string());
    for (const auto& s : stems[0]) EXPECT_TRUE(store->clothing.count(s)) << "clothing " << s;
    for (const auto& s : stems[1]) EXPECT_TRUE(store->animations.count(s)) << "move " << s;
    for (const auto& s : stems[2]) EXPECT_TRUE(store->sounds.count(s)) << "sound " << s;
    for (const auto& s : stems[3]) EXPECT_TRUE(store->musics.count(s)) << "music " << s;
    for (const auto& s : stems[4]) EXPECT_TRUE(store->fonts.count(s)) << "font " << s;
    // Stages are held as a sequence rather than by name, so only their count is compared with the
    // files.
    EXPECT_EQ(store->stages.size(), stems[5].size());
    EXPECT_GE(store->stages.size(), 2u);
    for (sf::Texture* stage : store->stages) {
        // The stage covers the world rectangle 768 x 256: three to one.
        EXPECT_EQ(stage->getSize().x, 3 * stage->getSize().y);
    }
    // The shader is looked up by its file name.
    ASSERT_NE(store->getShader("outline.fs"), nullptr);

    // Every body-part image of every layer, under its exact name.
    for (const auto& folder : entries("clothing")) {
        Clothing* layer = store->getClothing(folder.filename().string());
        ASSERT_NE(layer, nullptr) << folder;
        int images = 0;
        for (const auto& file : fs::directory_iterator(folder)) {
            bool known = false;
            // The whole file name, extension included, must equal one slot's file name, so a file
            // with the wrong case or extension is reported as unknown.
            for (int slot = 0; slot < ClothingSlot::Total; ++slot)
                if (file.path().filename() == ClothingSlot::File[slot]) {
                    known = true;
                    EXPECT_NE(layer->textures[slot], nullptr) << file.path();
                }
            EXPECT_TRUE(known) << "not a body-part file: " << file.path();
            ++images;
        }
        EXPECT_GT(images, 0) << folder;
    }
    Clothing* skin = store->getClothing("skin");
    ASSERT_NE(skin, nullptr);
    // The skin must supply every body part, because it is the base layer under all the others.
    for (int slot = 0; slot < ClothingSlot::Total; ++slot)
        EXPECT_NE(skin->textures[slot], nullptr) << "skin lacks " << ClothingSlot::File[slot];
    EXPECT_GE(store->clothing.size(), 7u) << "skin and at least six tinted layers";
}

// A character's colour multiplies every layer but the skin, so those layers
// are drawn in white and greys; the skin keeps colours of its own.
TEST_F(DataSetTest, TintedLayersAreGreyAndTheSkinIsNot) {
    for (const auto& folder : entries("clothing")) {
        const bool skin = folder.filename() == "skin";
        bool coloured = false;
        for (const auto& file : fs::directory_iterator(folder)) {
            sf::Image image;
            ASSERT_TRUE(image.loadFromFile(file.path().string())) << file.path();
            // Scanning stops at the first coloured pixel.
            for (unsigned y = 0; y < image.getSize().y && !coloured; ++y)
                for (unsigned x = 0; x < image.getSize().x && !coloured; ++x) {
                    const sf::Color c = image.getPixel(x, y);
                    // Fully transparent pixels are ignored. A visible pixel counts as coloured
                    // when its red, green and blue values are not all equal.
                    coloured = c.a > 0 && (c.r != c.g || c.g != c.b);
                }
            // Each tinted file is judged on its own, so the flag is reset after each one. For the
            // skin the flag carries over, so one coloured skin file is enough.
            if (!skin) {
                EXPECT_FALSE(coloured) << file.path() << " is not grey";
                coloured = false;
            }
        }
        if (skin) {
            EXPECT_TRUE(coloured) << "the skin would be drawn grey";
        }
    }
}

// The reader takes a float only when it is written with a fraction and an
// integer only without one, and it skips keys it does not know; a move written
// otherwise loads with defaults and nothing says so. So every key of every
// move file is checked against the format here.
namespace format {

// Point means an object with exactly the keys x and y, both written as floats.
enum Type { Float, Integer, Boolean, String, Point, Array };

// A number written without a fraction is not a float, so 1 fails Float and 1.0 fails Integer. For
// example, {"x": 0, "y": 0.0} fails Point.
bool hasType(const json& v, Type t) {
    switch (t) {
        case Float: return v.is_number_float();
        case Integer: return v.is_number_integer();
        case Boolean: return v.is_boolean();
        case String: return v.is_string();
        case Point: return v.is_object() && v.size() == 2 && v.contains("x") && v.contains("y") &&
                           v["x"].is_number_float() && v["y"].is_number_float();
        case Array: return v.is_array();
    }
    return false;
}

using Keys = std::map<std::string, Type>;

// Every key of the object is known and of its type, and every known key is
// there (the files are written whole, so a missing key is a slip too).
void expectKeys(const json& object, const Keys& keys, const std::string& where) {
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on to its
    // own checks.
    ASSERT_TRUE(object.is_object()) << where;
    for (const auto& item : object.items()) {
        const auto known = keys.find(item.key());
        if (known == keys.end()) {
            ADD_FAILURE() << where << ": unknown key " << item.key();
        } else {
            EXPECT_TRUE(hasType(item.value(), known->second)) << where << ": " << item.key() << " = " << item.value();
        }
    }
    for (const auto& key : keys) EXPECT_TRUE(object.contains(key.first)) << where << ": no " << key.first;
}

// Every key a key frame must have, with the type its value must be written in.
const Keys frameKeys = {{"cancel", Boolean},  {"duration", Integer}, {"hitBoxes", Array}, {"hurtBoxes", Array},
                        {"impulse", Point},   {"joints", Array},     {"order", Array},    {"sound", String}};
const Keys hitBoxKeys = {{"blockStun", Integer}, {"damage", Integer}, {"force", Point}, {"h", Float},
                         {"hitStun", Integer},   {"knockdown", Boolean}, {"w", Float}, {"x", Float},
                         {"y", Float}};
const Keys hurtBoxKeys = {{"armour", Integer}, {"h", Float}, {"w", Float}, {"x", Float}, {"y", Float}};

// Adds one "from" key per category, so category 17 adds the Boolean key fromNormal.
Keys moveKeys() {
    Keys keys = {{"category", String}, {"customFrom", String}, {"keyFrames", Array}};
    for (int c = 0; c < MoveCategory::Total; ++c) keys[std::string("from") + MoveCategory::String[c]] = Boolean;
    return keys;
}

}  // namespace format

TEST_F(DataSetTest, MoveFilesUseTheTypesTheReaderTakes) {
    const format::Keys moveKeys = format::moveKeys();
    for (const auto& path : entries("moves")) {
        std::ifstream in(path);
        // With exceptions turned off, bad JSON parses to a discarded value. That value is not an
        // object, so expectKeys reports it instead of the test throwing.
        const json doc = json::parse(in, nullptr, false);
        const std::string name = path.stem().string();
        format::expectKeys(doc, moveKeys, name);
        // The checks below read category and keyFrames directly, so a file without a string
        // category is left with the key failures already reported.
        if (!doc.is_object() || !doc.contains("category") || !doc["category"].is_string()) continue;
        const std::string category = doc["category"];
        int index = -1;
        // Index stays −1 when no category name matches.
        for (int c = 0; c < MoveCategory::Total; ++c)
            if (category == MoveCategory::String[c]) index = c;
        EXPECT_NE(index, -1) << name << ": unknown category " << category;
        const Animation* loaded = store->getAnimation(name);
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(loaded->category, index) << name;

        ASSERT_TRUE(doc["keyFrames"].is_array() && !doc["keyFrames"].empty()) << name;
        // The loader must keep one frame for each frame written in the file.
        EXPECT_EQ(loaded->keyFrames.size(), doc["keyFrames"].size()) << name;
        int k = 0;
        for (const json& frame : doc["keyFrames"]) {
            const std::string where = name + " key frame " + std::to_string(k++);
            format::expectKeys(frame, format::frameKeys, where);
            if (!frame.is_object()) continue;
            if (frame.contains("duration") && frame["duration"].is_number_integer()) {
                EXPECT_GE(frame["duration"].get<int>(), 1) << where;
            }
            ASSERT_TRUE(frame["joints"].is_array()) << where;
            // There is one point per skeleton joint.
            ASSERT_EQ(frame["joints"].size(), 19u) << where;
            for (const json& j : frame["joints"]) EXPECT_TRUE(format::hasType(j, format::Point)) << where;
            // The draw order names each of the six groups once, or a limb is
            // drawn twice and another never.
            ASSERT_TRUE(frame["order"].is_array()) << where;
            std::set<int> groups;
            // Only integers from 0 up to Total are counted. Repeats collapse in the set, so
            // [0,2,4,5,1,1] gives five groups and fails.
            for (const json& g : frame["order"])
                if (g.is_number_integer() && g.get<int>() >= 0 && g.get<int>() < SkeletonDrawOrder::Total)
                    groups.insert(g.get<int>());
            EXPECT_EQ(frame["order"].size(), 6u) << where;
            EXPECT_EQ(groups.size(), 6u) << where << ": order " << frame["order"];
            for (const char* list : {"hitBoxes", "hurtBoxes"}) {
                if (!frame.contains(list) || !frame[list].is_array()) continue;
                for (const json& box : frame[list]) {
                    // The second letter picks the keys: 'i' for hitBoxes, 'u' for hurtBoxes.
                    format::expectKeys(box, list[1] == 'i' ? format::hitBoxKeys : format::hurtBoxKeys,
                                       where + " " + list);
                    // Only numeric sizes are compared here; a wrong type has already been reported
                    // by expectKeys.
                    if (box.is_object() && box.contains("w") && box.contains("h") && box["w"].is_number() &&
                        box["h"].is_number()) {
                        EXPECT_TRUE(box["w"].get<double>() > 0 && box["h"].get<double>() > 0)
                            << where << " " << list << ": an empty box";
                    }
                }
            }
        }
    }
}

TEST_F(DataSetTest, EveryFixedMoveAndAttacksOfEveryCategory) {
    // Each fixed move 0–16 and each attack category needs at least one loaded move.
    for (int c = 0; c <= 16; ++c) EXPECT_FALSE(byCategory(c, c).empty()) << "no " << MoveCategory::String[c];
    for (int c = MoveCategory::Normal; c < MoveCategory::Total; ++c)
        EXPECT_FALSE(byCategory(c, c).empty()) << "no " << MoveCategory::String[c];
    EXPECT_GE(byCategory(MoveCategory::Normal, MoveCategory::AirGrab).size(), 20u);
}

TEST_F(DataSetTest, EveryNamedAssetExists) {
    // Sounds the game plays by name, plus round_1 to round_9 and every sound a key frame names. An
    // empty name means a silent frame.
    std::vector<std::string> sounds = {"cycle",           "select",       "error",
                                       "block",           "hit_light",    "hit_hard",
                                       "announcer_fight", "announcer_ko", "announcer_timeup",
                                       "round_final"};
    for (int i = 1; i <= 9; ++i) sounds.push_back("round_" + std::to_string(i));
    for (const auto& entry : store->animations)
        for (const Frame& f : entry.second->keyFrames)
            if (!f.sound.empty()) sounds.push_back(f.sound);
    for (const auto& s : sounds) EXPECT_NE(store->getSound(s), nullptr) << "sound " << s;
    for (const char* m : {"Leaving Home", "Metalmania", "Rocket Power", "Exhilarate", "Ready Aim Fire"})
        EXPECT_NE(store->getMusic(m), nullptr) << "music " << m;
    for (const char* f : {"Anton-Regular", "fight"}) EXPECT_NE(store->getFont(f), nullptr) << "font " << f;
    EXPECT_NE(store->getClothing("skin"), nullptr);
}

// What the player step needs of the fixed moves and the attacks.
TEST_F(DataSetTest, MovesWorkInThePlayerStep) {
    const int stances[] = {Move::Crouch, Move::Stand, Move::WalkForwards, Move::WalkBackwards};
    const int jumps[] = {Move::Jump, Move::JumpForwards, Move::JumpBackwards};
    for (const Animation* a : byCategory(0, 16)) {
        // Every frame of every fixed move must have something to be hit.
        for (const Frame& f : a->keyFrames) EXPECT_FALSE(f.hurtBoxes.empty()) << a->name << " has no hurt box";
        // The computer player may choose the stances, jumps and guards.
        if (a->category <= Move::CrouchBlock) {
            for (int from : stances) EXPECT_TRUE(a->from[from]) << a->name << " from " << Move::String[from];
        }
    }
    // Every stance frame must allow cancelling.
    for (int c : stances)
        for (const Animation* a : byCategory(c, c))
            for (const Frame& f : a->keyFrames) EXPECT_TRUE(f.cancel) << a->name << ": a stance frame without cancel";
    // Walking forwards must push in positive x on every frame, and walking backwards in negative
    // x.
    for (const Animation* a : byCategory(Move::WalkForwards, Move::WalkForwards))
        for (const Frame& f : a->keyFrames) EXPECT_GT(f.impulse.x, 0) << a->name;
    for (const Animation* a : byCategory(Move::WalkBackwards, Move::WalkBackwards))
        for (const Frame& f : a->keyFrames) EXPECT_LT(f.impulse.x, 0) << a->name;
    for (int c : jumps)
        for (const Animation* a : byCategory(c, c)) {
            const Frame& first = a->keyFrames.front();
            // A jump begins at the end of a step, so its first step that moves
            // is step 1: the lift-off frame lasts two steps.
            EXPECT_GT(first.impulse.y, 0) << a->name;
            EXPECT_GE(first.duration, 2) << a->name;
            if (c == Move::JumpForwards) {
                EXPECT_GT(first.impulse.x, 0) << a->name;
            }
            if (c == Move::JumpBackwards) {
                EXPECT_LT(first.impulse.x, 0) << a->name;
            }
            // The pose held after the end must not keep pushing.
            EXPECT_EQ(a->keyFrames.back().impulse.y, 0) << a->name;
            // At least one frame of each jump must allow a cancel.
            bool cancel = false;
            for (const Frame& f : a->keyFrames) cancel = cancel || f.cancel;
            EXPECT_TRUE(cancel) << a->name << ": air attacks could never start";
        }
    for (const Animation* a : byCategory(Move::KnockDown, Move::KnockDown)) {
        // The knockdown must last from 12 to 15 frames.
        EXPECT_GE(a->getFrameCount(), 12) << a->name;
        EXPECT_LE(a->getFrameCount(), 15) << a->name << " would never end on the ground";
    }
    // Tag in pushes in positive x on every frame and tag out in negative x.
    for (const Animation* a : byCategory(Move::TagIn, Move::TagIn))
        for (const Frame& f : a->keyFrames) EXPECT_GT(f.impulse.x, 0) << a->name;
    for (const Animation* a : byCategory(Move::TagOut, Move::TagOut))
        for (const Frame& f : a->keyFrames) EXPECT_LT(f.impulse.x, 0) << a->name;

    for (const Animation* a : byCategory(MoveCategory::Normal, MoveCategory::AirGrab)) {
        // An attack strikes if some hit box has positive damage, hit stun and block stun, and a
        // nonzero force.
        bool strikes = false;
        for (const Frame& f : a->keyFrames)
            for (const HitBox& h : f.hitBoxes)
                if (h.damage > 0 && h.hitStun > 0 && h.blockStun > 0 && (h.force.x != 0 || h.force.y != 0))
                    strikes = true;
        EXPECT_TRUE(strikes) << a->name << " never strikes";
        // Startup must lie in [0, 20).
        EXPECT_GE(a->getStartup(), 0) << a->name;
        EXPECT_LT(a->getStartup(), 20) << a->name << ": the computer player looks 20 steps ahead";
        // Air attacks must be startable from each jump, and ground attacks from each stance.
        const bool air = a->category >= MoveCategory::AirNormal;
        if (air) {
            for (int from : jumps) EXPECT_TRUE(a->from[from]) << a->name << " from " << Move::String[from];
        } else {
            for (int from : stances) EXPECT_TRUE(a->from[from]) << a->name << " from " << Move::String[from];
        }
    }
}

TEST_F(DataSetTest, DefaultCharactersAreCompleteAndWithinBudget) {
    int characters = 0;
    for (int slot = 0; slot < SaveManager::CharacterSlots; ++slot) {
        // Only slots that have a save/playerN.json file are checked and counted.
        if (!fs::exists("save/player" + std::to_string(slot) + ".json")) continue;
        ++characters;
        const Player::Config& c = store->playerConfigs[slot];
        SCOPED_TRACE("player" + std::to_string(slot));
        EXPECT_FALSE(c.clothes.empty());
        for (const auto& cloth : c.clothes) {
            EXPECT_NE(store->getClothing(cloth.name), nullptr) << cloth.name;
            EXPECT_NE(cloth.name, "skin") << "the skin is always drawn first, untinted";
        }
        // Each fixed slot 0–16 must hold a move of that very category.
        for (int m = 0; m <= 16; ++m) {
            ASSERT_FALSE(c.moves[m].empty()) << Move::String[m];
            EXPECT_EQ(move(c.moves[m]).category, m) << Move::String[m];
        }
        int free = 0;
        std::set<int> categories;
        // Slots 17–41 are optional. Each filled slot must hold an attack that has a motion.
        for (int m = 17; m < 42; ++m) {
            if (c.moves[m].empty()) continue;
            ++free;
            const Animation& a = move(c.moves[m]);
            EXPECT_GE(a.category, MoveCategory::Normal) << c.moves[m];
            EXPECT_FALSE(c.motions[m].empty()) << c.moves[m] << " has no motion";
            categories.insert(a.category);
        }
        // A character needs at least eight attacks across four categories, with points above 0 and
        // at most 30.
        EXPECT_GE(free, 8);
        EXPECT_GE(categories.size(), 4u);
        EXPECT_LE(c.calculatePoints(), 30);
        EXPECT_GT(c.calculatePoints(), 0);
    }
    // At least four default character files must exist.
    EXPECT_GE(characters, 4);
}

}  // namespace
