// The match camera and everything the match draws over the window: stage,
// health bars, round tokens, rematch labels, timer, players, centre texts.
#include "match/game_state.h"

#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/VertexArray.hpp>

#include <algorithm>
#include <string>
#include <vector>

void setCamera(std::vector<Player>& players) {
    Rectangle& cam = g::video.camera;
    Vector2 sum;
    int count = 0;
    for (Player& p : players) {
        if (!p.getTaggedIn(players)) continue;
        Rectangle b = p.getRealBoundingBox();
        sum += Vector2(b.x + 0.5f * b.w, b.y - 0.5f * b.h + cam.h / 6);
        count += 1;
    }
    Vector2 centre = sum / static_cast<float>(count > 0 ? count : 1);
    Vector2 target(centre.x - 0.5f * cam.w, centre.y + 0.5f * cam.h);
    cam.x += (target.x - cam.x) * 0.1f;
    cam.y += (target.y - cam.y) * 0.1f;
    cam.x = std::max(cam.x, -384.0f);
    cam.y = std::max(cam.y, cam.h - 32);
    cam.x = std::min(cam.x, 384 - cam.w);
    cam.y = std::min(cam.y, 224.0f);
}

// Works on copies, so the lookups fill the copies' memos, not the players'.
void setCamera(Player* players, int count) {
    std::vector<Player> list(players, players + std::max(count, 0));
    setCamera(list);
}

void drawStage(int stage) {
    sf::Texture* texture = g::save.getStage(stage);
    if (!texture) return;
    float tw = static_cast<float>(texture->getSize().x);
    float th = static_cast<float>(texture->getSize().y);
    const Vector2 world[4] = {{-384, 224}, {384, 224}, {384, -32}, {-384, -32}};
    const sf::Vector2f tex[4] = {{0, 0}, {tw, 0}, {tw, th}, {0, th}};
    sf::VertexArray quad(sf::Quads, 4);
    for (int i = 0; i < 4; ++i) {
        quad[i].position = g::video.getScreen(world[i]);
        quad[i].texCoords = tex[i];
        quad[i].color = sf::Color::White;
    }
    sf::RenderStates states;
    states.texture = texture;
    g::video.draw(quad, states);
}

void drawHealthBars(std::vector<Player>& players) {
    float hp[2] = {0, 0};
    for (Player& p : players) {
        if (p.team != 0 && p.team != 1) continue;
        if (p.getTaggedIn(players)) hp[p.team] = static_cast<float>(p.state.health);
    }
    float W = static_cast<float>(g::video.width());
    float B = (W - 96) * 0.5f;
    const float left[2] = {32, 64 + B};
    for (int team = 0; team < 2; ++team) {
        sf::RectangleShape fill(sf::Vector2f(hp[team] * B / 100, 32));
        // The left bar empties toward the centre, so its fill hangs from its right end.
        float x = team == 0 ? 32 + (1 - hp[team] / 100) * B : left[team];
        fill.setPosition(x, 32);
        fill.setFillColor(sf::Color::Red);
        g::video.draw(fill);

        sf::RectangleShape frame(sf::Vector2f(B, 32));
        frame.setPosition(left[team], 32);
        frame.setFillColor(sf::Color::Transparent);
        frame.setOutlineColor(sf::Color::White);
        frame.setOutlineThickness(2);
        g::video.draw(frame);
    }
}

void drawHealthBars(Player* players, int count) {
    std::vector<Player> list(players, players + std::max(count, 0));
    drawHealthBars(list);
}

void drawRoundTokens(int leftWins, int rightWins, int total) {
    std::string left, right;
    for (int i = 0; i < total; ++i) {
        left.insert(left.begin(), i < leftWins ? 'X' : 'O');
        right.push_back(i < rightWins ? 'X' : 'O');
    }
    sf::Font* font = g::save.getFont("fight");
    if (!font) return;
    sf::Vector2f anchor(0.5f * static_cast<float>(g::video.width()), 64);
    sf::Text text(left, *font, 32);
    text.setFillColor(sf::Color::White);
    text.setPosition(anchor + sf::Vector2f(-32 - text.getLocalBounds().width, 0));
    g::video.draw(text);
    text.setString(right);
    text.setPosition(anchor + sf::Vector2f(32, 0));
    g::video.draw(text);
}

namespace {

// A match text centred on x; not drawn when the font is missing.
void drawText(const std::string& string, float centreX, float y, sf::Color fill) {
    sf::Font* font = g::save.getFont("Anton-Regular");
    if (!font) return;
    sf::Text text(string, *font, 64);
    text.setFillColor(fill);
    text.setOutlineColor(sf::Color::Black);
    text.setOutlineThickness(1);
    text.setPosition(centreX - 0.5f * text.getLocalBounds().width, y);
    g::video.draw(text);
}

}  // namespace

void Game::draw() {
    float W = static_cast<float>(g::video.width());
    float H = static_cast<float>(g::video.height());
    int count = std::min(std::max(playerCount, 0), 4);

    drawStage(0);
    drawHealthBars(players, count);
    drawRoundTokens(wins[0], wins[1], roundsToWin);

    if (gameOver) {
        for (int i = 0; i < count; ++i) {
            drawText(rematch[i] > 0 ? "Rematch [X]" : "Rematch [ ]", 0.5f * W, 128.0f + 72.0f * i,
                     sf::Color::White);
        }
    }

    if (timer >= 0 && timer < roundTime * 60) drawText(std::to_string(timer / 60), 0.5f * W, 0, sf::Color::White);

    // Drawn from copies: looking up a knocked-down player's frame can limit
    // its frame counter, and drawing must not change the match (a frame
    // drawn and then stepped must step as if it had not been drawn).
    std::vector<Player> shown(players, players + count);
    for (Player& p : shown) p.draw();

    // The announcer calls once per round; the flag is set even when nothing
    // could be heard, so the match state never depends on the sound state.
    auto announce = [](bool& flag, const char* sound) {
        if (flag) return;
        g::audio.playSound(g::save.getSound(sound), false);
        flag = true;
    };
    std::string centre;
    if (timer > (roundTime + 1) * 60) {
        centre = "Round " + std::to_string(round);
    } else if (timer > roundTime * 60) {
        centre = "Fight!";
        announce(fightAnnounced, "announcer_fight");
    } else if (roundEnd == 1) {
        centre = "KO";
        announce(endAnnounced, "announcer_ko");
    } else if (roundEnd == 2) {
        centre = "Double KO";
        announce(endAnnounced, "announcer_ko");
    } else if (roundEnd == 3) {
        centre = "Time Up";
        announce(endAnnounced, "announcer_timeup");
    }
    if (!centre.empty()) drawText(centre, 0.5f * W, 0.5f * H, sf::Color::Red);
}
