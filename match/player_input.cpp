// A person's controller becomes one input word per step; the last words
// become a text in numpad notation, which the free move slots are matched
// against through the motions recorded for them in the editor.
#include "match/player.h"

#include "character/move.h"
#include "engine/button.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"

namespace {

constexpr Player::Input bit(int button) { return Player::Input(1) << button; }
constexpr Player::Input DirectionBits = bit(Button::Up) | bit(Button::Down) | bit(Button::Left) | bit(Button::Right);
constexpr Player::Input ButtonBits = bit(Button::A) | bit(Button::B) | bit(Button::C) | bit(Button::D) | bit(Button::Taunt);
// One group per history entry that has an older one to compare with.
constexpr int BufferGroups = Player::HistoryLength - 1;

// Motion M must appear in the buffer in order, greedily and without
// backtracking; after each matched character the next must come before the
// tenth separator, or matching starts over at M's first character.
bool matchMotion(const std::string& buffer, const std::string& motion) {
    const std::size_t n = buffer.size(), m = motion.size();
    if (m == 0) return false;
    std::size_t j = 0, k = 0;
    int countdown = 10;
    for (;;) {
        // Looking for motion[k] afresh: a full window again.
        if (j >= n) return false;
        countdown = 10;
        for (;;) {
            const char ch = buffer[j];
            if (ch == '|') {
                --countdown;
                if (countdown <= 0) {
                    k = 0;
                    if (motion[0] == '|') {
                        k = 1;
                        ++j;
                        if (k == m) return true;
                        break;
                    }
                    ++j;
                    if (j >= n) return false;
                    continue;
                }
            }
            if (ch == motion[k]) {
                ++k;
                ++j;
                if (k == m) return true;
                break;
            }
            ++j;
            if (j >= n) return false;
        }
    }
}

}  // namespace

Player::Input Player::readInput() {
    const Button::Config mapping = g::save.getButtonConfig(controller);
    const int device = mapping.index;
    bool newPress = false;
    for (int b = Button::A; b <= Button::Taunt; ++b)
        if (g::input.pressed(device, mapping.button[b])) newPress = true;

    Input word = 0;
    for (int b = Button::Up; b <= Button::Right; ++b)
        if (g::input.held(device, mapping.button[b])) word |= bit(b);
    // Buttons report only on a step where one of them went down, and then
    // every held one reports, so chords pressed a step apart still join.
    if (newPress)
        for (int b = Button::A; b <= Button::Taunt; ++b)
            if (g::input.held(device, mapping.button[b])) word |= bit(b);
    return word;
}

Vector2 Player::getSOCD(int i) const {
    if (i < 0 || i >= HistoryLength) return Vector2();
    const Input w = state.inputHistory[i];
    const float x = ((w & bit(Button::Right)) ? 1.f : 0.f) + ((w & bit(Button::Left)) ? -1.f : 0.f);
    const float y = ((w & bit(Button::Up)) ? 1.f : 0.f) + ((w & bit(Button::Down)) ? -1.f : 0.f);
    return Vector2(x, y);
}

std::string Player::getInputBuffer() const {
    static const char Letters[] = {'A', 'B', 'C', 'D', 'P'};
    std::string text;
    text.reserve(BufferGroups * 6);
    // Oldest group first: entry 28 down to entry 0.
    for (int e = BufferGroups - 1; e >= 0; --e) {
        const Input w = state.inputHistory[e];
        const Input older = state.inputHistory[e + 1];
        const int x = (((w & bit(Button::Right)) ? 1 : 0) - ((w & bit(Button::Left)) ? 1 : 0)) * state.facing;
        const int y = ((w & bit(Button::Up)) ? 1 : 0) - ((w & bit(Button::Down)) ? 1 : 0);
        // A direction shows when it changed on that step, by a press or by a
        // release (the editor records both, so "214" must be performable); a
        // direction merely held shows as neutral.
        const bool shows = (w & ButtonBits) != 0 || (w & DirectionBits) != (older & DirectionBits);
        text += shows ? static_cast<char>('5' + x + 3 * y) : '5';
        bool first = true;
        for (int b = 0; b < 5; ++b)
            if (w & bit(Button::A + b)) {
                if (!first) text += '+';
                text += Letters[b];
                first = false;
            }
        text += '|';
    }
    return text;
}

int Player::searchBestMove(const std::string& buffer) {
    std::vector<Animation*>& animations = getAnimations();
    if (state.move < 0 || state.move >= static_cast<int>(animations.size())) return -1;
    const Animation* current = animations[state.move];
    if (!current) return -1;
    // Runs on every cancel frame of every simulated step: a motion holding a
    // character the buffer lacks cannot match, which rules most out at once.
    bool present[256] = {};
    for (unsigned char ch : buffer) present[ch] = true;
    auto possible = [&present](const std::string& motion) {
        for (unsigned char ch : motion)
            if (!present[ch]) return false;
        return true;
    };
    int best = -1;
    for (int i = Move::Custom00; i < Move::Total && i < static_cast<int>(animations.size()); ++i) {
        const Animation* candidate = animations[i];
        if (!candidate || !candidate->canFollow(*current)) continue;
        const std::string& motion = config.motions[i];
        // The computer player reaches a move by asking for it, not by inputs.
        const bool forced = state.request == i;
        // A motion longer than the buffer cannot match; its length comes from
        // the character (another player's, online), so it is not even scanned.
        if (!forced &&
            (motion.empty() || motion.size() > buffer.size() || !possible(motion) || !matchMotion(buffer, motion)))
            continue;
        if (best == -1 || motion.size() > config.motions[best].size()) best = i;
    }
    return best;
}
