// The store's start-up loading and its asset caches, on real files in the
// test's own working directory.
#include "engine/audio.h"
#include "engine/save.h"
#include "support/file_access.h"
#include "support/store_fixtures.h"
#include "support/store_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using StoreFixtures::writeFile;
using StoreFixtures::writePng;
using StoreFixtures::writeWav;

namespace {

// Fragment shader source that sf::Shader can compile; the tests write it under several names and
// extensions, and one test grows the file to 1 GiB.
const char* const outlineShader =
    "uniform sampler2D texture;\n"
    "void main() { gl_FragColor = texture2D(texture, gl_TexCoord[0].xy) * gl_Color; }\n";

// No test ever asks the real IP-echo service.
void pointIpEchoAt(const std::string& url) { writeFile("save/ipEchoServer", url + "\n"); }

// Collects the keys of a texture map, which std::map keeps in key order, so a failed emptiness
// check prints every texture path that did load.
std::vector<std::string> keys(const std::map<std::string, sf::Texture*>& map) {
    std::vector<std::string> out;
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
}

}  // namespace

// Each asset folder gets good entries beside ones that must be skipped: an empty folder, a loose
// file, broken or trailing JSON, a folder named like a file, and files that are not the format
// their extension claims.
TEST(StoreStartup, LoadsEveryFolderInNameOrderAndSkipsBadFiles) {
    writePng("data/clothing/skin/head.png", 4, 4);
    writePng("data/clothing/Hat/head.png", 4, 4);
    writePng("data/clothing/belt/pelvis.png", 4, 4);
    // Neither the empty clothing folder nor the loose file appears in the clothing list below;
    // only folders holding part images count.
    fs::create_directories("data/clothing/empty");
    writeFile("data/clothing/loose.png", "not a folder");
    writeFile("data/moves/Fireball.json", R"({"category":"Special"})");
    writeFile("data/moves/Jab.json", "{}");
    // A JSON text cut off mid-value and one with a second value after the first are both rejected,
    // so only Fireball and Jab remain as moves.
    writeFile("data/moves/broken.json", "{\"category\":");
    writeFile("data/moves/trailing.json", "{} {}");
    fs::create_directories("data/moves/folder.json");
    writeWav("data/sounds/cycle.wav", 64);
    // The bytes start like a WAV header but do not decode, so "noise" is absent from the sound
    // list.
    writeFile("data/sounds/noise.wav", "RIFF but not really");
    writeWav("data/musics/theme.wav", 128);
    // Created out of name order, so no file system lists them sorted by chance.
    for (const char* stage : {"c", "a", "e", "b", "d"})
        writePng(std::string("data/stages/") + stage + ".png", static_cast<unsigned>(stage[0] - 'a' + 1), 1);
    // The seventh entry fails to load as an image, so five stages remain, not six.
    writeFile("data/stages/f.png", "not an image");
    writeFile("data/shaders/outline.fs", outlineShader);
    // Only outline.fs ends up in the shader cache; the .glsl file is neither loaded from the
    // folder nor found by its full path.
    writeFile("data/shaders/extra.glsl", outlineShader);
    fs::create_directories("data/fonts");
    // The font copy depends on the host having this system font, so the positive font check at the
    // end runs only when the copy happened.
    if (fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "data/fonts/fight.ttf");
    writeFile("data/fonts/broken.ttf", "no font here");
    // A local HTTP server whose body carries a trailing newline; the expected address below has
    // none, so the store trims the reply.
    StoreHttpServer echo("200 OK", "203.0.113.9\n");
    pointIpEchoAt(echo.url());

    // The constructor alone performs the whole start-up load; nothing else is called before the
    // checks.
    auto store = std::make_unique<SaveManager>();

    // Names sort byte-wise, and uppercase letters come before lowercase, so "Hat" precedes "belt"
    // and "skin".
    EXPECT_EQ(store->getClothingList(), (std::vector<std::string>{"Hat", "belt", "skin"}));
    EXPECT_EQ(store->getAnimationsList(), (std::vector<std::string>{"Fireball", "Jab"}));
    ASSERT_NE(store->animations["Fireball"], nullptr);
    EXPECT_EQ(store->animations["Fireball"]->category, 19);  // Special
    EXPECT_EQ(store->animations["Fireball"]->name, "Fireball");
    EXPECT_EQ(store->animations["Jab"]->category, MoveCategory::Normal);
    // Fireball is 19, and Jab appears for {17, 19} but not for {19}, so Normal must be 17. An
    // empty filter matches nothing.
    EXPECT_EQ(store->getAnimationsByFilter({17, 19}), (std::vector<std::string>{"Fireball", "Jab"}));
    EXPECT_EQ(store->getAnimationsByFilter({19}), (std::vector<std::string>{"Fireball"}));
    EXPECT_TRUE(store->getAnimationsByFilter({}).empty());

    // Sound counts as enabled while the store loads, so the caches fill.
    EXPECT_EQ(store->getSoundList(), (std::vector<std::string>{"cycle"}));
    // The buffer holds exactly the 64 samples writeWav wrote, so the cached object is the file
    // loaded from data/sounds.
    ASSERT_NE(store->getSound("cycle"), nullptr);
    EXPECT_EQ(store->getSound("cycle")->getSampleCount(), 64u);
    EXPECT_EQ(store->getMusicList(), (std::vector<std::string>{"theme"}));

    // Stages follow the sorted listing (a.png is stage 0), whatever the disk
    // says; the image that does not load is no stage.
    ASSERT_EQ(store->stages.size(), 5u);
    // Each stage's width is its letter's offset plus one ('c' - 'a' + 1 = 3). Width i + 1 at index
    // i therefore proves the stages are sorted a to e.
    for (unsigned i = 0; i < 5; i++) EXPECT_EQ(store->getStage(static_cast<int>(i))->getSize().x, i + 1);
    // Out-of-range indices clamp: -5 yields the first stage and 99 the last, never null while
    // stages exist.
    EXPECT_EQ(store->getStage(-5), store->getStage(0));
    EXPECT_EQ(store->getStage(99), store->getStage(4));
    // The random pick must be one of the loaded stage pointers.
    const sf::Texture* random = store->getRandomStage();
    EXPECT_NE(std::find(store->stages.begin(), store->stages.end(), random), store->stages.end());

    ASSERT_EQ(store->shaders.size(), 1u);
    EXPECT_NE(store->getShader("outline.fs"), nullptr);
    EXPECT_EQ(store->getShader("data/shaders/extra.glsl"), nullptr);

    // The unreadable font leaves no key behind; a failed load does not cache a null entry under
    // its stem.
    EXPECT_EQ(store->fonts.count("broken"), 0u);
    if (fs::exists("data/fonts/fight.ttf")) {
        EXPECT_NE(store->getFont("fight"), nullptr);
    }

    // getNetworkAddress joins the echoed address and the port with a colon; the port is drawn from
    // 50000 to 50999 inclusive.
    EXPECT_EQ(store->networkAddress, "203.0.113.9");
    EXPECT_EQ(store->getNetworkAddress(), "203.0.113.9:" + std::to_string(store->getPort()));
    EXPECT_GE(store->getPort(), 50000);
    EXPECT_LE(store->getPort(), 50999);
}

// The lines of standard error, sorted.
std::multiset<std::string> linesOf(const std::string& text) {
    // Splits text at each '\n' and drops the newline; a last fragment without one still counts,
    // and empty text gives an empty set. A multiset keeps duplicates, so a line printed twice
    // makes the equality checks fail.
    std::multiset<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.insert(text.substr(start, end - start));
    if (start < text.size()) lines.insert(text.substr(start));
    return lines;
}

// A data file or folder that is missing or cannot be read is named in one
// line, once however often it is asked for (a move is asked for every frame);
// what it stood for is missing, as it was.
TEST(StoreStartup, MissingAndUnreadableDataFilesAreNamedOnce) {
    // The echo request goes to a loopback port with no listener, so it fails at once instead of
    // waiting.
    ClosedLoopbackPort closed;
    pointIpEchoAt(closed.url());
    writeFile("data/moves/Jab.json", "{}");
    writeFile("data/moves/Stand.json", "{}");
    fs::permissions("data/moves/Stand.json", fs::perms::none);
    writeFile("data/moves/Huge.json", "{}");
    // A sparse 1 GiB file. The move is reported only as "could not be loaded", while the 1 GiB
    // shader is refused for exceeding 262144 bytes (256 KiB).
    fs::resize_file("data/moves/Huge.json", 1ull << 30);
    // Every clothing part except head.png is written, so the shirt still loads (checked below)
    // while its one missing part is named.
    for (const char* part : ClothingSlot::File)
        if (std::string(part) != "head.png") writePng(fs::path("data/clothing/shirt") / part, 2, 2);
    fs::create_directories("data/clothing/locked");
    fs::permissions("data/clothing/locked", fs::perms::none);
    writeWav("data/sounds/cycle.wav", 16);
    fs::permissions("data/sounds/cycle.wav", fs::perms::none);
    writeFile("data/shaders/outline.fs", outlineShader);
    fs::resize_file("data/shaders/outline.fs", 1ull << 30);
    fs::create_directories("data/stages");
    fs::create_directories("data/musics");

    WithoutFileOverride asAPlayer;
    // Only output written during construction is captured; data/fonts does not exist, so it is
    // named as unlistable. The empty stages and musics folders produce no start-up line.
    testing::internal::CaptureStderr();
    auto store = std::make_unique<SaveManager>();
    EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
              (std::multiset<std::string>{
                  "Varnhollow: data/clothing/locked could not be read (Permission denied)",
                  "Varnhollow: data/clothing/shirt/head.png is missing",
                  "Varnhollow: data/fonts could not be listed (No such file or directory)",
                  "Varnhollow: data/moves/Huge.json could not be loaded",
                  "Varnhollow: data/moves/Stand.json could not be read (Permission denied)",
                  "Varnhollow: data/shaders/outline.fs could not be read (longer than 262144 bytes)",
                  "Varnhollow: data/sounds/cycle.wav could not be read (Permission denied)",
              }));
    EXPECT_EQ(store->getAnimationsList(), (std::vector<std::string>{"Jab"}));
    EXPECT_NE(store->getClothing("shirt"), nullptr);

    // Three frames of the same lookups must add each new name only once. Stand and the sound file
    // were already named at start-up, so they do not appear again. The stage message and the
    // shader's "is missing" line come only from these lookups.
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(store->getAnimation("Stand"), nullptr);
        EXPECT_EQ(store->getAnimation("Kick"), nullptr);
        EXPECT_EQ(store->getFont("Anton-Regular"), nullptr);
        EXPECT_EQ(store->getSound("hit_light"), nullptr);
        EXPECT_EQ(store->getShader("outline.fs"), nullptr);
        EXPECT_EQ(store->getClothing("hat"), nullptr);
        // A name from another player's character, as it is.
        EXPECT_EQ(store->getClothing("\x1b[2Jcoat"), nullptr);
        EXPECT_EQ(store->getStage(0), nullptr);
    }
    EXPECT_EQ(linesOf(testing::internal::GetCapturedStderr()),
              (std::multiset<std::string>{
                  "Varnhollow: data/clothing/\\x1b[2Jcoat is missing",
                  "Varnhollow: data/clothing/hat is missing",
                  "Varnhollow: data/moves/Kick.json is missing",
                  "Varnhollow: data/stages holds none that loads",
                  "Varnhollow: the font \"Anton-Regular\" (data/fonts) is missing",
                  "Varnhollow: the shader \"outline.fs\" (data/shaders) is missing",
                  "Varnhollow: the sound \"hit_light\" (data/sounds) is missing",
              }));

    // However many names a character (or another player) asks for, the lines
    // stop at a bound.
    testing::internal::CaptureStderr();
    // Three hundred distinct missing names must give fewer than 100 lines, with the notice that
    // naming has stopped printed exactly once.
    for (int i = 0; i < 300; ++i) store->getAnimation("Missing" + std::to_string(i));
    const auto flood = linesOf(testing::internal::GetCapturedStderr());
    EXPECT_LT(flood.size(), 100u);
    EXPECT_EQ(flood.count("Varnhollow: more assets are missing; no more are named"), 1u);
}

// Whatever stands in place of data or its subfolders, construction must not throw, and every list
// and cache must come out empty.
TEST(StoreStartup, MissingOrUnlistableFoldersAreEmpty) {
    ClosedLoopbackPort closed;
    pointIpEchoAt(closed.url());
    // Captureless lambdas convert to the plain function pointer make, so the table can be a const
    // array.
    struct Layout {
        const char* name;
        void (*make)();
    };
    const Layout layouts[] = {
        {"no data folder", [] {}},
        {"data is a file", [] { writeFile("data", "x"); }},
        {"asset folders are files", [] {
             for (const char* f : {"clothing", "moves", "sounds", "musics", "fonts", "stages", "shaders"})
                 writeFile(fs::path("data") / f, "x");
         }},
        {"empty asset folders", [] {
             for (const char* f : {"clothing", "moves", "sounds", "musics", "fonts", "stages", "shaders"})
                 fs::create_directories(fs::path("data") / f);
         }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // Each layout starts from nothing, so files from the previous layout cannot leak into this
        // one.
        fs::remove_all("data");
        layout.make();
        std::unique_ptr<SaveManager> store;
        ASSERT_NO_THROW(store = std::make_unique<SaveManager>());
        EXPECT_TRUE(store->getClothingList().empty());
        EXPECT_TRUE(store->getAnimationsList().empty());
        EXPECT_TRUE(store->getSoundList().empty());
        EXPECT_TRUE(store->textures.empty()) << ::testing::PrintToString(keys(store->textures));
        EXPECT_EQ(store->getStage(0), nullptr);
        EXPECT_EQ(store->getRandomStage(), nullptr);
        // With no server list, slot 0 yields an empty string.
        EXPECT_EQ(store->getServer(0), "");
        // No network: the request fails at once and the address stays empty.
        EXPECT_EQ(store->networkAddress, "");
        // Even with an empty address, the colon and the port are still appended.
        EXPECT_EQ(store->getNetworkAddress(), ":" + std::to_string(store->getPort()));
    }
}

TEST(StoreStartup, SettingsAndSlotsLoadFromSave) {
    ClosedLoopbackPort closed;
    pointIpEchoAt(closed.url());
    // One line ends in CRLF and one in LF; both URLs come back without '\r', and the final newline
    // leaves a trailing empty entry.
    writeFile("save/serverList", "http://lobby.example/a\r\nhttp://lobby.example/b\n");
    writeFile("save/video.json", R"({"width":640,"height":360,"displayMode":0,"vsync":false})");
    writeFile("save/player2.json", R"({"moves":["Crouchy"],"clothes":[{"name":"coat"}]})");
    // A truncated player file leaves slot 5 at Player::Config's defaults rather than partly
    // filled.
    writeFile("save/player5.json", R"({"moves":["Lost")");
    // Only index 17 of motions is set; slot 29 loading shows CharacterSlots is more than 29.
    writeFile("save/player29.json", R"({"motions":["","","","","","","","","","","","","","","","","","236A"]})");

    auto store = std::make_unique<SaveManager>();
    EXPECT_EQ(store->serverList, (std::vector<std::string>{"http://lobby.example/a", "http://lobby.example/b", ""}));
    EXPECT_EQ(store->width, 640);
    EXPECT_EQ(store->height, 360);
    EXPECT_EQ(store->displayMode, 0);
    EXPECT_FALSE(store->vsync);
    EXPECT_EQ(store->getPlayerConfig(2).moves[0], "Crouchy");
    ASSERT_EQ(store->getPlayerConfig(2).clothes.size(), 1u);
    EXPECT_EQ(store->getPlayerConfig(2).clothes[0].name, "coat");
    StoreFixtures::expectSameConfig(Player::Config(), store->getPlayerConfig(5));
    EXPECT_EQ(store->getPlayerConfig(29).motions[17], "236A");
    // Loading wrote nothing back.
    EXPECT_EQ(StoreFixtures::readFile("save/video.json"), R"({"width":640,"height":360,"displayMode":0,"vsync":false})");
}

namespace {

// What a player's disk may hold where the game expects a file.
enum class NotAFile { Folder, Pipe, LinkToEndlessDevice };

// Creates the parent folders first, then the chosen non-file at path; mkfifo makes a pipe readable
// and writable only by its owner.
void put(NotAFile kind, const fs::path& path) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case NotAFile::Folder:
        fs::create_directories(path);
        break;
    case NotAFile::Pipe:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case NotAFile::LinkToEndlessDevice:
        fs::create_symlink("/dev/zero", path);
        break;
    }
}

// symlink_status does not follow a link, so the link kind checks the link itself and not
// /dev/zero. The trailing return only covers values outside the enum.
bool isStillThere(NotAFile kind, const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    switch (kind) {
    case NotAFile::Folder:
        return fs::is_directory(status);
    case NotAFile::Pipe:
        return fs::is_fifo(status);
    case NotAFile::LinkToEndlessDevice:
        return fs::is_symlink(status);
    }
    return false;
}

// Runs `work` on a thread of its own and waits up to 20 s for it. Should a
// pipe hold it, every pipe is then opened for writing and closed again until
// the work is done: the blocked reader sees the end of the file and the
// thread can be joined.
bool finishesInTime(const std::function<void()>& work, const std::vector<fs::path>& pipes) {
    // std::async with launch::async runs the work on its own thread. If it is still running after
    // 20 s, the loop below keeps opening each pipe until the work returns, and the call reports
    // false.
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (const fs::path& pipe : pipes) {
            // A non-blocking open for writing fails while no reader has the pipe open. Once the
            // blocked reader is there, opening and closing at once hands it end-of-file.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    return false;
}

}  // namespace

// A folder, a named pipe or a link to an endless device at every file the
// game reads from save/ and data/: start-up neither stops nor hangs, every
// setting keeps its default, and the mapping lookups (from the match's
// threads too) do not hang either.
TEST(StoreStartup, OnlyRegularFilesAreRead) {
    ClosedLoopbackPort closed;
    pointIpEchoAt(closed.url());
    // A store built with none of these files supplies the default sizes and button mappings the
    // later stores are compared against.
    auto reference = std::make_unique<SaveManager>();
    std::vector<Button::Config> presets(4);
    for (int slot = 0; slot < 4; slot++) presets[slot] = reference->getButtonConfig(slot);
    std::vector<fs::path> files = {"save/video.json", "save/serverList"};
    for (int slot = 0; slot < 4; slot++) files.push_back("save/input" + std::to_string(slot) + ".json");
    // Every character slot's file is replaced too, not just the first four used for inputs.
    for (int slot = 0; slot < SaveManager::CharacterSlots; slot++)
        files.push_back("save/player" + std::to_string(slot) + ".json");
    for (const char* f : {"clothing/skin/head.png", "clothing/hat", "moves/Jab.json", "sounds/cycle.wav",
                          "musics/theme.wav", "fonts/fight.ttf", "stages/a.png", "shaders/outline.fs"})
        files.push_back(fs::path("data") / f);

    const std::pair<NotAFile, const char*> kinds[] = {
        {NotAFile::Folder, "folders"}, {NotAFile::Pipe, "pipes"}, {NotAFile::LinkToEndlessDevice, "links to /dev/zero"}};
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(name);
        fs::remove_all("data");
        for (const fs::path& file : files) {
            fs::remove_all(file);
            put(kind, file);
        }
        // Only pipes can block a reader, so the unblocking list stays empty for folders and links.
        const std::vector<fs::path> pipes = kind == NotAFile::Pipe ? files : std::vector<fs::path>{};

        std::unique_ptr<SaveManager> store;
        // Construction runs under the time limit; if it hangs, the ASSERT stops before the null
        // store is used.
        ASSERT_TRUE(finishesInTime([&] { store = std::make_unique<SaveManager>(); }, pipes)) << "start-up hung";
        EXPECT_TRUE(store->getClothingList().empty());
        EXPECT_TRUE(store->getAnimationsList().empty());
        EXPECT_TRUE(store->getSoundList().empty());
        EXPECT_TRUE(store->getMusicList().empty());
        EXPECT_TRUE(store->fonts.empty());
        EXPECT_TRUE(store->textures.empty()) << ::testing::PrintToString(keys(store->textures));
        EXPECT_TRUE(store->shaders.empty());
        EXPECT_TRUE(store->serverList.empty());
        EXPECT_EQ(store->width, reference->width);
        EXPECT_EQ(store->height, reference->height);
        // Display mode 2 and vsync on are the defaults start-up must keep when video.json is not a
        // regular file.
        EXPECT_EQ(store->displayMode, 2);
        EXPECT_TRUE(store->vsync);
        for (int slot = 0; slot < SaveManager::CharacterSlots; slot++)
            StoreFixtures::expectSameConfig(Player::Config(), store->getPlayerConfig(slot));

        std::vector<Button::Config> mappings(4);
        // The button lookups may read the input files again, so they also run on a separate thread
        // under the time limit.
        ASSERT_TRUE(finishesInTime(
            [&] {
                for (int slot = 0; slot < 4; slot++) mappings[slot] = store->getButtonConfig(slot);
            },
            pipes))
            << "a mapping lookup hung";
        for (int slot = 0; slot < 4; slot++) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(mappings[slot].index, presets[slot].index);
            for (int b = 0; b < Button::Total; b++) EXPECT_EQ(mappings[slot].button[b], presets[slot].button[b]);
        }

        // The echo-service setting: the default service is kept (and not
        // asked here: no test reaches the internet).
        fs::remove("save/ipEchoServer");
        // With the file removed, loading gives the default echo URL to compare against; that URL
        // is only read, never requested.
        store->loadIpEchoUrl();
        const std::string defaultUrl = store->ipEchoUrl;
        put(kind, "save/ipEchoServer");
        const std::vector<fs::path> echoPipe =
            kind == NotAFile::Pipe ? std::vector<fs::path>{"save/ipEchoServer"} : std::vector<fs::path>{};
        ASSERT_TRUE(finishesInTime([&] { store->loadIpEchoUrl(); }, echoPipe));
        EXPECT_EQ(store->ipEchoUrl, defaultUrl);
        fs::remove_all("save/ipEchoServer");
        // The echo setting is pointed back at the closed port so the next kind's start-up makes no
        // outside request.
        pointIpEchoAt(closed.url());

        // Start-up must leave every folder, pipe and link in place rather than removing or
        // replacing it.
        for (const fs::path& file : files) EXPECT_TRUE(isStillThere(kind, file)) << file;
    }
}

TEST(StoreCaches, FullPathLookupsFindWhatTheyLoaded) {
    writeWav("data/sounds/cycle.wav", 32);
    ClosedLoopbackPort closed;
    pointIpEchoAt(closed.url());
    auto store = std::make_unique<SaveManager>();
    sf::SoundBuffer* first = store->getSound("cycle");
    ASSERT_NE(first, nullptr);
    // The start-up path finds the start-up object: no new buffer per call.
    EXPECT_EQ(store->getSound("data/sounds/cycle.wav"), first);
    EXPECT_EQ(store->getSound("data/sounds/cycle.wav"), first);

    // Another file of the same stem replaces the entry under "cycle"; the
    // first buffer stays valid for whoever holds it.
    writeWav("elsewhere/cycle.wav", 48);
    sf::SoundBuffer* second = store->getSound("elsewhere/cycle.wav");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(store->getSound("cycle"), second);
    EXPECT_EQ(store->getSound("elsewhere/cycle.wav"), second);
    EXPECT_EQ(store->getSound("data/sounds/cycle.wav"), first);
    EXPECT_EQ(first->getSampleCount(), 32u);
    EXPECT_EQ(store->getSoundList(), (std::vector<std::string>{"cycle"}));

    // A stem that is not cached is a path of its own, and keeps missing.
    EXPECT_EQ(store->getSound("hit_light"), nullptr);
    EXPECT_EQ(store->getSound("hit_light"), nullptr);
    EXPECT_EQ(store->getSound(""), nullptr);
}

// While audio is disabled, sound and music lookups return null. After enabling it again, both
// names resolve, so the disabled period did not lose them.
TEST(StoreCaches, SoundAndMusicAreNullWhileSoundIsOff) {
    writeWav("data/sounds/cycle.wav", 32);
    writeWav("data/musics/theme.wav", 32);
    ClosedLoopbackPort closed;
    pointIpEchoAt(closed.url());
    auto store = std::make_unique<SaveManager>();
    AudioManager::disable();
    EXPECT_EQ(store->getSound("cycle"), nullptr);
    EXPECT_EQ(store->getMusic("theme"), nullptr);
    AudioManager::enable();
    EXPECT_NE(store->getSound("cycle"), nullptr);
    EXPECT_NE(store->getMusic("theme"), nullptr);
}

// These tests use the global store g::save. Textures are cached under the exact path passed in, so
// the same path returns the same pointer and adds one map entry.
TEST(StoreCaches, TexturesAndShadersByTheirKeys) {
    writePng("pics/one.png", 5, 2);
    sf::Texture* texture = g::save.getTexture("pics/one.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize(), sf::Vector2u(5, 2));
    EXPECT_EQ(g::save.getTexture("pics/one.png"), texture);
    EXPECT_EQ(g::save.textures.count("pics/one.png"), 1u);
    EXPECT_EQ(g::save.getTexture("pics/none.png"), nullptr);

    writeFile("shaders/glow.frag", outlineShader);
    writeFile("shaders/glow.txt", outlineShader);
    writeFile("shaders/noext", outlineShader);
    // A .frag file loads. It is then found both by its full path and by its file name with the
    // extension, while the .txt file and the file without an extension are refused.
    sf::Shader* shader = g::save.getShader("shaders/glow.frag");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(g::save.getShader("glow.frag"), shader);
    EXPECT_EQ(g::save.getShader("shaders/glow.frag"), shader);
    EXPECT_EQ(g::save.getShader("shaders/glow.txt"), nullptr);
    EXPECT_EQ(g::save.getShader("shaders/noext"), nullptr);
    EXPECT_EQ(g::save.shaders.size(), 1u);
}

// Names that come from a character stay inside their asset folder.
TEST(StoreNames, CharacterNamesOnlyNameFilesOfTheirFolder) {
    // Files are placed outside data/moves and data/clothing, in nested folders, and with names
    // made only of dots, so the names below point at real files that must still not load.
    writeFile("data/moves/Jab.json", R"({"category":"Grab"})");
    writeFile("data/x.json", R"({"category":"Super"})");
    writeFile("data/moves/a/b.json", R"({"category":"Super"})");
    writeFile("data/moves/.json", "{}");
    writeFile("data/moves/..json", "{}");
    fs::create_directories("data/moves/dir.json");
    writePng("data/clothing/shirt/torsoFront.png", 2, 2);
    writePng("data/x/head.png", 2, 2);
    writePng("data/clothing/a/b/head.png", 2, 2);

    Animation* jab = g::save.getAnimation("Jab");
    ASSERT_NE(jab, nullptr);
    EXPECT_EQ(jab->category, MoveCategory::Grab);
    EXPECT_EQ(g::save.getAnimation("Jab"), jab);
    Clothing* shirt = g::save.getClothing("shirt");
    ASSERT_NE(shirt, nullptr);
    EXPECT_EQ(shirt->name, "shirt");
    EXPECT_EQ(g::save.getClothing("shirt"), shirt);

    // Paths that name real files: after start-up, no character name loads them.
    const std::string absoluteMove = fs::absolute("data/x.json").string();
    const std::string absoluteLayer = fs::absolute("data/x").string();
    // Each name, whether a relative or absolute path, a backslash form, a dot name, a wrong case
    // or an extension-bearing name, must yield null from both the move lookup and the clothing
    // lookup.
    for (const std::string name : {"../x", "a/b", "..\\x", "", ".", "..", "dir", "Jab.json", "jab", "data/x.json",
                                   "data/moves/a/b.json", "data/x", "data/clothing/a/b", absoluteMove.c_str(),
                                   absoluteLayer.c_str()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(g::save.getAnimation(name), nullptr);
        EXPECT_EQ(g::save.getClothing(name), nullptr);
    }
    // The five-character name with an embedded NUL must not be cut short to "Jab".
    EXPECT_EQ(g::save.getAnimation(std::string("Jab\0x", 5)), nullptr);
    // The lists are unchanged, so no rejected name left an entry behind.
    EXPECT_EQ(g::save.getAnimationsList(), (std::vector<std::string>{"Jab"}));
    EXPECT_EQ(g::save.getClothingList(), (std::vector<std::string>{"shirt"}));

    // A plain name is non-empty and is not "." or "..". It holds no slash, backslash or NUL; dots
    // inside it, as in "a.b", are allowed.
    EXPECT_TRUE(SaveManager::isPlainName("Jab"));
    EXPECT_TRUE(SaveManager::isPlainName("a.b"));
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "/abs"}) EXPECT_FALSE(SaveManager::isPlainName(name));
    EXPECT_FALSE(SaveManager::isPlainName(std::string("a\0b", 3)));
}

TEST(StoreNames, RepeatedFullPathLookupsGiveOneObject) {
    writeFile("data/moves/Jab.json", "{}");
    writePng("data/clothing/shirt/neck.png", 2, 2);
    Animation* byName = g::save.getAnimation("Jab");
    ASSERT_NE(byName, nullptr);
    // Loading the folders, as start-up does, asks by full path.
    g::save.loadAssets();
    Animation* byPath = g::save.getAnimation("data/moves/Jab.json");
    ASSERT_NE(byPath, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(g::save.getAnimation("data/moves/Jab.json"), byPath);
    EXPECT_EQ(g::save.getAnimation("Jab"), byPath);
    EXPECT_EQ(byName->name, "Jab");  // replaced, but still alive
    // The path lookup and the name lookup share one entry, so the map still has one animation.
    EXPECT_EQ(g::save.animations.size(), 1u);

    Clothing* shirt = g::save.getClothing("data/clothing/shirt");
    ASSERT_NE(shirt, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(g::save.getClothing("data/clothing/shirt"), shirt);
    EXPECT_EQ(g::save.getClothing("shirt"), shirt);
    EXPECT_EQ(g::save.clothing.size(), 1u);
}

// Worker threads miss and hit the animation and sound caches at once: every
// thread must get the one object stored for a name.
TEST(StoreConcurrency, ConcurrentMissesAndHitsShareOneObject) {
    // Six moves and four sounds with distinct sample counts (16 to 19). m0 and s0 are loaded
    // beforehand, so the threads both hit and miss the caches.
    const int moves = 6, soundCount = 4, threads = 8;
    for (int i = 0; i < moves; i++)
        writeFile("data/moves/m" + std::to_string(i) + ".json", R"({"category":"Special","keyFrames":[{},{}]})");
    for (int i = 0; i < soundCount; i++) writeWav("data/sounds/s" + std::to_string(i) + ".wav", 16 + i);
    // Some names are already cached, the others are misses for every thread.
    ASSERT_NE(g::save.getAnimation("m0"), nullptr);
    ASSERT_NE(g::save.getSound("data/sounds/s0.wav"), nullptr);

    // Per thread, round 0 records one pointer per move and per sound. Any later mismatch appends a
    // nullptr, which breaks the exact size check below.
    std::vector<std::vector<const void*>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        // t is captured by value so each worker keeps its own index while the loop variable moves
        // on.
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20; round++) {
                for (int i = 0; i < moves; i++) {
                    const Animation* a = g::save.getAnimation("m" + std::to_string(i));
                    if (round == 0) seen[t].push_back(a);
                    else if (a != seen[t][i]) seen[t].push_back(nullptr);
                }
                for (int i = 0; i < soundCount; i++) {
                    const std::string stem = "s" + std::to_string(i);
                    const sf::SoundBuffer* byPath = g::save.getSound("data/sounds/" + stem + ".wav");
                    const sf::SoundBuffer* byStem = g::save.getSound(stem);
                    if (round == 0) seen[t].push_back(byPath);
                    else if (byPath != seen[t][moves + i]) seen[t].push_back(nullptr);
                    // The stem lookup must return the same buffer as the full-path lookup in every
                    // round.
                    if (byStem != byPath) seen[t].push_back(nullptr);
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();

    for (int t = 0; t < threads; t++) {
        // Exactly ten entries means no mismatch was appended. Each pointer must also be non-null
        // and equal to thread 0's.
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(moves + soundCount)) << "thread " << t;
        for (int i = 0; i < moves + soundCount; i++) {
            EXPECT_NE(seen[t][i], nullptr);
            EXPECT_EQ(seen[t][i], seen[0][i]) << "thread " << t << " entry " << i;
        }
    }
    // Concurrent misses must not leave duplicate names, and m3's two key frames show the JSON was
    // read in full.
    EXPECT_EQ(g::save.getAnimationsList().size(), static_cast<std::size_t>(moves));
    EXPECT_EQ(g::save.getSoundList().size(), static_cast<std::size_t>(soundCount));
    EXPECT_EQ(g::save.getAnimation("m3")->keyFrames.size(), 2u);
}
