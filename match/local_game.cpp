// The local match loop: player 0 (and 2, 3) on their controller mappings,
// player 1 always the level-5 computer player.
#include "match/local_game.h"

#include "engine/input_interpreter.h"
#include "engine/video.h"
#include "match/game_state.h"

namespace LocalGame {

bool start(Game& game, const std::vector<Player::Config>& configs) {
    const int count = static_cast<int>(configs.size());
    if (count != 2 && count != 4) return false;
    // Init runs before the configs are assigned, so its memo reset leaves no moves from an earlier
    // config; the later lookups use the new moves.
    game.init(count, 3, 99);
    for (int i = 0; i < count; ++i) {
        game.players[i].controller = i;
        game.players[i].config = configs[i];
    }
    // Controller -1 with a nonzero aiLevel makes isComputer() true for player 1.
    game.players[1].aiLevel = 5;
    game.players[1].controller = -1;
    return true;
}

bool frame(Game& game) {
    g::input.pollEvents();
    // Inputs are read before the step so that advanceFrame consumes this frame's input words.
    game.readInput();
    game.advanceFrame();
    g::video.clear();
    game.draw();
    g::video.display();
    return game.done();
}

bool run(std::vector<Player::Config> configs) {
    Game game;
    if (!start(game, configs)) return false;
    // Ends with true once done() reports a refused rematch, or with false when the window closes
    // first.
    while (g::video.isOpen())
        if (frame(game)) return true;
    return false;
}

}  // namespace LocalGame
