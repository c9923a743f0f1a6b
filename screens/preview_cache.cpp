#include "screens/preview_cache.h"

#include "engine/kept_textures.h"
#include "engine/video.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Vertex.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace PreviewCache {

namespace {

const sf::Color Background(0, 0, 0, 255);
const sf::Color Sky(158, 215, 240, 255);
const sf::Color Ground(2, 80, 158, 255);

// Pictures are kept side by side in one atlas, so showing them all costs no
// switch between textures. Only small ones are kept: the large previews of
// the editor play a move and change every frame.
constexpr unsigned AtlasSide = 2048;
constexpr unsigned MaxKeptSide = 320;
// Off-screen textures of the sizes in use; the editor alternates a few.
constexpr std::size_t MaxRenderers = 4;

struct Slot {
    unsigned x, y, w, h;
};

// Never destroyed: GL objects must not outlive SFML's own globals at exit.
struct State {
    bool enabled = true;
    sf::RenderTexture* atlas = nullptr;
    bool atlasReady = false;
    unsigned shelfX = 0, shelfY = 0, shelfH = 0;
    std::unordered_map<std::string, Slot> kept;
    // Pictures asked for once: kept only when asked for again, so a preview
    // that changes every frame costs no copy into the atlas.
    std::unordered_set<std::size_t> seenOnce;
    std::vector<sf::RenderTexture*> renderers;
    Stats stats;
};

State& state() {
    static State* s = new State;
    return *s;
}

template <class T>
void append(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string pictureKey(Player& player, Rectangle screen) {
    std::string key;
    key.reserve(512);
    append(key, screen.w);
    append(key, screen.h);
    append(key, g::video.width());
    append(key, g::video.height());
    append(key, g::video.camera);
    const Skeleton pose = player.getDrawnPose();
    for (const Vector2& j : pose.joints) append(key, j);
    for (int o : pose.order) append(key, o);
    append(key, player.state.headAngle);
    for (const Clothing& layer : player.getClothes()) {
        for (const sf::Texture* t : layer.textures) append(key, t);
        append(key, layer.color.toInteger());
    }
    return key;
}

// The picture itself: sky, ground and the character, at the current camera.
sf::RenderTexture* draw(Player& player, Rectangle screen, unsigned w, unsigned h) {
    bool created = false;
    sf::RenderTexture* texture = keptTexture(state().renderers, sf::Vector2u(w, h), MaxRenderers, &created);
    if (!texture) return nullptr;
    texture->clear(Background);
    sf::RectangleShape sky(sf::Vector2f(screen.w, screen.h));
    sky.setFillColor(Sky);
    texture->draw(sky);
    sf::RectangleShape ground = g::video.getScreen(Rectangle{-1000, 0, 2000, 1000});
    ground.setFillColor(Ground);
    texture->draw(ground);
    player.draw(texture);
    texture->display();
    return texture;
}

void blit(const sf::Texture* texture, sf::IntRect rect, Rectangle screen) {
    sf::RectangleShape shape(sf::Vector2f(screen.w, screen.h));
    shape.setPosition(screen.x, screen.y);
    shape.setTexture(texture);
    shape.setTextureRect(rect);
    g::video.draw(shape);
}

// A place in the atlas, starting it afresh when it is full.
bool place(unsigned w, unsigned h, Slot* slot) {
    State& s = state();
    if (!s.atlasReady) {
        if (!s.atlas) s.atlas = new sf::RenderTexture;
        if (!s.atlas->create(AtlasSide, AtlasSide)) return false;
        s.atlasReady = true;
    }
    if (s.shelfX + w > AtlasSide) {
        s.shelfX = 0;
        s.shelfY += s.shelfH;
        s.shelfH = 0;
    }
    if (s.shelfY + h > AtlasSide) {
        s.kept.clear();
        s.shelfX = s.shelfY = s.shelfH = 0;
    }
    *slot = Slot{s.shelfX, s.shelfY, w, h};
    s.shelfX += w;
    s.shelfH = std::max(s.shelfH, h);
    return true;
}

void keep(const std::string& key, const sf::Texture& picture, unsigned w, unsigned h) {
    State& s = state();
    Slot slot;
    if (!place(w, h, &slot)) return;
    const float x = static_cast<float>(slot.x), y = static_cast<float>(slot.y);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const sf::Vertex quad[4] = {
        sf::Vertex({x, y}, sf::Color::White, {0, 0}),
        sf::Vertex({x + fw, y}, sf::Color::White, {fw, 0}),
        sf::Vertex({x + fw, y + fh}, sf::Color::White, {fw, fh}),
        sf::Vertex({x, y + fh}, sf::Color::White, {0, fh}),
    };
    sf::RenderStates states(sf::BlendNone);
    states.texture = &picture;
    s.atlas->draw(quad, 4, sf::Quads, states);
    s.atlas->display();
    s.kept[key] = slot;
}

}  // namespace

void show(Player& player, Rectangle screen) {
    // Whole pixels, as the off-screen texture is created.
    const unsigned w = static_cast<unsigned>(screen.w), h = static_cast<unsigned>(screen.h);
    if (w == 0 || h == 0) return;
    State& s = state();
    const bool keepable = s.enabled && w <= MaxKeptSide && h <= MaxKeptSide;
    std::string key;
    if (keepable) {
        key = pictureKey(player, screen);
        auto found = s.kept.find(key);
        if (found != s.kept.end()) {
            const Slot& slot = found->second;
            ++s.stats.hits;
            blit(&s.atlas->getTexture(),
                 sf::IntRect(static_cast<int>(slot.x), static_cast<int>(slot.y), static_cast<int>(w),
                             static_cast<int>(h)),
                 screen);
            return;
        }
    }
    ++s.stats.misses;
    sf::RenderTexture* picture = draw(player, screen, w, h);
    if (!picture) return;
    blit(&picture->getTexture(), sf::IntRect(0, 0, static_cast<int>(w), static_cast<int>(h)), screen);
    if (!keepable) return;
    const std::size_t hash = std::hash<std::string>()(key);
    if (s.seenOnce.count(hash)) {
        keep(key, picture->getTexture(), w, h);
    } else {
        if (s.seenOnce.size() > 4096) s.seenOnce.clear();
        s.seenOnce.insert(hash);
    }
}

void setEnabled(bool on) { state().enabled = on; }

void clear() {
    State& s = state();
    s.kept.clear();
    s.seenOnce.clear();
    s.shelfX = s.shelfY = s.shelfH = 0;
    s.stats = Stats();
}

Stats stats() { return state().stats; }

}  // namespace PreviewCache
