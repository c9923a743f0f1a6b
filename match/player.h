#pragma once
// One combatant: who it is in the match, which controller mapping drives it,
// the input word of the current step, its character build, the simulation
// state that a rollback snapshot saves, and a memo of values derived from it.

#include "character/animation.h"
#include "character/clothing.h"
#include "engine/math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sf {
class RenderTarget;
}

class Player {
public:
    // Nine one-bit flags in Button order: Up, Down, Left, Right, A, B, C, D, Taunt.
    using Input = std::uint32_t;

    // The stage's walls: the corner test and the clamp of every step.
    static constexpr float StageLimit = 368;
    // On the ground a KnockDown's frame is held here (the pose lying on the floor).
    static constexpr int KnockDownGroundCap = 15;
    // Input words kept, newest first.
    static constexpr int HistoryLength = 30;

    struct Config {
        struct Cloth {
            std::string name;
            int r = 128, g = 128, b = 128;
        };
        std::vector<Cloth> clothes;
        std::string moves[Move::Total];
        std::string motions[Move::Total];

        // Compact JSON, sorted keys, raw UTF-8 (invalid bytes are replaced
        // rather than thrown on); no "clothes" key for an empty list.
        std::string saveToText() const;
        // Lenient: a value is taken only when its JSON type matches.
        void loadFromText(std::string text);
        // Through a temporary file renamed over the target; false on failure.
        // A file there that could not be read is kept (settings_file.h).
        bool saveToFile(std::string path) const;
        // A file that cannot be read changes nothing and is said in one line,
        // with `instead`, what the character holds.
        void loadFromFile(std::string path, const std::string& instead = "the character as it was");
        // The free moves' price; the editor confirms and saves only builds
        // of at most PointBudget points.
        int calculatePoints() const;
        static constexpr int PointBudget = 30;
    };

    // Copied byte for byte into the rollback snapshot: fixed layout, 204 bytes.
    struct State {
        std::int32_t counter = 0;
        std::int32_t tagOrder = 0;
        std::int32_t health = 100;
        std::int32_t hitStopReq = 0;
        std::int32_t stun = 0;
        std::int32_t freeze = 0;
        std::int32_t lastHit[4] = {-1, -1, -1, -1};
        std::int32_t facing = 1;
        Vector2 position;
        Vector2 velocity;
        Vector2 push;
        std::int32_t request = -1;
        std::int32_t move = 1;
        std::int32_t frameInMove = 0;
        float headAngle = 0;
        Input inputHistory[HistoryLength] = {};
    };

    // Values derived from the state. Every lookup gives exactly what a fresh
    // computation would: the placed frame is keyed by everything it depends on.
    struct Cache {
        bool enabled = false;
        Frame frame;
        std::pair<int, int> frameKey{-1, -1};  // (move, frameInMove)
        const Animation* frameAnimation = nullptr;
        int frameFacing = 0;
        Vector2 framePosition;
        std::vector<Animation*> animations;
        std::vector<Clothing> clothes;

        // Forget every derived value (a new match or a new configuration).
        void reset();
    };

    int id = 0;
    int team = -1;
    int aiLevel = 0;
    int controller = -1;
    Input input = 0;
    Config config;
    State state;
    Cache cache;

    std::vector<Animation*>& getAnimations();
    Frame& getFrame();
    Frame& getKeyFrame() { return getFrame(); }
    Skeleton& getSkeleton() { return getFrame().skeleton; }
    std::vector<HitBox>& getHitBoxes() { return getFrame().hitBoxes; }
    std::vector<HurtBox>& getHurtBoxes() { return getFrame().hurtBoxes; }
    Rectangle getRealBoundingBox();
    Rectangle getScreenBoundingBox();
    bool getTaggedIn(const std::vector<Player>& players) const;
    int getTarget(const std::vector<Player>& players) const;
    Vector2 getCameraCenter(const std::vector<Player>& players) const;
    HitBox getCollision(std::vector<Player>& players);
    std::vector<Clothing>& getClothes();
    // The pose draw() shows: the current frame's skeleton, shaken in hit-stop.
    Skeleton getDrawnPose();
    void draw(sf::RenderTarget* target = nullptr);
    void setMove(int move, bool restart);
    bool doneMove();
    bool inMove(int moveClass) const;
    bool inCorner() const;
    void dealDamage(int damage);

    // Input and motions.
    Input readInput();
    Input readInput(std::vector<Player>& players);
    Vector2 getSOCD(int i) const;
    std::string getInputBuffer() const;
    int searchBestMove(const std::string& buffer);

    // One match step against the players of the step.
    void advanceFrame(std::vector<Player>& players);
    void advanceFrame();

    bool isComputer() const { return controller == -1 && aiLevel >= 1; }
    // How the computer player rates the list it simulated ahead, for player id
    // (100 when id has no target).
    static int lookAheadScore(std::vector<Player>& list, int id);

    // Fills this player's memo for its current state, so that threads that
    // only read it afterwards find every entry they ask for.
    void prepareMemo();
};

static_assert(sizeof(Player::State) == 204, "the snapshot copies 204 bytes per player");
static_assert(offsetof(Player::State, counter) == 0, "");
static_assert(offsetof(Player::State, tagOrder) == 4, "");
static_assert(offsetof(Player::State, health) == 8, "");
static_assert(offsetof(Player::State, hitStopReq) == 12, "");
static_assert(offsetof(Player::State, stun) == 16, "");
static_assert(offsetof(Player::State, freeze) == 20, "");
static_assert(offsetof(Player::State, lastHit) == 24, "");
static_assert(offsetof(Player::State, facing) == 40, "");
static_assert(offsetof(Player::State, position) == 44, "");
static_assert(offsetof(Player::State, velocity) == 52, "");
static_assert(offsetof(Player::State, push) == 60, "");
static_assert(offsetof(Player::State, request) == 68, "");
static_assert(offsetof(Player::State, move) == 72, "");
static_assert(offsetof(Player::State, frameInMove) == 76, "");
static_assert(offsetof(Player::State, headAngle) == 80, "");
static_assert(offsetof(Player::State, inputHistory) == 84, "");
