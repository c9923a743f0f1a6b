// A character drawn as its skeleton dressed in clothing layers: every body
// part is a textured quad along a bone, once per layer. Each body-part group
// is drawn alone into an off-screen texture and copied onto the target
// through the outline shader, so every group gets its own outline and later
// groups cover earlier ones.
#include "character/clothing.h"
#include "character/move.h"
#include "character/skeleton.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Shader.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Err.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr float Pi = 3.14159265358979323846f;

// The off-screen texture of every skeleton drawing. Never destroyed: its GL
// resources must not outlive SFML's own globals at exit, and one texture for
// the whole run costs nothing.
struct Renderer {
    sf::RenderTexture* texture = new sf::RenderTexture;
    unsigned width = 0, height = 0;  // 0: not created
};
Renderer& renderer() {
    static Renderer r;
    return r;
}

sf::Shader* outline = nullptr;
bool outlineMissingReported = false;

// Asks the store for the outline shader. While it is missing, SFML would print
// a failure line on every frame; it is silenced and we say it once ourselves.
sf::Shader* findOutline() {
    std::streambuf* previous = sf::err().rdbuf(nullptr);
    sf::Shader* shader = g::save.getShader("outline.fs");
    sf::err().rdbuf(previous);
    if (!shader && !outlineMissingReported) {
        outlineMissingReported = true;
        std::fprintf(stderr, "Shader outline.fs not found or not usable; characters are drawn without outline\n");
    }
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
        sf::RenderStates states;
        states.texture = texture;
        target->draw(quad, 4, sf::Quads, states);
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
        sf::RenderStates states;
        states.texture = texture;
        target->draw(vertices, 16, sf::Quads, states);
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

void Skeleton::draw(sf::RenderTarget* target, const std::vector<Clothing>& clothes, float headAngle) {
    if (!target) return;
    const sf::Vector2u size = target->getSize();
    Renderer& off = renderer();
    // Kept while the target's size stays the same: re-creating it every call is
    // slow and gives the same picture.
    if (off.width != size.x || off.height != size.y) {
        off.width = off.height = 0;
        if (!off.texture->create(size.x, size.y)) return;
        off.width = size.x;
        off.height = size.y;
    }

    sf::RenderStates states;
    if (!outline) outline = findOutline();
    if (outline) {
        outline->setUniform("texture", sf::Shader::CurrentTexture);
        states.shader = outline;
    }
    const sf::Texture& image = off.texture->getTexture();
    states.texture = &image;
    const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
    const sf::Vertex copy[4] = {
        sf::Vertex({0, 0}, sf::Color::White, {0, 0}),
        sf::Vertex({w, 0}, sf::Color::White, {w, 0}),
        sf::Vertex({w, h}, sf::Color::White, {w, h}),
        sf::Vertex({0, h}, sf::Color::White, {0, h}),
    };

    sf::RenderTarget* pass = off.texture;
    for (int entry = 0; entry < 6; ++entry) {
        off.texture->clear(sf::Color::Transparent);
        switch (order[entry]) {
        case SkeletonDrawOrder::LegLeft:
        case SkeletonDrawOrder::LegRight: {
            const int side = order[entry] == SkeletonDrawOrder::LegLeft ? 1 : 0;
            drawCalf(pass, clothes, side);
            drawThigh(pass, clothes, side);
            drawFoot(pass, clothes, side);
            break;
        }
        case SkeletonDrawOrder::ArmLeft:
        case SkeletonDrawOrder::ArmRight: {
            const int side = order[entry] == SkeletonDrawOrder::ArmLeft ? 0 : 1;
            drawUpperArm(pass, clothes, side);
            drawForeArm(pass, clothes, side);
            drawHand(pass, clothes, side);
            break;
        }
        case SkeletonDrawOrder::Body:
            drawTorso(pass, clothes);
            break;
        case SkeletonDrawOrder::Head:
            drawNeck(pass, clothes);
            drawHead(pass, clothes, headAngle);
            break;
        default:
            break;
        }
        off.texture->display();
        target->draw(copy, 4, sf::Quads, states);
    }
}

void Skeleton::draw(const std::vector<Clothing>& clothes, float headAngle) { draw(&g::video, clothes, headAngle); }
