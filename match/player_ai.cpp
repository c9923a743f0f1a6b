// The computer player: instead of reading a controller it tries every move
// that may follow its current one, simulates the whole match 20 steps ahead
// for each, scores the outcome and asks for the best move next step.
#include "match/player.h"

#include "character/move.h"
#include "engine/audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace {

constexpr int LookAhead = 20;
constexpr int MaxThreads = 4;
constexpr int CandidatesPerThread = 8;

// Sound stays off for the whole decision, whichever way it ends.
struct SoundOff {
    SoundOff() { AudioManager::disable(); }
    ~SoundOff() { AudioManager::enable(); }
    SoundOff(const SoundOff&) = delete;
    SoundOff& operator=(const SoundOff&) = delete;
};

int truncateScore(float v) {
    // Toward zero; a value no int can hold is pinned rather than undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The thread body of one candidate: simulates `list` 20 steps and scores
// player id. `snapshot` is scratch storage kept between calls, so its strings
// and lists are reused instead of reallocated on every simulated step.
void aiRunSimulation(std::vector<Player>& list, int id, int& score, std::vector<Player>& snapshot) {
    for (int step = 0; step < LookAhead; ++step) {
        if (step == 0 || snapshot.size() != list.size()) {
            snapshot = list;
        } else {
            // A step writes only the input word, the state and the memo, so
            // the rest of last step's copy (the builds above all) still
            // equals the list.
            for (std::size_t i = 0; i < list.size(); ++i) {
                snapshot[i].input = list[i].input;
                snapshot[i].state = list[i].state;
                snapshot[i].cache = list[i].cache;
            }
        }
        for (Player& p : list) p.advanceFrame(snapshot);
    }
    score = Player::lookAheadScore(list, id);
}

}  // namespace

int Player::lookAheadScore(std::vector<Player>& list, int id) {
    if (id < 0 || id >= static_cast<int>(list.size())) return 100;
    Player& me = list[id];
    const int t = me.getTarget(list);
    if (t < 0) return 100;
    const Player& tp = list[t];
    const int level = me.aiLevel;
    const float L = static_cast<float>(level);
    const float hp = static_cast<float>(me.state.health) / 100 * 100;
    const float dist =
        (256 - std::fabs(me.state.position.x - tp.state.position.x)) * 0.00390625f * 100 * 0.25f;
    const long long period = 100LL * level;
    const long long phase = period > 0 ? static_cast<long long>(me.state.counter) % period : 0;
    float value;
    if (phase < 50LL * level)
        value = static_cast<float>(100 - tp.state.health) / 100 * 100 * ((10 - L) / 10 * 0.75f) +
                hp * (L / 10 * 0.75f) + dist;
    else
        value = hp * 0.75f + dist;
    return truncateScore(value);
}

Player::Input Player::readInput(std::vector<Player>& players) {
    if (!isComputer()) return readInput();
    SoundOff soundOff;

    if (id < 0 || id >= static_cast<int>(players.size())) {
        state.request = -1;
        return 0;
    }
    Player& me = players[id];
    const int t = me.getTarget(players);
    if (me.state.stun > 0 || me.state.health <= 0 || me.state.freeze != 0 || t < 0) {
        state.request = -1;
        return 0;
    }

    // Candidates: no request first, then every move that may follow the
    // current one, fixed slots included.
    std::vector<Animation*>& animations = me.getAnimations();
    const int move = me.state.move;
    const bool moveInRange = move >= 0 && move < Move::Total && move < static_cast<int>(animations.size());
    const Animation* current = moveInRange ? animations[move] : nullptr;
    static const std::string noName;
    const std::string& currentName = (move >= 0 && move < Move::Total) ? me.config.moves[move] : noName;
    std::vector<int> candidates{-1};
    for (int j = 0; j < Move::Total && j < static_cast<int>(animations.size()); ++j) {
        const Animation* a = animations[j];
        if (!a) continue;
        const bool byCategory = current && current->category >= 0 && current->category < MoveCategory::Total &&
                                a->from[current->category];
        if (byCategory || a->customFrom == currentName) candidates.push_back(j);
    }

    // Every candidate works on its own copy of the step's players, so the
    // scores do not depend on which thread simulates which candidate. A pool
    // pulling candidates from a counter replaces one thread per candidate;
    // this thread works in it too.
    const int count = static_cast<int>(candidates.size());
    std::vector<int> scores(count, 0);
    std::atomic<int> next{0};
    const int playerId = id;
    auto work = [&] {
        std::vector<Player> copy, snapshot;
        for (;;) {
            const int k = next.fetch_add(1);
            if (k >= count) break;
            copy = players;
            copy[playerId].state.request = candidates[k];
            aiRunSimulation(copy, playerId, scores[k], snapshot);
        }
    };
    // A simulation takes a few dozen microseconds, about what starting a
    // thread costs: a few threads, each with several candidates, beat many.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::min({hardware, MaxThreads, (count + CandidatesPerThread - 1) / CandidatesPerThread});
    const int helpers = threads - 1;
    std::vector<std::thread> pool;
    pool.reserve(std::max(helpers, 0));
    for (int i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: this thread does the rest itself.
            break;
        }
    }
    work();
    for (std::thread& th : pool) th.join();

    int best = -100000;
    int chosen = candidates[0];
    for (int k = 0; k < count; ++k)
        if (scores[k] > best) {
            best = scores[k];
            chosen = candidates[k];
        }
    state.request = chosen;
    return 0;
}
