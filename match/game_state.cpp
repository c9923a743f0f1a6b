// Rounds, timer, score and rematch vote of one match, and its rollback
// snapshot. The step never reads a clock: every duration is counted in steps.
#include "match/game_state.h"

#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

void readPlayerInput(Player& player, std::vector<Player>& snapshot) {
    player.input = player.readInput(snapshot);
}

void advancePlayerFrame(Player& player, std::vector<Player>& snapshot) {
    player.advanceFrame(snapshot);
}

// Runs work(i) for every active player, on one thread each or in order on
// the calling thread. A thread that cannot be started runs its work here
// instead, and a failure inside the work is handed to the caller after every
// thread has been joined, so nothing escapes a worker thread.
template <class Work>
void forEachPlayer(int count, bool threaded, Work work) {
    std::exception_ptr failure[4];
    auto guarded = [&](int i) {
        try {
            work(i);
        } catch (...) {
            failure[i] = std::current_exception();
        }
    };
    if (threaded) {
        // Player 0's work runs on the calling thread, which would otherwise
        // only wait: one thread fewer to start on every step.
        std::thread threads[4];
        for (int i = 1; i < count; ++i) {
            // Whatever stops a thread from starting (no resources, no memory),
            // the work still runs, and no started thread is left unjoined.
            try {
                threads[i] = std::thread(guarded, i);
            } catch (...) {
                guarded(i);
            }
        }
        if (count > 0) guarded(0);
        for (int i = 1; i < count; ++i) {
            if (threads[i].joinable()) threads[i].join();
        }
    } else {
        for (int i = 0; i < count; ++i) guarded(i);
    }
    for (int i = 0; i < count; ++i) {
        if (failure[i]) std::rethrow_exception(failure[i]);
    }
}

// The workers only read the snapshot: its memos are filled here, on the
// calling thread, before any of them starts.
void prepareSnapshot(std::vector<Player>& snapshot) {
    for (Player& p : snapshot) p.prepareMemo();
}

}  // namespace

Game::Game() = default;

bool Game::init(int count, int wins_, int seconds) {
    if (count != 2 && count != 4) return false;
    playerCount = count;
    roundsToWin = wins_;
    roundTime = seconds;
    for (int i = 0; i < 4; ++i) {
        Player& p = players[i];
        // Nothing derived from an earlier match may survive into this one.
        p.cache.reset();
        p.cache.enabled = i < count;
        p.input = 0;
        if (i < count) {
            p.id = i;
        } else {
            // Outside the match, but saved in every snapshot: give them the
            // values a fresh match has, so a reused Game saves the same bytes.
            p.state = Player::State{};
        }
    }
    if (count == 2) {
        players[0].team = 0;
        players[1].team = 1;
    } else {
        players[0].team = 0;
        players[1].team = 0;
        players[2].team = 1;
        players[3].team = 1;
    }
    clearRoundFields();
    resetRound();
    return true;
}

void Game::clearRoundFields() {
    finished = false;
    gameOver = false;
    endAnnounced = false;
    fightAnnounced = false;
    for (int& v : rematch) v = 0;
    roundEnd = 0;
    slowMotion = 0;
    round = 0;
    wins[0] = wins[1] = 0;
    timer = 0;
    musicStarted = false;
    finalMusicStarted = false;
}

void Game::resetRound() {
    round += 1;
    roundEnd = 0;
    slowMotion = 0;
    endAnnounced = false;
    fightAnnounced = false;
    timer = (roundTime + 3) * 60;

    for (int i = 0; i < playerCount && i < 4; ++i) players[i].state = Player::State{};
    if (playerCount == 2) {
        players[0].state.position = {-75, 0};
        players[0].state.facing = 1;
        players[1].state.position = {75, 0};
        players[1].state.facing = -1;
    } else if (playerCount == 4) {
        players[0].state.position = {-75, 0};
        players[0].state.facing = 1;
        players[1].state.position = {-25, 0};
        players[1].state.facing = 1;
        players[2].state.position = {75, 0};
        players[2].state.facing = -1;
        players[3].state.position = {25, 0};
        players[3].state.facing = -1;
    }

    // With no window open the size is 0 x 0; take the default window's ratio
    // so the camera never becomes NaN.
    float W = static_cast<float>(g::video.width());
    float H = static_cast<float>(g::video.height());
    if (!(W > 0) || !(H > 0)) {
        W = 1280;
        H = 720;
    }
    Rectangle& cam = g::video.camera;
    cam.w = 256;
    cam.h = 256 * H / W;
    cam.x = -0.5f * cam.w;
    cam.y = cam.h;

    int matchPoint = roundsToWin - 1;
    if (wins[0] == matchPoint || wins[1] == matchPoint) {
        if (!finalMusicStarted) {
            const char* track = (std::rand() & 1) ? "Ready Aim Fire" : "Exhilarate";
            g::audio.playMusic(g::save.getMusic(track));
        }
        finalMusicStarted = true;
    } else {
        if (!musicStarted) {
            const char* track = (std::rand() & 1) ? "Rocket Power" : "Metalmania";
            g::audio.playMusic(g::save.getMusic(track));
        }
        musicStarted = true;
    }

    std::string call = (wins[0] == matchPoint && wins[1] == matchPoint) ? std::string("round_final")
                                                                         : "round_" + std::to_string(round);
    g::audio.playSound(g::save.getSound(call), false);
}

void Game::readInput() {
    if (timer > roundTime * 60) return;
    std::vector<Player> snapshot(players, players + playerCount);
    prepareSnapshot(snapshot);
    forEachPlayer(playerCount, threaded, [&](int i) { readPlayerInput(players[i], snapshot); });
}

void Game::advanceFrame() {
    if (finished) return;
    timer -= 1;

    if (gameOver) {
        for (int i = 0; i < playerCount; ++i) {
            Player::Input in = players[i].input;
            if (in & (1u << 7)) {
                rematch[i] = -1;
            } else if (in & (1u << 5)) {
                rematch[i] = 1;
            }
        }
        for (int i = 0; i < playerCount; ++i) players[i].input = 0;
        int sum = 0;
        bool refused = false;
        for (int i = 0; i < playerCount; ++i) {
            sum += rematch[i];
            if (rematch[i] == -1) refused = true;
        }
        if (refused) finished = true;
        if (sum == playerCount) {
            clearRoundFields();
            resetRound();
        }
        return;
    }

    bool skip = false;
    if (slowMotion > 0) {
        slowMotion -= 1;
        skip = (slowMotion % 2) == 1;
    }

    if (!skip) {
        std::vector<Player> snapshot;
        snapshot.reserve(playerCount);
        bool intro = timer > roundTime * 60;
        for (int i = 0; i < playerCount; ++i) {
            snapshot.push_back(players[i]);
            // No input reaches the players before "Fight!".
            if (intro) players[i].input = 0;
        }
        prepareSnapshot(snapshot);
        forEachPlayer(playerCount, threaded, [&](int i) { advancePlayerFrame(players[i], snapshot); });

        for (int i = 0; i < playerCount; ++i) {
            Player::State& s = players[i].state;
            if (s.health <= 0 && snapshot[i].state.health > 0) {
                slowMotion = 120;
                if (std::fabs(s.velocity.x) < 2) s.velocity.x = -2.0f * static_cast<float>(s.facing);
                s.velocity.y += 3;
            }
        }
    }

    setCamera(players, playerCount);

    if (timer > 0 && roundEnd == 0) {
        int alive[2] = {0, 0};
        for (int i = 0; i < playerCount; ++i) {
            if (players[i].state.health > 0) alive[players[i].team == 0 ? 0 : 1] += 1;
        }
        if (alive[0] == 0 && alive[1] == 0) {
            wins[0] += 1;
            wins[1] += 1;
            roundEnd = 2;
            timer = 0;
        } else if (alive[0] == 0) {
            wins[1] += 1;
            roundEnd = 1;
            timer = 0;
        } else if (alive[1] == 0) {
            wins[0] += 1;
            roundEnd = 1;
            timer = 0;
        }
    }
    if (timer <= 0) {
        if (roundEnd == 0) {
            long long health[2] = {0, 0};
            for (int i = 0; i < playerCount; ++i) health[players[i].team == 0 ? 0 : 1] += players[i].state.health;
            if (health[0] > health[1]) {
                wins[0] += 1;
            } else if (health[1] > health[0]) {
                wins[1] += 1;
            }
            roundEnd = 3;
        }
        if (timer < -240) {
            if (wins[1] == roundsToWin || wins[0] == roundsToWin) {
                gameOver = true;
            } else {
                resetRound();
            }
        }
    }
}

Game::SaveState Game::saveState() const {
    SaveState s;
    s.finished = finished ? 1 : 0;
    s.gameOver = gameOver ? 1 : 0;
    s.endAnnounced = endAnnounced ? 1 : 0;
    s.fightAnnounced = fightAnnounced ? 1 : 0;
    for (int i = 0; i < 4; ++i) s.rematch[i] = rematch[i];
    s.roundEnd = roundEnd;
    s.slowMotion = slowMotion;
    s.round = round;
    s.wins[0] = wins[0];
    s.wins[1] = wins[1];
    s.timer = timer;
    s.musicStarted = musicStarted ? 1 : 0;
    s.finalMusicStarted = finalMusicStarted ? 1 : 0;
    s.padding[0] = s.padding[1] = 0;
    for (int i = 0; i < 4; ++i) s.players[i] = players[i].state;
    return s;
}

void Game::loadState(SaveState s) {
    finished = s.finished != 0;
    gameOver = s.gameOver != 0;
    endAnnounced = s.endAnnounced != 0;
    fightAnnounced = s.fightAnnounced != 0;
    for (int i = 0; i < 4; ++i) rematch[i] = s.rematch[i];
    roundEnd = s.roundEnd;
    slowMotion = s.slowMotion;
    round = s.round;
    wins[0] = s.wins[0];
    wins[1] = s.wins[1];
    timer = s.timer;
    musicStarted = s.musicStarted != 0;
    finalMusicStarted = s.finalMusicStarted != 0;
    for (int i = 0; i < playerCount && i < 4; ++i) players[i].state = s.players[i];
}

void Game::resetGame() {
    clearRoundFields();
    resetRound();
}

void Game::nextRound() {
    if (wins[1] == roundsToWin || wins[0] == roundsToWin) {
        gameOver = true;
    } else {
        resetRound();
    }
}
