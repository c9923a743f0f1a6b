/*
 * Tests reading and writing of move files through Animation's loadFromFile and saveToFile, each
 * file written to and read from the working directory. The reading tests write a document, load it
 * into an Animation whose fields were first set away from their defaults, and check what the load
 * kept, reset or took from the text. A successful load takes every field it reads from the
 * document or from defaults and the name from the file's stem, while a failed load empties the key
 * frames and keeps the rest. The writing tests compare the exact bytes written, read them back and
 * write again, and check how a failed or replacing write is reported.
 */
#include "character/animation.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A path with no folder, such as "move.json", has an empty parent, so "." is used instead of
// passing an empty path; binary mode keeps bytes such as the NUL in one failure case exactly as
// given, and the temporary stream is flushed and closed at the end of the statement.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file in binary so the exact-byte checks see every byte, including whether a
// newline ends the file.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A default skeleton: the joints and order a key frame keeps wherever its document gives no usable
// value.
const Skeleton Rest;

// One key frame (or no key frame) in a document with only "keyFrames".
std::string oneFrame(const std::string& keyFrame) { return R"({"keyFrames":[)" + keyFrame + "]}"; }

}  // namespace

// Each check runs on an Animation that held category 3, customFrom "old", from[5] set and two key
// frames before loading, so a check seeing defaults proves the load reset fields the document
// never mentions.
TEST(MoveFileRead, LenientTable) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const Animation&)> check;
    };
    const Case cases[] = {
        {"empty object", "{}",
         [](const Animation& a) {
             // 17 is also what a category that is not an exact name gives: lower case, a number,
             // or "Total".
             EXPECT_EQ(a.category, 17);
             for (bool f : a.from) EXPECT_FALSE(f);
             EXPECT_EQ(a.customFrom, "");
             EXPECT_EQ(a.getKeyFrameCount(), 0);
         }},
        {"array document", "[1, 2]", [](const Animation& a) { EXPECT_EQ(a.getKeyFrameCount(), 0); }},
        {"category Special", R"({"category":"Special"})", [](const Animation& a) { EXPECT_EQ(a.category, 19); }},
        {"category lower case", R"({"category":"special"})", [](const Animation& a) { EXPECT_EQ(a.category, 17); }},
        {"category number", R"({"category":19})", [](const Animation& a) { EXPECT_EQ(a.category, 17); }},
        {"category Total", R"({"category":"Total"})", [](const Animation& a) { EXPECT_EQ(a.category, 17); }},
        {"category fixed move", R"({"category":"Crouch"})", [](const Animation& a) { EXPECT_EQ(a.category, 0); }},
        {"from flags", R"({"fromAirGrab":true,"fromStand":1,"fromTaunt":"true","fromCrouch":true,"from Normal":true})",
         [](const Animation& a) {
             // Only a JSON true sets a flag: fromAirGrab is index 0 and fromCrouch index 26, while
             // 1, the string "true" and a key with a space set nothing.
             for (int c = 0; c < 27; ++c) EXPECT_EQ(a.from[c], c == 26 || c == 0) << c;
         }},
        {"customFrom", R"({"customFrom":"Jab"})", [](const Animation& a) { EXPECT_EQ(a.customFrom, "Jab"); }},
        {"customFrom not a string", R"({"customFrom":5})", [](const Animation& a) { EXPECT_EQ(a.customFrom, ""); }},
        {"duration float", oneFrame(R"({"duration":4.0})"),
         [](const Animation& a) { EXPECT_EQ(a.keyFrames.at(0).duration, 1); }},
        {"duration int", oneFrame(R"({"duration":4})"), [](const Animation& a) { EXPECT_EQ(a.keyFrames.at(0).duration, 4); }},
        {"duration exponent", oneFrame(R"({"duration":4e0})"),
         [](const Animation& a) { EXPECT_EQ(a.keyFrames.at(0).duration, 1); }},
        {"duration beyond 32 bits keeps the low bits", oneFrame(R"({"duration":4294967297})"),
         [](const Animation& a) { EXPECT_EQ(a.keyFrames.at(0).duration, 1); }},
        {"joints partial", oneFrame(R"({"joints":[{"x":1.0},{"y":2.0}]})"),
         [](const Animation& a) {
             // Each joint element sets only the coordinates it carries: joint 0 takes x = 1 and
             // keeps the default y of 70, joint 1 keeps x = 0 and takes y = 2, and joints 2 to 18
             // stay as in Rest.
             const Skeleton& s = a.keyFrames.at(0).skeleton;
             EXPECT_EQ(s.joints[0].x, 1);
             EXPECT_EQ(s.joints[0].y, 70);
             EXPECT_EQ(s.joints[1].x, 0);
             EXPECT_EQ(s.joints[1].y, 2);
             for (int j = 2; j < 19; ++j) EXPECT_EQ(s.joints[j].y, Rest.joints[j].y);
         }},
        {"joint null uses up its place", oneFrame(R"({"joints":[null,{"x":3.0,"y":4.0}]})"),
         [](const Animation& a) {
             // A null element sets nothing but still moves the next element on to joint 1.
             const Skeleton& s = a.keyFrames.at(0).skeleton;
             EXPECT_EQ(s.joints[0].y, 70);
             EXPECT_EQ(s.joints[1].x, 3);
             EXPECT_EQ(s.joints[1].y, 4);
         }},
        {"joint integers are not floats", oneFrame(R"({"joints":[{"x":5,"y":6}]})"),
         [](const Animation& a) { EXPECT_EQ(a.keyFrames.at(0).skeleton.joints[0].x, 0); }},
        {"joint out of float range", oneFrame(R"({"joints":[{"x":1e39,"y":-1e39}]})"),
         [](const Animation& a) {
             // 1e39 is a valid JSON number but beyond float range, so both coordinates keep their
             // defaults of 0 and 70; 1e400 in the failure table instead makes the whole document
             // fail.
             EXPECT_EQ(a.keyFrames.at(0).skeleton.joints[0].x, 0);
             EXPECT_EQ(a.keyFrames.at(0).skeleton.joints[0].y, 70);
         }},
        {"joints beyond 19 ignored",
         oneFrame(R"({"joints":[)" + [] {
             // Builds 25 elements with x = 0.5, 1.5, ..., 24.5; only the first 19 are used, so
             // joint 18 ends at 18.5.
             std::string s;
             for (int i = 0; i < 25; ++i) s += std::string(i ? "," : "") + R"({"x":)" + std::to_string(i) + ".5}";
             return s;
         }() + "]}"),
         [](const Animation& a) {
             const Skeleton& s = a.keyFrames.at(0).skeleton;
             EXPECT_EQ(s.joints[0].x, 0.5f);
             EXPECT_EQ(s.joints[18].x, 18.5f);
         }},
        {"joints as an object take its values in key order", oneFrame(R"({"joints":{"b":{"x":2.0},"a":{"x":1.0}}})"),
         [](const Animation& a) {
             // For an object, the values are taken in key order, "a" before "b", whatever their
             // order in the text.
             EXPECT_EQ(a.keyFrames.at(0).skeleton.joints[0].x, 1);
             EXPECT_EQ(a.keyFrames.at(0).skeleton.joints[1].x, 2);
         }},
        {"order mixed", oneFrame(R"({"order":[5,4.0,3]})"),
         [](const Animation& a) {
             // 5 and 3 are integers and fill slots 0 and 2; 4.0 is not, so slot 1 keeps its
             // default 2, and slots 3 to 5 keep 5, 1, 3 from the default order 0, 2, 4, 5, 1, 3.
             const int expected[6] = {5, 2, 3, 5, 1, 3};
             for (int k = 0; k < 6; ++k) EXPECT_EQ(a.keyFrames.at(0).skeleton.order[k], expected[k]) << k;
         }},
        {"order of 8", oneFrame(R"({"order":[1,1,1,1,1,1,0,0]})"),
         [](const Animation& a) {
             // Only the first six entries are read; the trailing zeros change nothing.
             for (int k = 0; k < 6; ++k) EXPECT_EQ(a.keyFrames.at(0).skeleton.order[k], 1) << k;
         }},
        {"order single number", oneFrame(R"({"order":4})"),
         [](const Animation& a) {
             // A single number fills slot 0 as if it were a one-element array; slot 1 keeps its
             // default 2.
             EXPECT_EQ(a.keyFrames.at(0).skeleton.order[0], 4);
             EXPECT_EQ(a.keyFrames.at(0).skeleton.order[1], 2);
         }},
        {"hit boxes start from zero", oneFrame(R"({"hitBoxes":[{"damage":7},{"w":3.0},5,null]})"),
         [](const Animation& a) {
             const auto& boxes = a.keyFrames.at(0).hitBoxes;
             // Every element becomes a box, even a number or null, and a box's fields start from
             // zero rather than from the previous box.
             ASSERT_EQ(boxes.size(), 4u);  // 5 and null are elements too, empty boxes
             EXPECT_EQ(boxes[0].damage, 7);
             EXPECT_EQ(boxes[0].w, 0);
             EXPECT_EQ(boxes[1].w, 3);
             EXPECT_EQ(boxes[1].damage, 0);
             EXPECT_EQ(boxes[2].damage, 0);
         }},
        {"hit box all fields",
         oneFrame(R"({"hitBoxes":[{"x":1.5,"y":2.5,"w":3.5,"h":4.5,"damage":-2,"hitStun":9,"blockStun":3,)"
                  R"("knockdown":true,"force":{"x":0.25,"y":-1.0}}]})"),
         [](const Animation& a) {
             // Float fields need a decimal number, integer fields an integer; force is a nested
             // object with x and y.
             const HitBox& b = a.keyFrames.at(0).hitBoxes.at(0);
             EXPECT_EQ(b.x, 1.5f);
             EXPECT_EQ(b.y, 2.5f);
             EXPECT_EQ(b.w, 3.5f);
             EXPECT_EQ(b.h, 4.5f);
             EXPECT_EQ(b.damage, -2);
             EXPECT_EQ(b.hitStun, 9);
             EXPECT_EQ(b.blockStun, 3);
             EXPECT_TRUE(b.knockdown);
             EXPECT_EQ(b.force.x, 0.25f);
             EXPECT_EQ(b.force.y, -1.0f);
         }},
        {"hurt boxes", oneFrame(R"({"hurtBoxes":[{"x":1.0,"armour":3,"h":2}]})"),
         [](const Animation& a) {
             const HurtBox& b = a.keyFrames.at(0).hurtBoxes.at(0);
             EXPECT_EQ(b.x, 1);
             EXPECT_EQ(b.armour, 3);
             // "h":2 is an integer, so the float h stays 0 while the integer armour is taken.
             EXPECT_EQ(b.h, 0);
         }},
        {"impulse, cancel, sound", oneFrame(R"({"impulse":{"x":1.0,"y":2},"cancel":true,"sound":"hit"})"),
         [](const Animation& a) {
             const Frame& f = a.keyFrames.at(0);
             EXPECT_EQ(f.impulse.x, 1);
             // The integer y = 2 is not read as a float, so impulse.y stays 0.
             EXPECT_EQ(f.impulse.y, 0);
             EXPECT_TRUE(f.cancel);
             EXPECT_EQ(f.sound, "hit");
         }},
        {"wrong types keep defaults", oneFrame(R"({"impulse":[1.0,2.0],"cancel":1,"sound":null,"duration":"3"})"),
         [](const Animation& a) {
             const Frame& f = a.keyFrames.at(0);
             EXPECT_EQ(f.impulse.x, 0);
             EXPECT_FALSE(f.cancel);
             EXPECT_EQ(f.sound, "");
             // duration is taken only from a JSON integer: "3", 4.0 and 4e0 all leave the default
             // 1, while 4294967297, which is 2^32 + 1, keeps its low 32 bits and gives 1.
             EXPECT_EQ(f.duration, 1);
         }},
        {"key frames object in key order", R"({"keyFrames":{"b":{"duration":2},"a":{"duration":3}}})",
         [](const Animation& a) {
             ASSERT_EQ(a.getKeyFrameCount(), 2);
             // Key frames in an object follow key order: "a" with duration 3 comes first.
             EXPECT_EQ(a.keyFrames[0].duration, 3);
             EXPECT_EQ(a.keyFrames[1].duration, 2);
         }},
        {"key frames number", R"({"keyFrames":5})",
         [](const Animation& a) {
             // A number in place of the key frame list still makes one key frame, wholly at its
             // defaults.
             ASSERT_EQ(a.getKeyFrameCount(), 1);
             EXPECT_EQ(a.keyFrames[0].duration, 1);
             EXPECT_EQ(a.keyFrames[0].skeleton.joints[0].y, 70);
         }},
        {"key frames null", R"({"keyFrames":null})", [](const Animation& a) { EXPECT_EQ(a.getKeyFrameCount(), 0); }},
        {"key frames of every kind", R"({"keyFrames":[null,"x",true,[],{}]})",
         [](const Animation& a) { EXPECT_EQ(a.getKeyFrameCount(), 5); }},
    };
    // Every case rewrites the same file, so the name read is always the stem "Jab".
    fs::create_directories("data/moves");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText("data/moves/Jab.json", c.text);
        Animation a;
        a.category = 3;
        a.customFrom = "old";
        a.from[5] = true;
        a.keyFrames.resize(2);
        ASSERT_TRUE(a.loadFromFile("data/moves/Jab.json"));
        EXPECT_EQ(a.name, "Jab");
        c.check(a);
    }
}

TEST(MoveFileRead, FailuresLeaveNoKeyFramesAndKeepTheRest) {
    // The NUL case is 25 bytes: the 22 bytes of the object, a NUL and "{}", so a document with
    // anything after its value fails even past a NUL.
    const std::pair<const char*, std::string> bad[] = {
        {"empty", ""},
        {"trailing", R"({"category":"Special"} x)"},
        {"a NUL and more", std::string("{\"category\":\"Special\"}\0{}", 25)},
        {"two values", "{} {}"},
        {"not json", "category: Special"},
        {"number overflow", R"({"keyFrames":[{"joints":[{"x":1e400}]}]})"},
        {"bad utf-8", "{\"sound\":\"\xff\"}"},
    };
    for (const auto& [what, text] : bad) {
        SCOPED_TRACE(what);
        writeText("move.json", text);
        Animation a;
        a.name = "kept";
        a.category = 4;
        a.keyFrames.resize(3);
        // The failure empties the key frames that were set before and leaves name and category as
        // they were.
        EXPECT_FALSE(a.loadFromFile("move.json"));
        EXPECT_EQ(a.getKeyFrameCount(), 0);
        EXPECT_EQ(a.name, "kept");
        EXPECT_EQ(a.category, 4);
    }
    Animation missing;
    missing.keyFrames.resize(1);
    // A missing file and a folder both return false without writing anything to stderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(missing.loadFromFile("no/such/move.json"));
    EXPECT_FALSE(missing.loadFromFile("."));  // a folder is not a move file
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(missing.getKeyFrameCount(), 0);
}

TEST(MoveFileRead, NameIsTheFileStem) {
    writeText("data/moves/Spin.Kick.json", R"({"category":"Super"})");
    Animation a;
    ASSERT_TRUE(a.loadFromFile("data/moves/Spin.Kick.json"));
    // Only the last extension is dropped from the stem, so "Spin.Kick.json" gives "Spin.Kick"; a
    // file with no extension gives its whole name.
    EXPECT_EQ(a.name, "Spin.Kick");
    EXPECT_EQ(a.category, 20);
    writeText("noext", "{}");
    ASSERT_TRUE(a.loadFromFile("noext"));
    EXPECT_EQ(a.name, "noext");
    // The second load of "{}" puts the category back to 17 after "Super" gave 20.
    EXPECT_EQ(a.category, 17);
}

TEST(MoveFileWrite, ExactBytes) {
    Animation empty;
    ASSERT_TRUE(empty.saveToFile("empty.json"));
    // Keys come out sorted, with no spaces and no final newline; the default category is written
    // as "Normal".
    EXPECT_EQ(readText("empty.json"),
        "{\"category\":\"Normal\",\"customFrom\":\"\",\"fromAirCommandNormal\":false,\"fromAirGrab\":false,\"fromAirNormal"
        "\":false,\"fromAirSpecial\":false,\"fromAirSuper\":false,\"fromCommandNormal\":false,\"fromCrouch\":false,\"fr"
        "omCrouchBlock\":false,\"fromCrouchCombo\":false,\"fromGetUp\":false,\"fromGrab\":false,\"fromJump\":false,\"fr"
        "omJumpBackwards\":false,\"fromJumpCombo\":false,\"fromJumpForwards\":false,\"fromKnockDown\":false,\"fromNor"
        "mal\":false,\"fromSpecial\":false,\"fromStand\":false,\"fromStandBlock\":false,\"fromStandCombo\":false,\"from"
        "Super\":false,\"fromTagIn\":false,\"fromTagOut\":false,\"fromTaunt\":false,\"fromWalkBackwards\":false,\"fromW"
        "alkForwards\":false,\"keyFrames\":[]}");

    // The name is not written, since it comes from the file's stem on reading.
    Animation a;
    a.name = "ignored";
    a.category = 19;
    a.from[0] = true;
    a.from[26] = true;
    a.customFrom = "Jab";
    Frame f;
    f.keyFrame = 9;  // not stored
    f.duration = 4;
    f.cancel = true;
    f.sound = "hit";
    f.impulse = Vector2(1.5f, -0.1f);
    f.skeleton.joints[0] = Vector2(0.5f, 70.25f);
    HitBox hit;
    hit.x = 1;
    hit.y = 2.5f;
    hit.w = 3;
    hit.h = 4;
    hit.damage = 7;
    hit.hitStun = 12;
    hit.blockStun = -3;
    hit.knockdown = true;
    hit.force = Vector2(0.1f, 2);
    f.hitBoxes.push_back(hit);
    HurtBox hurt;
    hurt.x = -1;
    hurt.y = 60;
    hurt.w = 20;
    hurt.h = 60;
    hurt.armour = 2;
    f.hurtBoxes.push_back(hurt);
    a.insertKeyFrame(0, f);
    ASSERT_TRUE(a.saveToFile("Special.json"));
    // Floats are written as the double of the float's value, so 0.1f appears as
    // 0.10000000149011612, whole floats carry ".0" and integer fields none; joints 1 to 18 and the
    // order are the defaults.
    EXPECT_EQ(readText("Special.json"),
        "{\"category\":\"Special\",\"customFrom\":\"Jab\",\"fromAirCommandNormal\":false,\"fromAirGrab\":true,\"fromAirNor"
        "mal\":false,\"fromAirSpecial\":false,\"fromAirSuper\":false,\"fromCommandNormal\":false,\"fromCrouch\":true,\""
        "fromCrouchBlock\":false,\"fromCrouchCombo\":false,\"fromGetUp\":false,\"fromGrab\":false,\"fromJump\":false,\""
        "fromJumpBackwards\":false,\"fromJumpCombo\":false,\"fromJumpForwards\":false,\"fromKnockDown\":false,\"fromN"
        "ormal\":false,\"fromSpecial\":false,\"fromStand\":false,\"fromStandBlock\":false,\"fromStandCombo\":false,\"fr"
        "omSuper\":false,\"fromTagIn\":false,\"fromTagOut\":false,\"fromTaunt\":false,\"fromWalkBackwards\":false,\"fro"
        "mWalkForwards\":false,\"keyFrames\":[{\"cancel\":true,\"duration\":4,\"hitBoxes\":[{\"blockStun\":-3,\"damage\":7"
        ",\"force\":{\"x\":0.10000000149011612,\"y\":2.0},\"h\":4.0,\"hitStun\":12,\"knockdown\":true,\"w\":3.0,\"x\":1.0,\"y\""
        ":2.5}],\"hurtBoxes\":[{\"armour\":2,\"h\":60.0,\"w\":20.0,\"x\":-1.0,\"y\":60.0}],\"impulse\":{\"x\":1.5,\"y\":-0.1000"
        "0000149011612},\"joints\":[{\"x\":0.5,\"y\":70.25},{\"x\":0.0,\"y\":60.0},{\"x\":0.0,\"y\":30.0},{\"x\":10.0,\"y\":60."
        "0},{\"x\":-10.0,\"y\":60.0},{\"x\":20.0,\"y\":55.0},{\"x\":-20.0,\"y\":55.0},{\"x\":8.0,\"y\":45.0},{\"x\":-8.0,\"y\":45"
        ".0},{\"x\":15.0,\"y\":30.0},{\"x\":-15.0,\"y\":30.0},{\"x\":17.0,\"y\":15.0},{\"x\":-17.0,\"y\":15.0},{\"x\":15.0,\"y\":"
        "0.0},{\"x\":-15.0,\"y\":0.0},{\"x\":20.0,\"y\":0.0},{\"x\":-20.0,\"y\":0.0},{\"x\":13.0,\"y\":45.0},{\"x\":-13.0,\"y\":4"
        "5.0}],\"order\":[0,2,4,5,1,3],\"sound\":\"hit\"}]}");
}

TEST(MoveFileWrite, RoundTripGivesAnEqualMove) {
    Animation a;
    a.category = 26;
    // Sets flags 0, 3, 6, ..., 24, nine of the 27.
    for (int c = 0; c < 27; c += 3) a.from[c] = true;
    a.customFrom = "Schl\xc3\xa4ger \"quoted\"\n";
    for (int k = 0; k < 3; ++k) {
        Frame f;
        // Frame 0 holds INT_MIN, frame 1 INT_MAX, frame 2 zero, so durations must come back at
        // their full 32-bit range.
        f.duration = k == 0 ? INT_MIN : k == 1 ? INT_MAX : 0;
        f.cancel = k == 1;
        f.sound = k == 2 ? "\xe2\x82\xac" : "snd" + std::to_string(k);
        f.impulse = Vector2(0.1f * float(k), -1e-7f);
        // The y values run from 3.0e38 down, near the top of float range, so writing must keep
        // every float bit for the equality checks.
        for (int j = 0; j < 19; ++j) f.skeleton.joints[j] = Vector2(1.0f / float(j + 3), 3.0e38f / float(j + 1));
        // Order values such as -1, -2 and 33 lie outside the slot numbers and must still come back
        // unchanged.
        for (int o = 0; o < 6; ++o) f.skeleton.order[o] = o * 7 - k;
        // Frame k holds k hit boxes and k hurt boxes, so frame 0 tests empty lists.
        for (int b = 0; b < k; ++b) {
            HitBox h;
            h.x = 0.3f;
            h.y = -0.7f;
            h.w = 123456.789f;
            h.h = 1e-30f;
            h.force = Vector2(-2.5f, 0.01f);
            h.damage = INT_MIN;
            h.hitStun = b;
            h.blockStun = INT_MAX;
            h.knockdown = b == 1;
            f.hitBoxes.push_back(h);
            HurtBox u;
            u.x = 1e10f;
            u.armour = -b;
            f.hurtBoxes.push_back(u);
        }
        a.insertKeyFrame(k, f);
    }
    fs::create_directories("data/moves");
    // A space in the file name gives the name "Air Grab" on reading.
    ASSERT_TRUE(a.saveToFile("data/moves/Air Grab.json"));
    const std::string text = readText("data/moves/Air Grab.json");
    EXPECT_NE(text.back(), '\n');

    Animation b;
    ASSERT_TRUE(b.loadFromFile("data/moves/Air Grab.json"));
    EXPECT_EQ(b.name, "Air Grab");
    EXPECT_EQ(b.category, a.category);
    for (int c = 0; c < 27; ++c) EXPECT_EQ(b.from[c], a.from[c]) << c;
    EXPECT_EQ(b.customFrom, a.customFrom);
    ASSERT_EQ(b.getKeyFrameCount(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Frame &x = a.keyFrames[k], &y = b.keyFrames[k];
        EXPECT_EQ(x.duration, y.duration);
        EXPECT_EQ(x.cancel, y.cancel);
        EXPECT_EQ(x.sound, y.sound);
        EXPECT_EQ(x.impulse.x, y.impulse.x);
        EXPECT_EQ(x.impulse.y, y.impulse.y);
        for (int j = 0; j < 19; ++j) {
            EXPECT_EQ(x.skeleton.joints[j].x, y.skeleton.joints[j].x);
            EXPECT_EQ(x.skeleton.joints[j].y, y.skeleton.joints[j].y);
        }
        for (int o = 0; o < 6; ++o) EXPECT_EQ(x.skeleton.order[o], y.skeleton.order[o]);
        ASSERT_EQ(x.hitBoxes.size(), y.hitBoxes.size());
        for (size_t i = 0; i < x.hitBoxes.size(); ++i) {
            const HitBox &p = x.hitBoxes[i], &q = y.hitBoxes[i];
            EXPECT_EQ(p.x, q.x);
            EXPECT_EQ(p.y, q.y);
            EXPECT_EQ(p.w, q.w);
            EXPECT_EQ(p.h, q.h);
            EXPECT_EQ(p.force.x, q.force.x);
            EXPECT_EQ(p.force.y, q.force.y);
            EXPECT_EQ(p.damage, q.damage);
            EXPECT_EQ(p.hitStun, q.hitStun);
            EXPECT_EQ(p.blockStun, q.blockStun);
            EXPECT_EQ(p.knockdown, q.knockdown);
            EXPECT_EQ(x.hurtBoxes[i].x, y.hurtBoxes[i].x);
            EXPECT_EQ(x.hurtBoxes[i].armour, y.hurtBoxes[i].armour);
        }
    }
    // Writing what was read gives the same bytes.
    ASSERT_TRUE(b.saveToFile("again.json"));
    // Writing the loaded move gives the same bytes, so reading loses nothing that writing puts
    // out.
    EXPECT_EQ(readText("again.json"), text);
}

TEST(MoveFileWrite, FailureAndBadTextAreReportedNotThrown) {
    Animation a;
    testing::internal::CaptureStderr();
    // The folder does not exist; the write returns false, reports on stderr and creates no folder.
    EXPECT_FALSE(a.saveToFile("missing/folder/move.json"));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists("missing"));

    // An existing file is replaced whole; bytes that are not UTF-8 do not make the write throw.
    writeText("move.json", std::string(5000, 'x'));
    a.customFrom = "bad\xff";
    a.category = 99;  // outside the table: written as the default category
    // The 5000 bytes of x are gone after this write, since the load below fails on any text left
    // after the document.
    ASSERT_TRUE(a.saveToFile("move.json"));
    Animation b;
    ASSERT_TRUE(b.loadFromFile("move.json"));
    EXPECT_EQ(b.category, 17);
    // The byte that is not UTF-8 does not stop the write, so only the first three bytes are
    // compared.
    EXPECT_EQ(b.customFrom.substr(0, 3), "bad");
    // No file with ".tmp" in its name is left in the working directory after the writes.
    for (const auto& entry : fs::directory_iterator(".")) EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos);
}
