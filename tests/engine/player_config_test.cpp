// The character text (character file and lobby "config"), its lenient
// reader and the point price of the free move slots.
#include "engine/save.h"
#include "match/player.h"
#include "support/store_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using StoreFixtures::expectSameConfig;
using StoreFixtures::readFile;
using StoreFixtures::writeFile;

namespace {

// Builds the JSON array that is written for 42 empty strings, one per move slot.
std::string emptyArray() {
    std::string out = "[";
    for (int i = 0; i < 42; i++) out += i ? ",\"\"" : "\"\"";
    return out + "]";
}

// A build with every field set, so that a reader that drops or shifts a
// value shows.
Player::Config filled() {
    Player::Config config;
    config.clothes = {{"old", 1, 2, 3}, {"hat", 250, 0, 9}};
    // Moves and motions get different prefixes, so a reader that swaps the two arrays is caught.
    for (int i = 0; i < 42; i++) {
        config.moves[i] = "m" + std::to_string(i);
        config.motions[i] = "n" + std::to_string(i);
    }
    return config;
}

}  // namespace

TEST(CharacterText, ExactBytes) {
    Player::Config none;
    // An empty clothes list writes no clothes key. Keys come out in sorted order, with no spaces.
    EXPECT_EQ(none.saveToText(), "{\"motions\":" + emptyArray() + ",\"moves\":" + emptyArray() + "}");

    Player::Config jacket;
    jacket.clothes.push_back({"jacket", 255, 0, 0});
    // The keys inside each clothes object are sorted too: b, g, name, r.
    EXPECT_EQ(jacket.saveToText(), "{\"clothes\":[{\"b\":0,\"g\":0,\"name\":\"jacket\",\"r\":255}],\"motions\":" +
                                       emptyArray() + ",\"moves\":" + emptyArray() + "}");

    // UTF-8 is written raw; only what JSON requires is escaped.
    Player::Config text;
    text.moves[0] = "Hadōken \"x\"\\\n\x01";
    text.motions[41] = "236A+B";
    const std::string out = text.saveToText();
    EXPECT_EQ(out.substr(0, 11), "{\"motions\":");
    EXPECT_NE(out.find("\"236A+B\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"moves\":[\"Hadōken \\\"x\\\"\\\\\\n\\u0001\",\"\""), std::string::npos) << out;
    // An offset of 9 skips the eight bytes of "Hadōken" (ō takes two) and the space inside the
    // string, so any later space would lie outside strings.
    EXPECT_EQ(out.find(' ', out.find("Hadōken") + 9), std::string::npos) << "no spaces outside strings";
    // There is no trailing newline after the closing brace.
    EXPECT_NE(out.back(), '\n');
}

TEST(CharacterText, RoundTrip) {
    const Player::Config config = filled();
    Player::Config back;
    back.loadFromText(config.saveToText());
    expectSameConfig(config, back);

    // No clothes written: a reader that has clothes keeps them.
    Player::Config bare;
    bare.moves[3] = "Jump";
    Player::Config dressed = filled();
    // A text with no clothes key leaves the reader's clothes as they were. Moves and motions are
    // still overwritten with the text's values, empty ones included.
    dressed.loadFromText(bare.saveToText());
    Player::Config expected = bare;
    expected.clothes = filled().clothes;
    expectSameConfig(expected, dressed);
}

TEST(CharacterText, LenientReading) {
    struct Case {
        std::string text;
        std::function<void(Player::Config&)> expect;  // applied to filled()
    };
    const auto unchanged = [](Player::Config&) {};
    std::string fifty = "{\"moves\":[";
    for (int i = 0; i < 50; i++) fifty += (i ? ",\"x" : "\"x") + std::to_string(i) + "\"";
    fifty += "]}";
    // Anything that is not a single JSON object leaves the config untouched, and so does a known
    // key whose value is not an array. Key names are case-sensitive. In clothes, an entry that is
    // not an object becomes a nameless 128/128/128 entry, and a missing, non-integer or non-string
    // field takes that default. Integers outside 0 to 255 are kept as they are.
    const Case cases[] = {
        {"not json", unchanged},
        {"", unchanged},
        {"[1,2]", unchanged},
        {"null", unchanged},
        {"\"text\"", unchanged},
        {"{}", unchanged},
        {"{} {}", unchanged},
        {"{/* comment */}", unchanged},
        {R"({"moves":"Jab","motions":{"0":"236A"},"clothes":{"name":"coat"}})", unchanged},
        {R"({"other":[1],"Moves":["Jab"]})", unchanged},
        {R"({"clothes":[]})", [](Player::Config& c) { c.clothes.clear(); }},
        {R"({"clothes":[5,{"name":"coat","r":10.5,"g":20}]})",
         [](Player::Config& c) { c.clothes = {{"", 128, 128, 128}, {"coat", 128, 20, 128}}; }},
        {R"({"clothes":[{"name":7,"r":-5,"b":300,"extra":true},null,[]]})",
         [](Player::Config& c) { c.clothes = {{"", -5, 128, 300}, {"", 128, 128, 128}, {"", 128, 128, 128}}; }},
        {R"({"moves":["Jab",7,"Kick"]})",
         [](Player::Config& c) {
             // A non-string entry skips its slot and leaves the old value there; strings fill
             // slots by their position in the array.
             c.moves[0] = "Jab";
             c.moves[2] = "Kick";
         }},
        {fifty,
         [](Player::Config& c) {
             // Entries past the 42 slots are dropped.
             for (int i = 0; i < 42; i++) c.moves[i] = "x" + std::to_string(i);
         }},
        {R"({"motions":[null,"236A",true,""]})",
         [](Player::Config& c) {
             // An empty string is a real value and overwrites its slot, while null and true keep
             // the slot's old value.
             c.motions[1] = "236A";
             c.motions[3] = "";
         }},
        {R"({"moves":[],"motions":["2"]})", [](Player::Config& c) { c.motions[0] = "2"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        Player::Config actual = filled();
        actual.loadFromText(c.text);
        Player::Config expected = filled();
        c.expect(expected);
        expectSameConfig(expected, actual);
    }
}

// A character is a few kilobytes; a longer text, from a file or from another
// player, is refused whole before it is parsed.
TEST(CharacterText, TextsOver64KiBAreRefused) {
    // The sizes are exactly the limit, one byte over, and 16 MiB. Padding with spaces keeps the
    // text valid JSON, so only its length decides.
    const std::string jab = R"({"moves":["Jab"]})";
    for (std::size_t size : {std::size_t(65536), std::size_t(65537), std::size_t(1) << 24}) {
        SCOPED_TRACE(size);
        const std::string text = jab + std::string(size - jab.size(), ' ');
        // 65536 bytes is the largest size taken. Anything longer is refused with a message on
        // stderr and leaves moves[0] empty, whether it comes from text or from a file.
        const bool taken = size <= 65536;
        writeFile("save/long.json", text);
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "file" : "text");
            Player::Config config;
            testing::internal::CaptureStderr();
            if (fromFile)
                config.loadFromFile("save/long.json");
            else
                config.loadFromText(text);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(config.moves[0], taken ? "Jab" : "");
            EXPECT_EQ(err.empty(), taken) << err;
        }
    }
}

TEST(CharacterText, Files) {
    const Player::Config config = filled();
    ASSERT_TRUE(config.saveToFile("save/c.json"));
    // The file holds exactly the bytes that saveToText returns.
    EXPECT_EQ(readFile("save/c.json"), config.saveToText());
    Player::Config back;
    back.loadFromFile("save/c.json");
    expectSameConfig(config, back);

    Player::Config untouched = filled();
    // Neither a missing file nor a folder in place of the file changes the config or throws.
    untouched.loadFromFile("save/missing.json");
    fs::create_directories("save/folder.json");
    untouched.loadFromFile("save/folder.json");
    expectSameConfig(filled(), untouched);

    testing::internal::CaptureStderr();
    // A failed save names the path on stderr and does not create the missing folder.
    EXPECT_FALSE(config.saveToFile("nowhere/c.json"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nowhere/c.json"), std::string::npos);
    EXPECT_FALSE(fs::exists("nowhere"));
}

TEST(CharacterPoints, PriceByCategoryAndMotionLength) {
    const char* categories[] = {"Normal",    "CommandNormal",    "Special",    "Super",    "Grab",
                                "AirNormal", "AirCommandNormal", "AirSpecial", "AirSuper", "AirGrab"};
    for (const char* category : categories)
        writeFile(std::string("data/moves/") + category + ".json", std::string("{\"category\":\"") + category + "\"}");
    // Standing's category is Stand, which the price check below treats as free.
    writeFile("data/moves/Standing.json", R"({"category":"Stand"})");

    // Points by cost (row) and divisor d = length / 4 + 1 (column, 1..9).
    const int table[4][9] = {
        {1, 1, 0, 0, 0, 0, 0, 0, 0},
        {2, 1, 1, 1, 0, 0, 0, 0, 0},
        {3, 2, 1, 1, 1, 1, 0, 0, 0},
        {4, 2, 1, 1, 1, 1, 1, 1, 0},
    };
    // The base cost of each category above, in the same order; each air category costs the same as
    // its ground one.
    const int cost[10] = {1, 2, 3, 4, 1, 1, 2, 3, 4, 1};
    for (int c = 0; c < 10; c++) {
        for (int d = 1; d <= 10; d++) {
            for (int extra : {0, 3}) {
                // Lengths 4(d - 1) and 4(d - 1) + 3 both give divisor d, so each column is checked
                // at both ends of its band. d = 10 reads column 9, the same as d = 9.
                const std::size_t length = static_cast<std::size_t>(4 * (d - 1) + extra);
                SCOPED_TRACE(std::string(categories[c]) + " motion length " + std::to_string(length));
                Player::Config config;
                // Custom07 is a priced slot, and only this one is set, so the total is this slot's
                // price.
                config.moves[Move::Custom07] = categories[c];
                config.motions[Move::Custom07] = std::string(length, '6');
                // The price is cost / d rounded to the nearest whole number, with halves rounded
                // up. Cost 4 at d = 8 is 0.5 and costs 1; at d = 9 it is 0.44 and costs 0.
                EXPECT_EQ(config.calculatePoints(), table[cost[c] - 1][std::min(d, 9) - 1]);
            }
        }
    }

    // The cases the price list names, summed over several slots.
    Player::Config config;
    config.moves[17] = "Special";
    config.motions[17] = "236A";  // 2
    config.moves[18] = "Special";
    config.motions[18] = "2";  // 3
    config.moves[19] = "Super";
    config.motions[19] = "41236A+B";  // 1
    config.moves[20] = "Normal";
    config.motions[20] = "6A+B";  // 0.5 rounds up: 1
    config.moves[21] = "Normal";
    config.motions[21] = "6A+B6A+B";  // 0
    config.moves[41] = "AirSuper";  // 4
    // 2 + 3 + 1 + 1 + 0 + 4 = 11. For example, "236A" has length 4, so d = 2, and Special's 3 / 2
    // = 1.5 rounds to 2; the empty motion gives d = 1.
    EXPECT_EQ(config.calculatePoints(), 11);

    // Fixed slots, fixed-move categories and unknown names cost nothing.
    Player::Config free;
    // Slots 0 to 16 are fixed and cost nothing even when named as a Super; priced slots start at
    // 17.
    for (int i = 0; i < 17; i++) free.moves[i] = "Super";
    free.moves[17] = "Standing";
    free.moves[18] = "NoSuchMove";
    free.moves[19] = "";
    EXPECT_EQ(free.calculatePoints(), 0);
}

// A move name from a character (its own file, or another player's through
// the lobby) is a plain name in every use: the match finds a move exactly
// when the points count prices it, also after start-up has cached every move
// under its full path as well.
TEST(CharacterPoints, MovesAndPointsAgreeOnEveryName) {
    // The same Super file is written under several paths, and only the bare name of a file
    // directly in data/moves may resolve.
    writeFile("data/moves/Barrage.json", R"({"category":"Super"})");
    writeFile("data/x.json", R"({"category":"Super"})");
    writeFile("data/moves/a/b.json", R"({"category":"Super"})");
    writeFile("x", R"({"category":"Super"})");
    writeFile("a/b", R"({"category":"Super"})");
    // Reloads the assets so that these newly written files are cached before the lookups.
    g::save.loadAssets();
    struct Case {
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {"Barrage", true},
        {"data/moves/Barrage.json", false},
        {fs::absolute("data/moves/Barrage.json").string(), false},
        {"../x", false},
        {"a/b", false},
        {"x", false},
        {"data/moves/a/b.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        // All 25 custom slots get the name, so a name that resolves shows as 25 non-null
        // animations and 25 * 4 points.
        for (int slot = Move::Custom00; slot < Move::Total; slot++) player.config.moves[slot] = c.name;
        const std::vector<Animation*>& moves = player.getAnimations();
        const auto found = std::count_if(moves.begin(), moves.end(), [](const Animation* a) { return a != nullptr; });
        EXPECT_EQ(found, c.found ? 25 : 0);
        // A Super with no motion costs 4.
        EXPECT_EQ(player.config.calculatePoints(), c.found ? 25 * 4 : 0);
    }
    // The list of moves holds just Barrage: the nested a/b.json and the files outside data/moves
    // are not listed.
    EXPECT_EQ(g::save.getAnimationsList(), (std::vector<std::string>{"Barrage"}));
}
