// One match step of one combatant against the players of the step (the
// snapshot every combatant of the step reads): hit-stop, sound, cancels,
// hits and blocks, motion, spacing, the fixed-move state machine, tagging
// and the head turn.
#include "match/player.h"

#include "character/move.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/save.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr float Gravity = 0.25f;
constexpr float Friction = 0.25f;
constexpr float MinDistance = 25;
constexpr float OffStage = 448;
constexpr float TagInReach = 16;
constexpr int HardHitDamage = 10;
constexpr double Pi = 3.14159265359;
constexpr double QuarterPi = 0.7853981633975;
constexpr double ThreeQuarterPi = 2.3561944901925;

void playSound(const char* name) {
    // Nothing would be heard while sound is off; skip the lookup (the
    // look-ahead steps thousands of copies with sound off).
    if (!AudioManager::isEnabled()) return;
    g::audio.playSound(g::save.getSound(name), true);
}

void playSound(const std::string& name) { playSound(name.c_str()); }

bool isAny(int value, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

void Player::advanceFrame(std::vector<Player>& players) {
    State& s = state;

    // Hit-stop counts toward 0.
    if (s.freeze > 0) --s.freeze;
    else if (s.freeze < 0) ++s.freeze;

    // Input history, also on frozen steps.
    for (int k = HistoryLength - 1; k > 0; --k) s.inputHistory[k] = s.inputHistory[k - 1];
    s.inputHistory[0] = input;

    // Someone was struck or blocked last step: everybody freezes.
    int stop = 0;
    for (const Player& p : players) stop = std::max(stop, p.state.hitStopReq);
    if (stop > 0) {
        s.freeze = s.hitStopReq > 0 ? -stop : stop;
        s.hitStopReq = 0;
        return;
    }

    // A frozen step ends here.
    s.hitStopReq = 0;
    if (s.freeze != 0) return;

    // The sound of the frame being left.
    {
        const std::string& sound = getFrame().sound;
        if (!sound.empty()) playSound(sound);
    }

    // The move and the step counter advance.
    ++s.frameInMove;
    ++s.counter;
    if (s.stun > 0) --s.stun;

    // Corner push handed over by the struck opponents.
    s.push = Vector2(0, 0);
    for (const Player& p : players)
        if (p.team != team && p.getTaggedIn(players)) s.velocity += p.state.push;

    // Cancel into a free move.
    if (getFrame().cancel && getTaggedIn(players)) {
        const int c = searchBestMove(getInputBuffer());
        if (c != -1) {
            // Frame 0 first, so cancelling into the running move restarts it.
            s.frameInMove = 0;
            setMove(c, false);
            for (Input& w : s.inputHistory) w = 0;
        }
    }

    // Hits and blocks.
    const HitBox h = getCollision(players);
    if (h.damage > 0) {
        const int m = s.move;
        const Vector2 dir = getSOCD(0);
        const bool holdingBack = (s.facing == 1 && dir.x < 0) || (s.facing == -1 && dir.x > 0);
        const bool blockable = isAny(m, {Move::Crouch, Move::Stand, Move::WalkForwards, Move::WalkBackwards,
                                         Move::StandBlock, Move::CrouchBlock}) &&
                               (holdingBack || s.request == Move::StandBlock || s.request == Move::CrouchBlock);
        const bool corner = inCorner();
        if (blockable) {
            if (corner) s.push.x = -h.force.x;
            else s.velocity.x = h.force.x;
            s.hitStopReq = h.blockStun;
            s.stun = h.blockStun;
            if (isAny(m, {Move::Stand, Move::WalkForwards, Move::WalkBackwards, Move::StandBlock}))
                setMove(Move::StandBlock, false);
            else
                setMove(Move::CrouchBlock, false);
            playSound("block");
        } else {
            s.hitStopReq += h.damage;
            s.health = std::max(0, s.health - h.damage);
            s.velocity.y += h.force.y;
            if (corner) s.push.x = -h.force.x;
            else s.velocity.x += h.force.x;
            if (h.knockdown) {
                setMove(Move::KnockDown, false);
            } else if (s.position.y > 0 || s.velocity.y > 0) {
                setMove(Move::JumpCombo, true);
            } else {
                if (isAny(m, {Move::Crouch, Move::CrouchBlock, Move::CrouchCombo}))
                    setMove(Move::CrouchCombo, true);
                else
                    setMove(Move::StandCombo, false);
                s.stun = h.hitStun;
            }
            playSound(h.damage > HardHitDamage ? "hit_hard" : "hit_light");
        }
    }

    // Motion: the impulse of the frame being entered.
    s.velocity += getFrame().impulse;
    s.position += s.velocity;

    // Keep apart from the target, one unit at a time.
    const int target = getTarget(players);
    if (target != -1) {
        const Vector2 tp = players[target].state.position;
        while ((s.position - tp).getDistance() < MinDistance) {
            const float x = s.position.x, tx = tp.x;
            float next;
            if (tx > x) next = x - 1;
            else if (tx < x) next = x + 1;
            else next = x < 0 ? x + 1 : x - 1;
            // Far out a float no longer moves by 1; stop instead of spinning.
            if (next == x) break;
            s.position.x = next;
        }
    }

    // Stay in the camera's view and on the stage.
    if (getTaggedIn(players)) {
        const float c = getCameraCenter(players).x;
        s.position.x = std::min(c + 128 - 16, std::max(c - 128 + 16, s.position.x));
        s.position.x = std::min(StageLimit, std::max(-StageLimit, s.position.x));
    }

    // Air or ground.
    if (s.position.y > 0) {
        s.velocity.y -= Gravity;
    } else {
        s.position.y = 0;
        s.velocity.y = 0;
        auto friction = [&s] {
            if (s.velocity.x > 0) s.velocity.x = std::max(0.f, s.velocity.x - Friction);
            else if (s.velocity.x < 0) s.velocity.x = std::min(0.f, s.velocity.x + Friction);
        };
        const int m = s.move;
        if ((m >= Move::Crouch && m <= Move::WalkBackwards) || m == Move::TagIn || m == Move::TagOut) {
            s.velocity.x = 0;
        } else if (m >= Move::Jump && m <= Move::JumpBackwards) {
            s.velocity.x = 0;
            if (doneMove()) setMove(Move::Stand, false);
        } else if (m >= Move::Custom00 && m < Move::Total) {
            friction();
            if (doneMove()) setMove(Move::Stand, false);
        } else if (m == Move::Taunt) {
            friction();
            if (doneMove()) {
                setMove(Move::Stand, false);
                // Stepping back in the team's order hands over to the partner.
                s.tagOrder += 1;
            }
        } else {
            friction();
        }

        // Knock-out. A KnockDown longer than the ground cap never reaches
        // its end on the ground, so reaching the cap counts as done there;
        // otherwise the knocked-out player would block its partner for good.
        if (s.health < 1) {
            setMove(Move::KnockDown, false);
            if (doneMove() || (s.move == Move::KnockDown && s.frameInMove >= KnockDownGroundCap)) s.tagOrder = -1;
        }

        // Ground transitions, each on the result of the ones before.
        if ((s.move == Move::TagIn || s.move == Move::TagOut) && doneMove()) setMove(Move::Stand, false);
        if (s.move == Move::JumpCombo) setMove(Move::GetUp, false);
        if (s.move == Move::KnockDown && s.health > 0) setMove(Move::GetUp, false);
        if ((s.move == Move::StandCombo || s.move == Move::StandBlock) && s.stun == 0) setMove(Move::Stand, false);
        if ((s.move == Move::CrouchCombo || s.move == Move::CrouchBlock) && s.stun == 0) setMove(Move::Crouch, false);
        if (s.move == Move::GetUp && doneMove()) setMove(Move::Stand, false);

        // Control.
        if (getTaggedIn(players)) {
            if (s.move >= Move::Crouch && s.move <= Move::WalkBackwards) {
                const int t = getTarget(players);
                if (t != -1) s.facing = players[t].state.position.x > s.position.x ? 1 : -1;
                const Vector2 dir = getSOCD(0);
                const float x = dir.x, y = dir.y, f = static_cast<float>(s.facing);
                const bool taunt = (input & (Input(1) << Button::Taunt)) != 0;
                // The computer player's choice comes before the input rows:
                // its input word is always empty and would pick Stand first.
                switch (s.request) {
                case Move::Taunt: setMove(Move::Taunt, false); break;
                case Move::WalkForwards: setMove(Move::WalkForwards, true); break;
                case Move::WalkBackwards: setMove(Move::WalkBackwards, true); break;
                case Move::Stand: setMove(Move::Stand, true); break;
                case Move::JumpForwards: setMove(Move::JumpForwards, false); break;
                case Move::JumpBackwards: setMove(Move::JumpBackwards, false); break;
                case Move::Jump: setMove(Move::Jump, false); break;
                case Move::Crouch: setMove(Move::Crouch, true); break;
                default:
                    if (y == 0 && taunt) setMove(Move::Taunt, false);
                    else if (y == 0 && x == f) setMove(Move::WalkForwards, true);
                    else if (y == 0 && x == -f) setMove(Move::WalkBackwards, true);
                    else if (y == 0 && x == 0) setMove(Move::Stand, true);
                    else if (y > 0 && x == f) setMove(Move::JumpForwards, false);
                    else if (y > 0 && x == -f) setMove(Move::JumpBackwards, false);
                    else if (y > 0 && x == 0) setMove(Move::Jump, false);
                    else if (y < 0) setMove(Move::Crouch, true);
                    break;
                }
            }
        } else if (s.health >= 1) {
            // A waiting partner: come in when the front one taunts or falls,
            // walk out of view otherwise, then wait off-stage behind it.
            int front = -1;
            for (std::size_t i = 0; i < players.size(); ++i) {
                const Player& p = players[i];
                if (p.team == team && p.id != id && p.getTaggedIn(players)) front = static_cast<int>(i);
            }
            const bool comeIn =
                front != -1 && (players[front].state.move == Move::Taunt || players[front].state.health <= 0);
            const float c = getCameraCenter(players).x;
            if (comeIn) {
                s.position.x = std::min(c + 144, std::max(c - 144, s.position.x));
                const float tx = players[front].state.position.x;
                if ((s.facing == 1 && s.position.x < tx + TagInReach) ||
                    (s.facing == -1 && s.position.x > tx - TagInReach))
                    setMove(Move::TagIn, true);
                else
                    setMove(Move::Stand, false);
            } else if (c - 144 < s.position.x && s.position.x < c + 144) {
                setMove(Move::TagOut, true);
            } else if (front != -1) {
                const int fFacing = players[front].state.facing;
                s.facing = fFacing;
                s.position = Vector2(fFacing == 1 ? -OffStage : OffStage, 0);
                s.velocity = Vector2(0, 0);
            }
        }
    }

    // Head: toward the target's head, within what a neck can turn.
    if (s.health >= 1) {
        const int t = getTarget(players);
        if (t == -1 || s.stun != 0) {
            s.headAngle = s.facing == 1 ? 0.f : static_cast<float>(Pi);
        } else {
            const Vector2 theirs = players[t].getFrame().skeleton.joints[0];
            const Vector2 mine = getFrame().skeleton.joints[0];
            const float a = (theirs - mine).getAngle();
            const double ad = a;
            if (s.facing == 1) {
                if (ad < -QuarterPi) s.headAngle = static_cast<float>(-QuarterPi);
                else if (ad > QuarterPi) s.headAngle = static_cast<float>(QuarterPi);
                else s.headAngle = a;
            } else {
                if (0 <= ad && ad < ThreeQuarterPi) s.headAngle = static_cast<float>(ThreeQuarterPi);
                else if (-ThreeQuarterPi < ad && ad < 0) s.headAngle = static_cast<float>(-ThreeQuarterPi);
                else s.headAngle = a;
            }
        }
    }

    // The step's input and the computer's request are used up.
    input = 0;
    s.request = -1;
}

void Player::advanceFrame() {
    std::vector<Player> alone{*this};
    advanceFrame(alone);
}
