// The layered character drawing with the default data set on a 1280x720
// window: one dressed character by the full-target passes and by the confined
// ones, a drawn 4-player match frame, and 30 character previews of 120x120.
// Every figure waits for the GL to finish (glFinish), so it is the drawing's
// whole cost, not just the time to queue it; each is also printed in ms, as a
// share of a 16.67 ms frame, and as the CPU time of all the process's threads
// (the software renderer's included).
//
//   taskset -c 0,1 build/bench/draw_bench    (under an X display; scripts/bench.sh starts one)
//
// Argument 0 of every benchmark picks the passes: 0 full-target, 1 confined.
// A new benchmark takes the scene with `Scene::get()` and draws on the window.
// The character select screen's frames are measured here too.
#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"
#include "engine/input_interpreter.h"
#include "match/game_state.h"
#include "screens/character_select.h"
#include "screens/menu.h"
#include "screens/preview_cache.h"
#include "support/data_set.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/OpenGL.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr unsigned Width = 1280, Height = 720;

// The window, the default data set and the four default characters, set up
// once for every benchmark.
struct Scene {
    Player::Config characters[4];

    static Scene& get() {
        static Scene scene;
        return scene;
    }

    // A dressed default character standing at x, facing the given way.
    Player character(int slot, float x, int facing) const {
        Player p;
        p.config = characters[slot % 4];
        p.state.position = Vector2(x, 0);
        p.state.facing = facing;
        p.state.headAngle = facing == 1 ? 0.0f : 3.1415927f;
        return p;
    }

    // The camera a match starts its rounds with.
    static void matchCamera() {
        Game game;
        game.init(2, 3, 99);
    }

private:
    Scene() {
        std::string why;
        // The store was built before the data was linked in; the slots are
        // read as the game's start-up reads them (the select screen shows all 30).
        if (!DataSet::installAndLoad(&why)) {
            std::fprintf(stderr, "draw_bench: %s\n", why.c_str());
            std::exit(1);
        }
        AudioManager::disable();  // round calls and announcers: nothing to hear here
        for (int slot = 0; slot < 4; ++slot) characters[slot] = g::save.getPlayerConfig(slot);
        g::video.create(sf::VideoMode(Width, Height), "Varnhollow");
        g::video.setPosition({0, 0});
        if (!g::video.isOpen()) {
            std::fprintf(stderr, "draw_bench: no window\n");
            std::exit(1);
        }
    }
};

// Sets the passes for one benchmark and puts the default back after it.
struct Passes {
    explicit Passes(const benchmark::State& state) {
        Skeleton::fullTargetPasses = state.range(0) == 0;
    }
    ~Passes() { Skeleton::fullTargetPasses = false; }
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of every thread of the process, the software renderer's included:
// less disturbed than the wall clock by other work on the same cores.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times the loop body, every iteration ended by glFinish.
template <class Draw>
void measure(benchmark::State& state, Draw draw) {
    g::video.setActive(true);
    const double start = now(), startCpu = processSeconds();
    for (auto _ : state) {
        draw();
        g::video.setActive(true);
        glFinish();
    }
    const double iterations = static_cast<double>(state.iterations());
    const double perIteration = (now() - start) / iterations;
    state.counters["ms"] = perIteration * 1000;
    state.counters["frame_%"] = 100 * perIteration / FrameSeconds;
    state.counters["process_cpu_ms"] = (processSeconds() - startCpu) / iterations * 1000;
    g::video.display();
}

void OneCharacter(benchmark::State& state) {
    Scene& scene = Scene::get();
    Passes passes(state);
    Scene::matchCamera();
    Player p = scene.character(0, -50, 1);
    g::video.sf::RenderWindow::clear(sf::Color::Black);
    measure(state, [&] { p.draw(); });
}
BENCHMARK(OneCharacter)->ArgName("confined")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 4-player match of the default characters, played by the computer for a
// while so that the poses and the camera are those of a fight.
void MatchFrame(benchmark::State& state) {
    Scene& scene = Scene::get();
    Passes passes(state);
    struct Fight {
        Game game;
        Rectangle camera;  // as the last step left it
    };
    static const Fight fight = [&] {
        Fight f;
        f.game.init(4, 3, 99);
        for (int i = 0; i < 4; ++i) {
            f.game.players[i].config = scene.characters[i];
            f.game.players[i].controller = -1;
            f.game.players[i].aiLevel = 5;
        }
        for (int step = 0; step < 360; ++step) {
            f.game.readInput();
            f.game.advanceFrame();
        }
        f.camera = g::video.camera;
        return f;
    }();
    Game game = fight.game;
    measure(state, [&] {
        g::video.camera = fight.camera;
        g::video.sf::RenderWindow::clear(sf::Color::Black);
        game.draw();
    });
}
BENCHMARK(MatchFrame)->ArgName("confined")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One character preview as the menu draws it: the camera frames the
// character's box with a margin of 16 units, fitted to the cell's aspect;
// sky, ground and the character go into a texture of the cell's size, which
// is then copied onto the window.
void drawPreview(sf::RenderTexture& texture, bool create, Player p, Rectangle cell) {
    if (!Menu::previewCamera(p.getRealBoundingBox(), cell.w, cell.h, Width, Height, &g::video.camera)) return;
    const unsigned w = static_cast<unsigned>(cell.w), h = static_cast<unsigned>(cell.h);
    if (create && !texture.create(w, h)) return;
    texture.clear(sf::Color::Black);
    sf::RectangleShape sky({cell.w, cell.h});
    sky.setFillColor(sf::Color(158, 215, 240));
    texture.draw(sky);
    const Rectangle ground = g::video.getScreen(Rectangle{-1000, 0, 2000, 1000});
    sf::RectangleShape earth({ground.w, ground.h});
    earth.setPosition(ground.x, ground.y);
    earth.setFillColor(sf::Color(2, 80, 158));
    texture.draw(earth);
    p.draw(&texture);
    texture.display();
    sf::RectangleShape blit({cell.w, cell.h});
    blit.setPosition(cell.x, cell.y);
    blit.setTexture(&texture.getTexture());
    g::video.draw(blit);
}

// 30 previews of 120x120 in rows of ten, the four characters in turn. Argument 1:
// 1 re-creates the preview's texture for every preview, 0 keeps it.
void Previews30(benchmark::State& state) {
    Scene& scene = Scene::get();
    Passes passes(state);
    const bool create = state.range(1) != 0;
    sf::RenderTexture texture;
    texture.create(120, 120);
    std::vector<Player> shown;
    for (int k = 0; k < 30; ++k) shown.push_back(scene.character(k, 0, 1));
    measure(state, [&] {
        g::video.sf::RenderWindow::clear(sf::Color::Black);
        for (int k = 0; k < 30; ++k)
            drawPreview(texture, create, shown[static_cast<size_t>(k)],
                        Rectangle{static_cast<float>(k % 10) * 124, static_cast<float>(k / 10) * 124, 120, 120});
    });
}
BENCHMARK(Previews30)
    ->ArgNames({"confined", "create"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The character select screen, one frame each as a person sees it: every
// column on its slot grid (30 head close-ups each), or on its move table (a
// live preview playing the highlighted move). Argument 0: 1 shows unchanged
// previews from the pictures kept of them, 0 draws every one afresh.
void selectFrame(benchmark::State& state, int columns, int page) {
    Scene::get();
    PreviewCache::setEnabled(state.range(0) != 0);
    CharacterSelect::Screen screen(columns);
    for (Creator& column : screen.columns) {
        column.page = page;
        column.player.config = g::save.getPlayerConfig(column.player.controller);
    }
    g::input.mousePosition = Vector2(-100, -100);  // the pointer away from the tables
    for (int warm = 0; warm < 3; ++warm) screen.frame();
    measure(state, [&] {
        g::video.sf::RenderWindow::clear(sf::Color::Black);
        screen.frame();
    });
    PreviewCache::setEnabled(true);
}

void SelectSlotGrid4(benchmark::State& state) { selectFrame(state, 4, 0); }
BENCHMARK(SelectSlotGrid4)->ArgName("kept")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void SelectMoveTable2(benchmark::State& state) { selectFrame(state, 2, 2); }
BENCHMARK(SelectMoveTable2)->ArgName("kept")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
