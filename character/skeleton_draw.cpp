// A character drawn as its skeleton dressed in clothing layers: every body
// part is a textured quad along a bone, once per layer. Each body-part group
// is drawn alone into an off-screen texture and copied onto the target
// through the outline shader, so every group gets its own outline and later
// groups cover earlier ones. Each pass clears, draws and copies only the
// pixels the group can touch: a character covers a small part of a window.
#include "character/clothing.h"
#include "character/move.h"
#include "character/skeleton.h"
#include "engine/kept_textures.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Shader.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Err.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float Pi = 3.14159265358979323846f;

// The outline shader ("outline.fs") reads up to two pixels away from the one
// it colours, so a group changes the target at most this far from what it
// drew. Raise it with the shader's reach.
constexpr int OutlineReach = 2;

// An off-screen texture of one size. It remembers the pixels that may hold
// something since it was last cleared, so a pass clears only those.
class PassTexture : public sf::RenderTexture {
public:
    sf::IntRect dirty;  // pixels that may not be transparent; all others are

    sf::IntRect whole() const { return {0, 0, static_cast<int>(getSize().x), static_cast<int>(getSize().y)}; }

    void startPass() {
        left = top = std::numeric_limits<float>::infinity();
        right = bottom = -std::numeric_limits<float>::infinity();
        wild = false;
    }
    void touch(const sf::Vertex* vertices, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const sf::Vector2f& p = vertices[k].position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                wild = true;
                continue;
            }
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    }
    // Every pixel the current pass may have drawn: the rasteriser fills a
    // pixel whose centre lies inside a quad. The slack covers the rounding of
    // the vertices on their way to the rasteriser's grid.
    sf::IntRect drawn() const {
        if (wild) return whole();
        if (left > right) return {};
        constexpr float Slack = 1.0f / 16;
        // Clamped far outside any texture, so the conversion stays defined.
        auto pixel = [](float v) { return static_cast<int>(std::max(-1e6f, std::min(1e6f, v))); };
        const int x0 = pixel(std::ceil(left - 0.5f - Slack)), y0 = pixel(std::ceil(top - 0.5f - Slack));
        const int x1 = pixel(std::floor(right - 0.5f + Slack)) + 1, y1 = pixel(std::floor(bottom - 0.5f + Slack)) + 1;
        return clip({x0, y0, x1 - x0, y1 - y0}, whole());
    }

    static sf::IntRect grown(const sf::IntRect& r, int by) {
        if (r.width <= 0 || r.height <= 0) return {};
        return {r.left - by, r.top - by, r.width + 2 * by, r.height + 2 * by};
    }
    static sf::IntRect clip(const sf::IntRect& r, const sf::IntRect& to) {
        sf::IntRect out;
        return r.intersects(to, out) ? out : sf::IntRect();
    }

private:
    float left, top, right, bottom;  // what the current pass drew, in pixels
    bool wild;                       // a point that is not a number or infinite
};

// The off-screen textures, the most recently used first. A few sizes cover a
// match and the editor's large preview beside its small ones; the least
// recently used one goes when another size comes.
constexpr std::size_t SizesKept = 4;
// Never destroyed at exit: their GL resources must not outlive SFML's own
// globals.
std::vector<PassTexture*>& passTextures() {
    static std::vector<PassTexture*>* kept = new std::vector<PassTexture*>;
    return *kept;
}

PassTexture* passTexture(sf::Vector2u size) {
    bool created = false;
    PassTexture* texture = keptTexture(passTextures(), size, SizesKept, &created);
    // A new texture holds whatever the driver left in its memory.
    if (texture && created) texture->dirty = texture->whole();
    return texture;
}

// A rectangle of pixels as a quad; texture coordinates equal to positions.
void pixelQuad(sf::Vertex (&quad)[4], const sf::IntRect& r, sf::Color color) {
    const float x0 = static_cast<float>(r.left), y0 = static_cast<float>(r.top);
    const float x1 = static_cast<float>(r.left + r.width), y1 = static_cast<float>(r.top + r.height);
    quad[0] = sf::Vertex({x0, y0}, color, {x0, y0});
    quad[1] = sf::Vertex({x1, y0}, color, {x1, y0});
    quad[2] = sf::Vertex({x1, y1}, color, {x1, y1});
    quad[3] = sf::Vertex({x0, y1}, color, {x0, y1});
}

// Whether the target shows its coordinates one to one as pixels; the confined
// passes reason in pixels and leave any other view to the full-target ones.
bool pixelView(const sf::RenderTarget& target) {
    const sf::View& view = target.getView();
    const sf::Vector2f size(target.getSize());
    return view.getSize() == size && view.getCenter() == size / 2.0f && view.getRotation() == 0 &&
           view.getViewport() == sf::FloatRect(0, 0, 1, 1);
}

// One layer of a body part; the pass texture learns what it covers.
void drawLayer(sf::RenderTarget* target, const sf::Vertex* vertices, std::size_t count, const sf::Texture* texture) {
    if (auto* pass = dynamic_cast<PassTexture*>(target)) pass->touch(vertices, count);
    sf::RenderStates states;
    states.texture = texture;
    target->draw(vertices, count, sf::Quads, states);
}

sf::Shader* outline = nullptr;

// Asks the store for the outline shader; without it characters are drawn
// without their outline. While it is missing, SFML would print a failure line
// on every frame; it is silenced, and the store says it once.
sf::Shader* findOutline() {
    std::streambuf* previous = sf::err().rdbuf(nullptr);
    sf::Shader* shader = g::save.getShader("outline.fs");
    sf::err().rdbuf(previous);
    return shader;
}

bool hasTexture(const std::vector<Clothing>& clothes, int slot, size_t layer) {
    return clothes[layer].textures[slot] != nullptr && clothes[0].textures[slot] != nullptr;
}

// The angle that turns the spine (pelvis to neck) straight up.
float uprightAngle(const Vector2* joints) { return Pi / 2 - (joints[1] - joints[2]).getAngle(); }

// The two lengths of the pose that size the body parts: neck to pelvis, and
// hip to pelvis on one side.
float torsoLength(const Vector2* joints) { return (joints[1] - joints[2]).getDistance(); }
float hipLength(const Vector2* joints, int side) { return (joints[9 + side] - joints[2]).getDistance(); }

}  // namespace

bool Skeleton::torsoTopFlipped() const {
    const float r = uprightAngle(jointsPtr);
    const Vector2& pelvis = jointsPtr[2];
    return jointsPtr[4].rotate(r, pelvis).x > jointsPtr[3].rotate(r, pelvis).x;
}

bool Skeleton::torsoBottomFlipped() const {
    const float r = uprightAngle(jointsPtr);
    const Vector2& pelvis = jointsPtr[2];
    return jointsPtr[10].rotate(r, pelvis).x > jointsPtr[9].rotate(r, pelvis).x;
}

void Skeleton::drawBone(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int slot, Bone& bone,
                        float width, bool flip) {
    if (!target || clothes.empty() || slot < 0 || slot >= ClothingSlot::Total) return;
    const Vector2 start = *bone.start, end = *bone.end;
    const float a = (end - start).getAngle();
    const Vector2 mid = start + (end - start) / 2;
    const float hw = width / 2;
    const Vector2 corners[4] = {
        start.translate(a + 3 * Pi / 4, hw),
        end.translate(a + Pi / 4, hw),
        end.translate(a - Pi / 4, hw),
        start.translate(a - 3 * Pi / 4, hw),
    };
    const sf::Texture* base = clothes[0].textures[slot];
    for (size_t i = 0; i < clothes.size(); ++i) {
        if (!hasTexture(clothes, slot, i)) continue;
        const sf::Texture* texture = clothes[i].textures[slot];
        const float w = static_cast<float>(texture->getSize().x), h = static_cast<float>(texture->getSize().y);
        // A layer's image is sized relative to the base layer's, centred on the bone.
        const Vector2 scale(w / static_cast<float>(base->getSize().x), h / static_cast<float>(base->getSize().y));
        sf::Vector2f uv[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        if (flip) {
            std::swap(uv[0], uv[3]);
            std::swap(uv[1], uv[2]);
        }
        sf::Vertex quad[4];
        for (int k = 0; k < 4; ++k) {
            Vector2 p = corners[k].rotate(-a, mid);
            p = mid + (p - mid) * scale;
            p = p.rotate(a, mid);
            quad[k] = sf::Vertex(g::video.getScreen(p), clothes[i].color, uv[k]);
        }
        drawLayer(target, quad, 4, texture);
    }
}

void Skeleton::drawTorso(sf::RenderTarget* target, const std::vector<Clothing>& clothes) {
    if (!target || clothes.empty()) return;
    const bool top = torsoTopFlipped(), bottom = torsoBottomFlipped();
    Vector2 grid[3][3];
    grid[0][1] = joints[1];
    grid[0][0] = top ? joints[3] : joints[4];
    grid[0][2] = top ? joints[4] : joints[3];
    grid[2][1] = joints[2];
    grid[2][0] = bottom ? joints[9] : joints[10];
    grid[2][2] = bottom ? joints[10] : joints[9];
    grid[1][1] = joints[1] + (joints[2] - joints[1]) / 2;
    grid[1][0] = grid[0][0] + (grid[2][0] - grid[0][0]) / 2;
    grid[1][2] = grid[0][2] + (grid[2][2] - grid[0][2]) / 2;

    // A flipped torso shows its back instead of a mirrored front.
    const int slot = top ? ClothingSlot::TorsoBack : ClothingSlot::TorsoFront;
    const float r = uprightAngle(joints);
    const Vector2 centre = grid[1][1];
    static const int quads[4][4][2] = {
        {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
        {{0, 1}, {0, 2}, {1, 2}, {1, 1}},
        {{1, 0}, {1, 1}, {2, 1}, {2, 0}},
        {{1, 1}, {1, 2}, {2, 2}, {2, 1}},
    };
    const sf::Texture* base = clothes[0].textures[slot];
    for (size_t i = 0; i < clothes.size(); ++i) {
        if (!hasTexture(clothes, slot, i)) continue;
        const sf::Texture* texture = clothes[i].textures[slot];
        const float w = static_cast<float>(texture->getSize().x), h = static_cast<float>(texture->getSize().y);
        const Vector2 scale(w / static_cast<float>(base->getSize().x), h / static_cast<float>(base->getSize().y));
        sf::Vector2f screen[3][3];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                Vector2 p = grid[row][col].rotate(r, centre);
                p = centre + (p - centre) * scale;
                screen[row][col] = g::video.getScreen(p.rotate(-r, centre));
            }
        sf::Vertex vertices[16];
        for (int q = 0; q < 4; ++q)
            for (int k = 0; k < 4; ++k) {
                const int row = quads[q][k][0], col = quads[q][k][1];
                vertices[q * 4 + k] =
                    sf::Vertex(screen[row][col], clothes[i].color, sf::Vector2f(col * w / 2, row * h / 2));
            }
        drawLayer(target, vertices, 16, texture);
    }
}

void Skeleton::drawNeck(sf::RenderTarget* target, const std::vector<Clothing>& clothes) {
    const float width = ((joints[3] - joints[1]).getDistance() + (joints[4] - joints[1]).getDistance()) / 3;
    drawBone(target, clothes, ClothingSlot::Neck, bones[0], width, false);
}

void Skeleton::drawHead(sf::RenderTarget* target, const std::vector<Clothing>& clothes, float headAngle) {
    const float torsoLen = torsoLength(joints);
    const float d = torsoLen / 4;
    const bool flip = headAngle < -Pi / 2 || headAngle >= Pi / 2;
    Vector2 top = joints[0].translate(flip ? headAngle - Pi / 2 : headAngle + Pi / 2, d);
    Bone bone{&joints[0], &top};
    drawBone(target, clothes, ClothingSlot::Head, bone, torsoLen / 2, flip);
}

namespace {
// Arms start a little in from the shoulder, toward the hip of the same side.
Vector2 armShift(const Vector2* joints, int side) {
    const float torsoLen = torsoLength(joints);
    const Vector2& shoulder = joints[3 + side];
    const Vector2& hip = joints[9 + side];
    return shoulder.translate((hip - shoulder).getAngle(), torsoLen / 10) - shoulder;
}
// Legs start halfway between the hip and the pelvis.
Vector2 legShift(const Vector2* joints, int side) { return (joints[2] - joints[9 + side]) / 2; }
}  // namespace

void Skeleton::drawUpperArm(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side) {
    const Vector2 d = armShift(joints, side);
    Vector2 a = joints[3 + side] + d, b = joints[5 + side] + d;
    Bone bone{&a, &b};
    drawBone(target, clothes, ClothingSlot::UpperArm, bone, torsoLength(joints) / 5,
             torsoTopFlipped());
}

void Skeleton::drawForeArm(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side) {
    const Vector2 d = armShift(joints, side);
    Vector2 a = joints[5 + side] + d, b = joints[7 + side] + d;
    Bone bone{&a, &b};
    drawBone(target, clothes, ClothingSlot::ForeArm, bone, torsoLength(joints) / 5,
             torsoTopFlipped());
}

void Skeleton::drawHand(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side) {
    const Vector2 d = armShift(joints, side);
    const Vector2& wrist = joints[7 + side];
    const Vector2& tip = joints[17 + side];
    // The two sides show the back of the hand in opposite directions.
    const bool back = side == 0 ? wrist.x > tip.x : tip.x > wrist.x;
    Vector2 a = wrist + d, b = tip + d;
    Bone bone{&a, &b};
    drawBone(target, clothes, back ? ClothingSlot::HandBack : ClothingSlot::HandFront, bone,
             torsoLength(joints) / 5, wrist.x > tip.x);
}

void Skeleton::drawThigh(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side) {
    const Vector2 e = legShift(joints, side);
    Vector2 a = joints[9 + side] + e, b = joints[11 + side] + e;
    Bone bone{&a, &b};
    drawBone(target, clothes, ClothingSlot::Thigh, bone, hipLength(joints, side),
             torsoBottomFlipped());
}

void Skeleton::drawCalf(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side) {
    const Vector2 e = legShift(joints, side);
    Vector2 a = joints[11 + side] + e, b = joints[13 + side] + e;
    Bone bone{&a, &b};
    drawBone(target, clothes, ClothingSlot::Calf, bone, hipLength(joints, side),
             torsoBottomFlipped());
}

void Skeleton::drawFoot(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side) {
    const Vector2& knee = joints[11 + side];
    const Vector2& ankle = joints[13 + side];
    const Vector2& toe = joints[15 + side];
    // With the shin turned upright, a toe on the left means the foot is mirrored.
    const Vector2 upright = toe.rotate(Pi / 2 - (knee - ankle).getAngle(), ankle);
    const Vector2 e = legShift(joints, side);
    Vector2 a = ankle + e, b = toe + e;
    Bone bone{&a, &b};
    drawBone(target, clothes, ClothingSlot::Foot, bone, hipLength(joints, side),
             ankle.x > upright.x);
}

namespace {
// One body-part group of the draw order; any other value draws nothing.
void drawGroup(Skeleton& skeleton, sf::RenderTarget* target, const std::vector<Clothing>& clothes, int group,
               float headAngle) {
    switch (group) {
    case SkeletonDrawOrder::LegLeft:
    case SkeletonDrawOrder::LegRight: {
        const int side = group == SkeletonDrawOrder::LegLeft ? 1 : 0;
        skeleton.drawCalf(target, clothes, side);
        skeleton.drawThigh(target, clothes, side);
        skeleton.drawFoot(target, clothes, side);
        break;
    }
    case SkeletonDrawOrder::ArmLeft:
    case SkeletonDrawOrder::ArmRight: {
        const int side = group == SkeletonDrawOrder::ArmLeft ? 0 : 1;
        skeleton.drawUpperArm(target, clothes, side);
        skeleton.drawForeArm(target, clothes, side);
        skeleton.drawHand(target, clothes, side);
        break;
    }
    case SkeletonDrawOrder::Body:
        skeleton.drawTorso(target, clothes);
        break;
    case SkeletonDrawOrder::Head:
        skeleton.drawNeck(target, clothes);
        skeleton.drawHead(target, clothes, headAngle);
        break;
    default:
        break;
    }
}
}  // namespace

bool Skeleton::fullTargetPasses = false;

void Skeleton::draw(sf::RenderTarget* target, const std::vector<Clothing>& clothes, float headAngle) {
    if (!target) return;
    const sf::Vector2u size = target->getSize();
    // Kept from call to call: re-creating it is slow and gives the same picture.
    PassTexture* off = passTexture(size);
    if (!off) return;

    sf::RenderStates states;
    if (!outline) outline = findOutline();
    if (outline) {
        outline->setUniform("texture", sf::Shader::CurrentTexture);
        states.shader = outline;
    }
    states.texture = &off->getTexture();
    const sf::IntRect whole = off->whole();
    const bool full = fullTargetPasses || !pixelView(*target);
    sf::Vertex quad[4];

    for (int entry = 0; entry < 6; ++entry) {
        if (full) {
            off->clear(sf::Color::Transparent);
        } else if (off->dirty.width > 0 && off->dirty.height > 0) {
            // Only what an earlier pass left needs clearing.
            pixelQuad(quad, off->dirty, sf::Color::Transparent);
            off->draw(quad, 4, sf::Quads, sf::RenderStates(sf::BlendNone));
        }
        off->startPass();
        drawGroup(*this, off, clothes, order[entry], headAngle);
        off->display();

        // A pixel the group's image and its outline leave transparent changes
        // nothing on the target, so the copy covers only the drawn pixels and
        // the outline's reach. The outline reads as far again beyond the copy,
        // where everything is transparent since only drawn pixels are dirty.
        const sf::IntRect drawn = full ? whole : off->drawn();
        // A pixel more is cleared next time than drawn now: should a driver
        // round beyond the slack, no stray pixel stays for later passes.
        off->dirty = PassTexture::clip(PassTexture::grown(drawn, 1), whole);
        const sf::IntRect copied = PassTexture::clip(PassTexture::grown(drawn, OutlineReach), whole);
        if (copied.width <= 0 || copied.height <= 0) continue;
        pixelQuad(quad, copied, sf::Color::White);
        target->draw(quad, 4, sf::Quads, states);
    }
    // A pass that copied nothing left the off-screen texture bound; GL calls
    // of others (the GUI, a screenshot of the window) must find the target.
    target->setActive(true);
}

void Skeleton::draw(const std::vector<Clothing>& clothes, float headAngle) { draw(&g::video, clothes, headAngle); }
