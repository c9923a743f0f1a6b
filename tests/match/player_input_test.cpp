// Input words, the input buffer in numpad notation and motion matching.
#include "support/player_kit.h"

#include "engine/input_interpreter.h"
#include "engine/save.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace PlayerKit;

namespace {

// Builds n back-to-back copies of s, so repeat("5|", 29) gives the 29 neutral groups of an empty
// buffer; n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Sets the history from the oldest word to the newest (entry 0 last).
void setHistory(Player& p, const std::vector<Player::Input>& oldestFirst) {
    // Every entry is zeroed first, so any entry past the given words reads as no input and shows
    // as a neutral group.
    for (Player::Input& w : p.state.inputHistory) w = 0;
    const int n = static_cast<int>(oldestFirst.size());
    // The oldest word goes to index n - 1 and the newest to index 0: for {Down, Right}, Right
    // lands in entry 0 and Down in entry 1.
    for (int i = 0; i < n; ++i) p.state.inputHistory[n - 1 - i] = oldestFirst[i];
}

// A string no longer than n comes back whole, so a buffer shorter than the expected ending fails
// the comparison and does not throw from substr.
std::string tail(const std::string& s, std::size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

// A default Player has a zeroed history, so every group shows the neutral direction 5 with no
// letters.
TEST(PlayerInputBuffer, EmptyHistoryIsTwentyNineNeutralGroups) {
    Player p;
    EXPECT_EQ(p.getInputBuffer(), repeat("5|", 29));
}

// Only the tail of the buffer is checked against ending, so each case lists just its last groups;
// facing decides whether screen left or right reads as forward.
struct BufferCase {
    const char* name;
    std::vector<Player::Input> oldestFirst;
    int facing;
    std::string ending;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class InputBuffer : public ::testing::TestWithParam<BufferCase> {};

// Whatever the history holds, the buffer keeps exactly 29 groups.
TEST_P(InputBuffer, ShowsPressesButtonsAndChanges) {
    const BufferCase& c = GetParam();
    Player p;
    p.state.facing = c.facing;
    setHistory(p, c.oldestFirst);
    const std::string buffer = p.getInputBuffer();
    EXPECT_EQ(tail(buffer, c.ending.size()), c.ending) << buffer;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '|'), 29);
}

// The last argument names each instance after its case, so case names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputBuffer,
    ::testing::Values(
        // Down twice (held, so neutral the second time), then Right joins,
        // then Right with A, then nothing.
        BufferCase{"Example", {Down, Down, Down | Right, Right | A, 0}, 1, "5|2|5|3|6A|5|"},
        BufferCase{"ExampleMirrored", {Down, Down, Down | Right, Right | A, 0}, -1, "5|2|5|1|4A|5|"},
        // Releasing one direction while another stays held shows the one left.
        BufferCase{"QuarterCircleBack", {Down, Down | Left, Left}, 1, "5|2|1|4|"},
        BufferCase{"HalfCircle", {Left, Left | Down, Down, Down | Right, Right | C}, 1, "5|4|1|2|3|6C|"},
        BufferCase{"HeldStaysNeutral", {Right, Right, Right}, 1, "5|6|5|5|"},
        BufferCase{"OppositesCancel", {Left | Right, Up | Down, Up | Down | A}, 1, "5|5|5|5A|"},
        BufferCase{"Letters", {A | C, B | D | Taunt, Up | Right | A | B | C | D | Taunt}, 1,
                   "5|5A+C|5B+D+P|9A+B+C+D+P|"},
        BufferCase{"UpBack", {Up | Left | B}, 1, "5|7B|"}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

// The memo is on here, so the SOCD readings go through the cached path.
TEST(PlayerInput, SOCDCancelsOppositesAndReadsTheAskedEntry) {
    Player p;
    p.cache.enabled = true;
    setHistory(p, {Up | Left, Down | Left | Right, Up | Down | Right});
    // Entry 0 is Up | Down | Right: up and down cancel to y 0 and x is 1; entry 1, Down | Left |
    // Right, gives x 0 and y -1; entry 2, Up | Left, gives x -1 and y 1.
    EXPECT_FLOAT_EQ(p.getSOCD(0).x, 1);
    EXPECT_FLOAT_EQ(p.getSOCD(0).y, 0);
    EXPECT_FLOAT_EQ(p.getSOCD(1).x, 0);
    EXPECT_FLOAT_EQ(p.getSOCD(1).y, -1);
    EXPECT_FLOAT_EQ(p.getSOCD(2).x, -1);
    EXPECT_FLOAT_EQ(p.getSOCD(2).y, 1);
    // Screen directions, whatever the facing.
    p.state.facing = -1;
    EXPECT_FLOAT_EQ(p.getSOCD(0).x, 1);
    // Only entries 0 to 2 were set, so entry 30 reads as no horizontal input.
    EXPECT_FLOAT_EQ(p.getSOCD(30).x, 0);
}

// Motion matching: a fighter standing, with the given motions in free slots.
struct MotionCase {
    // Each pair puts a motion string in a slot; request is written to state.request, with -1 for
    // none, and expected is the slot the search should return or -1.
    const char* name;
    std::vector<std::pair<int, std::string>> motions;
    std::string buffer;
    int request;
    int expected;
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class MotionMatch : public ::testing::TestWithParam<MotionCase> {};

// Each case runs with the memo off and then on, and both must pick the same slot.
TEST_P(MotionMatch, PicksTheLongestMatchingMove) {
    const MotionCase& c = GetParam();
    Player::Config config = fighter("motion");
    for (const auto& m : c.motions) {
        Attack at;
        at.motion = m.second;
        addAttack(config, "motion", m.first, at);
    }
    for (bool memo : {false, true}) {
        Player p = player(config, 0, 0, 0, 1, memo);
        p.state.request = c.request;
        EXPECT_EQ(p.searchBestMove(c.buffer), c.expected) << c.buffer;
    }
}

const std::string gap9 = repeat("5|", 8);   // 9 separators after a matched group
const std::string gap10 = repeat("5|", 9);  // 10 separators: the match starts over

// Case names again become the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionMatch,
    ::testing::Values(
        MotionCase{"InARow", {{20, "236A"}}, "5|2|3|6A|5|", -1, 20},
        MotionCase{"SpreadOut", {{20, "236A"}}, "2|5|3|5|5|6|A|", -1, 20},
        MotionCase{"NineGroupsStillReach", {{20, "23"}}, "2|" + gap9 + "3|", -1, 20},
        MotionCase{"TenSeparatorsBreak", {{20, "236A"}}, "2|" + gap10 + "3|6A|", -1, -1},
        MotionCase{"RestartWithALater2", {{20, "236A"}}, "2|" + gap10 + "2|3|6A|", -1, 20},
        MotionCase{"RestartNeedsTheFirstCharacter", {{20, "23"}}, "2|" + gap10 + "3|2|", -1, -1},
        // Greedy, earliest first: the 3 after the 2 is taken, the 6 then
        // lies too far away, and the later 3 is never tried.
        MotionCase{"NoBacktracking", {{20, "236"}}, "2|3|" + repeat("5|", 7) + "3|" + repeat("5|", 8) + "6|", -1,
                   -1},
        MotionCase{"OrderMatters", {{20, "236A"}}, "6A|3|2|", -1, -1},
        MotionCase{"LongestWins", {{18, "6A"}, {20, "236A"}}, "2|3|6A|", -1, 20},
        MotionCase{"LongestWinsFromAnyOrder", {{18, "236A"}, {20, "6A"}}, "2|3|6A|", -1, 18},
        MotionCase{"TieKeepsTheLowerSlot", {{21, "6A"}, {18, "6A"}}, "6A|", -1, 18},
        MotionCase{"EmptyMotionNeverMatches", {{18, ""}}, "6A|", -1, -1},
        MotionCase{"ForcedEmptyMotion", {{25, ""}}, "5|", 25, 25},
        MotionCase{"ForcedEmptyLosesToAMatchAbove", {{25, ""}, {30, "A"}}, "5A|", 25, 30},
        MotionCase{"ForcedEmptyLosesToAMatchBelow", {{18, "A"}, {25, ""}}, "5A|", 25, 18},
        MotionCase{"ForcedWithoutMatching", {{25, "236C"}, {18, "A"}}, "5A|", 25, 25},
        // A motion that begins with a separator: the tenth separator after a
        // matched character restarts the match and is itself its first character.
        MotionCase{"LeadingSeparatorRestartsOnTheSeparator", {{20, "|A"}}, repeat("5|", 11) + "5A|", -1, 20},
        // Recorded by the editor on press and release alike.
        MotionCase{"RecordedHalfCircle", {{22, "41236C"}}, "5|4|1|2|3|6C|", -1, 22},
        MotionCase{"RecordedQuarterBack", {{22, "214"}}, "5|2|1|4|", -1, 22}),
    [](const ::testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

// The buffer comes from getInputBuffer, so a motion passes only if the buffer text for this
// history contains it in order.
TEST(MotionMatchFromHistory, RecordedReleaseMotionsArePerformable) {
    Player::Config config = fighter("rel");
    Attack half;
    half.motion = "41236C";
    addAttack(config, "rel", 22, half);
    Attack quarter;
    quarter.motion = "214";
    addAttack(config, "rel", 23, quarter);
    Player p = player(config, 0, 0, 0, 1);
    // Left gives 4, Left | Down gives 1, Down alone gives 2, Down | Right gives 3, Right | C gives
    // 6C and the final 0 gives 5, so the buffer ends 4|1|2|3|6C|5| and holds 41236C.
    setHistory(p, {Left, Left | Down, Down, Down | Right, Right | C, 0});
    EXPECT_EQ(p.searchBestMove(p.getInputBuffer()), 22);
    setHistory(p, {Down, Down | Left, Left, 0});
    EXPECT_EQ(p.searchBestMove(p.getInputBuffer()), 23);
}

// Facing -1 makes Left the forward direction, so Left | A reads as 6A and matches; turning to
// facing 1 with the same history reads 4A, which matches nothing.
TEST(MotionMatchFromHistory, ForwardFollowsFacing) {
    Player::Config config = fighter("face");
    Attack fwd;
    fwd.motion = "6A";
    addAttack(config, "face", 18, fwd);
    Player p = player(config, 0, 0, 0, -1);
    setHistory(p, {Left | A});
    EXPECT_EQ(p.searchBestMove(p.getInputBuffer()), 18);
    p.state.facing = 1;
    EXPECT_EQ(p.searchBestMove(p.getInputBuffer()), -1);
}

TEST(MotionMatchFromHistory, FollowUpsByCategoryOrByName) {
    Player::Config config = fighter("follow");
    // The current move sits in slot 1 but has the category Normal (17).
    install(animation("follow_1", 17, {body(20, {}, true)}));
    Animation byCategory = animation("follow_20", 17, {body(5)});
    // Marking from[17] allows this move after any move of category 17.
    byCategory.from[17] = true;
    install(byCategory);
    Animation bySlot = animation("follow_21", 17, {body(5)});
    // This marks index 1; with a current move of category 17 the test expects slot 21 never to be
    // picked.
    bySlot.from[1] = true;
    install(bySlot);
    Animation byName = animation("follow_22", 17, {body(5)});
    // customFrom names the current animation itself.
    byName.customFrom = "follow_1";
    install(byName);
    for (int s : {20, 21, 22}) {
        config.moves[s] = "follow_" + std::to_string(s);
        config.motions[s] = "A";
    }
    // Slot 21 would win a tie with 22, were it allowed to follow.
    config.motions[21] = "AA";
    config.motions[22] = "AA";
    Player p = player(config, 0, 0, 0, 1);
    // Slots 21 and 22 both match AA, longer than A, and 21 may not follow, so 22 wins.
    EXPECT_EQ(p.searchBestMove("A|A|"), 22);
    // An empty motion never matches, so slot 22 drops out and slot 20 wins with the shorter A.
    p.config.motions[22] = "";
    EXPECT_EQ(p.searchBestMove("A|A|"), 20);
    // A current slot without a move allows nothing.
    p.state.move = 30;
    // Slot 30 has no move, so no follow-up is allowed and the search finds nothing.
    EXPECT_EQ(p.searchBestMove("A|A|"), -1);
}

TEST(PlayerInput, ButtonsReportOnTheStepOneWentDown) {
    Button::Config mapping;
    mapping.index = InputInterpreter::Keyboard;
    // Each button gets its own key code, 10 + b, so no two buttons share a press.
    for (int b = 0; b < Button::Total; ++b) mapping.button[b] = 10 + b;
    // The mapping sits in slot 2 of the saved configs, the slot that p.controller picks below.
    g::save.buttonConfigs[2] = mapping;
    InputInterpreter::Controller& keys = g::input.controllers[InputInterpreter::Keyboard];
    // Resets pressed, held and released for every code, so nothing set by an earlier block carries
    // over.
    auto clear = [&] {
        for (int c = 0; c < InputInterpreter::CodeCount; ++c) keys.pressed[c] = keys.held[c] = keys.released[c] = false;
    };
    auto code = [&](int b) { return mapping.button[b]; };
    Player p;
    p.controller = 2;

    clear();
    keys.held[code(Button::Right)] = keys.held[code(Button::Down)] = true;
    keys.held[code(Button::A)] = true;  // held from before: not reported
    // Directions are reported while held, but a button only on the step it is pressed.
    EXPECT_EQ(p.readInput(), Player::Input(Right | Down));

    keys.pressed[code(Button::B)] = keys.held[code(Button::B)] = true;
    EXPECT_EQ(p.readInput(), Player::Input(Right | Down | A | B));

    clear();
    keys.pressed[code(Button::Taunt)] = keys.held[code(Button::Taunt)] = true;
    keys.held[code(Button::Up)] = keys.held[code(Button::Left)] = true;
    EXPECT_EQ(p.readInput(), Player::Input(Up | Left | Taunt));

    // No controller: nothing at all.
    p.controller = -1;
    // Controller -1 reads as no input at all; index 7 also gives 0.
    EXPECT_EQ(p.readInput(), 0u);
    p.controller = 7;
    EXPECT_EQ(p.readInput(), 0u);
    // The keyboard state is global, so it is cleared before the test ends.
    clear();
}

}  // namespace
