// The combatant's record: moves and frames placed in the world, tagging,
// targets, collisions and drawing, with the per-frame memo that keeps the
// match step from rebuilding the same frame over and over.
#include "match/player.h"

#include "character/move.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/RenderTarget.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool sameBits(const Vector2& a, const Vector2& b) {
    // Bitwise: -0 and 0 may place a box differently in its sign bit, and a
    // NaN must still find the frame it was made for.
    return std::memcmp(&a, &b, sizeof(Vector2)) == 0;
}

Rectangle toRectangle(const HitBox& b) { return Rectangle{b.x, b.y, b.w, b.h}; }
Rectangle toRectangle(const HurtBox& b) { return Rectangle{b.x, b.y, b.w, b.h}; }

}  // namespace

void Player::Cache::reset() {
    frame = Frame();
    frameKey = {-1, -1};
    frameAnimation = nullptr;
    frameFacing = 0;
    framePosition = Vector2();
    animations.clear();
    clothes.clear();
}

std::vector<Animation*>& Player::getAnimations() {
    if (cache.enabled && !cache.animations.empty()) return cache.animations;
    cache.animations.clear();
    cache.animations.reserve(Move::Total);
    for (int i = 0; i < Move::Total; ++i) {
        cache.animations.push_back(g::save.getCharacterMove(config.moves[i]));
    }
    return cache.animations;
}

namespace {
Animation* slotAnimation(std::vector<Animation*>& animations, int slot) {
    if (slot < 0 || slot >= static_cast<int>(animations.size())) return nullptr;
    return animations[slot];
}
}  // namespace

Frame& Player::getFrame() {
    State& s = state;
    // The caps come first and always: a memo hit must leave the state exactly
    // as a fresh computation would. Written only on a change, so a player that
    // threads merely look at is never written.
    if (s.move == Move::KnockDown) {
        int cap = -1;
        if (s.position.y != 0) {
            if (std::fabs(s.velocity.y) <= 1) cap = 4;
            else if (s.velocity.y > 1) cap = 3;
            else if (s.velocity.y < -1) cap = 11;
        } else {
            cap = KnockDownGroundCap;
        }
        if (cap >= 0 && s.frameInMove > cap) s.frameInMove = cap;
    }

    // A slot without a move shows the default pose with no boxes. (Showing
    // whatever was shown last would make the frame depend on history, which a
    // step simulated again after a rollback would not share.)
    const Animation* a = slotAnimation(getAnimations(), s.move);

    const std::pair<int, int> key{s.move, s.frameInMove};
    if (cache.enabled && cache.frameKey == key && cache.frameAnimation == a && cache.frameFacing == s.facing &&
        sameBits(cache.framePosition, s.position))
        return cache.frame;

    Frame& f = cache.frame;
    if (a)
        a->getFrameInto(s.frameInMove, f);
    else
        f = Frame();
    cache.frameKey = key;
    cache.frameAnimation = a;
    cache.frameFacing = s.facing;
    cache.framePosition = s.position;

    const float fac = static_cast<float>(s.facing);
    const float px = s.position.x, py = s.position.y;
    const bool mirrored = s.facing == -1;
    f.impulse.x *= fac;
    for (HitBox& b : f.hitBoxes) {
        if (mirrored) {
            b.x = -b.x - b.w + px;
            b.force.x = -b.force.x;
        } else {
            b.x = b.x + px;
            b.force.x = b.force.x * fac;
        }
        b.y = b.y + py;
    }
    for (HurtBox& b : f.hurtBoxes) {
        b.x = mirrored ? -b.x - b.w + px : b.x + px;
        b.y = b.y + py;
    }
    for (Vector2& j : f.skeleton.joints) {
        j.x = j.x * fac;
        j += Vector2(px, py);
    }
    if (mirrored) std::reverse(f.skeleton.order, f.skeleton.order + 6);
    return f;
}

Rectangle Player::getRealBoundingBox() {
    const Skeleton& sk = getFrame().skeleton;
    Vector2 lo(state.position.x, 0), hi = state.position;
    for (const Vector2& j : sk.joints) {
        lo.x = std::min(lo.x, j.x);
        lo.y = std::min(lo.y, j.y);
        hi.x = std::max(hi.x, j.x);
        hi.y = std::max(hi.y, j.y);
    }
    return Rectangle{lo.x, hi.y, hi.x - lo.x, hi.y - lo.y};
}

Rectangle Player::getScreenBoundingBox() { return g::video.getScreen(getRealBoundingBox()); }

// Tag, target and camera answers are computed afresh on every call: a loop
// over at most four players is cheaper than keeping a memo of them honest.
bool Player::getTaggedIn(const std::vector<Player>& players) const {
    if (state.tagOrder < 0) return false;
    for (const Player& p : players) {
        if (p.id == id || p.state.tagOrder < 0 || p.team != team) continue;
        if (state.tagOrder == p.state.tagOrder) return id < p.id;
        return state.tagOrder < p.state.tagOrder;
    }
    return true;
}

int Player::getTarget(const std::vector<Player>& players) const {
    if (!getTaggedIn(players)) return -1;
    for (std::size_t i = 0; i < players.size(); ++i)
        if (players[i].team != team && players[i].getTaggedIn(players)) return static_cast<int>(i);
    return -1;
}

Vector2 Player::getCameraCenter(const std::vector<Player>& players) const {
    Vector2 sum;
    int count = 0;
    for (const Player& p : players)
        if (p.getTaggedIn(players)) {
            sum += p.state.position;
            ++count;
        }
    // Nobody on stage: the middle of the stage rather than a division by zero.
    if (count == 0) return Vector2(0, 0);
    return sum / static_cast<float>(count);
}

HitBox Player::getCollision(std::vector<Player>& players) {
    if (!getTaggedIn(players)) return HitBox{};
    const int count = std::min<int>(static_cast<int>(players.size()), 4);
    for (int i = 0; i < count; ++i) {
        Player& other = players[i];
        if (other.team == team) continue;
        const Frame& theirs = other.getFrame();
        const int k = theirs.keyFrame;
        if (state.lastHit[i] != -1 && state.lastHit[i] == k) continue;
        state.lastHit[i] = -1;
        const Frame& mine = getFrame();
        for (const HitBox& hit : theirs.hitBoxes)
            for (const HurtBox& hurt : mine.hurtBoxes)
                if (Real::rectangleInRectangle(toRectangle(hurt), toRectangle(hit))) {
                    state.lastHit[i] = k;
                    return hit;
                }
    }
    return HitBox{};
}

std::vector<Clothing>& Player::getClothes() {
    if (cache.enabled && !cache.clothes.empty()) return cache.clothes;
    cache.clothes.clear();
    if (Clothing* skin = g::save.getClothing("skin")) cache.clothes.push_back(*skin);
    for (const Config::Cloth& cloth : config.clothes) {
        if (cloth.name.empty()) continue;
        Clothing* layer = g::save.getClothing(cloth.name);
        if (!layer) continue;
        Clothing copy = *layer;
        copy.color = sf::Color(static_cast<sf::Uint8>(cloth.r & 0xFF), static_cast<sf::Uint8>(cloth.g & 0xFF),
                               static_cast<sf::Uint8>(cloth.b & 0xFF), 255);
        cache.clothes.push_back(copy);
    }
    return cache.clothes;
}

Skeleton Player::getDrawnPose() {
    Skeleton pose = getFrame().skeleton;
    if (state.freeze < 0) {
        // Struck and held in hit-stop: shake sideways while the count runs up.
        const float shake = static_cast<float>(2.0 * std::sin(static_cast<double>(state.freeze)));
        for (Vector2& j : pose.joints) j.x += shake;
    }
    return pose;
}

void Player::draw(sf::RenderTarget* target) {
    if (!target) target = &g::video;
    Skeleton pose = getDrawnPose();
    std::vector<Clothing> clothes = getClothes();
    pose.draw(target, clothes, state.headAngle);
}

void Player::setMove(int m, bool restart) {
    if (!slotAnimation(getAnimations(), m)) return;
    if (m != state.move) {
        state.move = m;
        state.frameInMove = 0;
    } else if (restart && doneMove()) {
        state.frameInMove = 0;
    }
}

bool Player::doneMove() {
    const Animation* a = slotAnimation(getAnimations(), state.move);
    return !a || state.frameInMove >= a->getFrameCount();
}

namespace {
int moveClass(int m) {
    if (m == Move::Crouch) return 0;
    if (m >= Move::Stand && m <= Move::WalkBackwards) return 1;
    if (m >= Move::Jump && m <= Move::JumpBackwards) return 4;
    if (m >= Move::Custom00 && m < Move::Total) return Move::Custom00;
    return m;
}
}  // namespace

bool Player::inMove(int c) const { return moveClass(state.move) == c; }

bool Player::inCorner() const { return state.position.x <= -StageLimit || state.position.x >= StageLimit; }

void Player::dealDamage(int damage) {
    state.hitStopReq += damage;
    state.health = std::max(0, state.health - damage);
}

void Player::prepareMemo() {
    getAnimations();
    getFrame();
}
