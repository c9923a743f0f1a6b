#include "engine/button.h"
#include "engine/file_write.h"
#include "engine/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const preset0Text = R"({"A":20,"B":9,"C":8,"D":14,"Down":18,"Left":0,"Right":3,"Taunt":48,"Up":22,"index":8})";
const char* const preset1Text = R"({"A":79,"B":76,"C":80,"D":81,"Down":74,"Left":71,"Right":72,"Taunt":58,"Up":73,"index":8})";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<int> fields(const Button::Config& c) {
    std::vector<int> v{c.index};
    v.insert(v.end(), std::begin(c.button), std::end(c.button));
    return v;
}

// Each test runs in a fresh directory holding save/, and the store was built
// there before main, so it found no mapping files.
TEST(ButtonMappings, PresetsWithoutFiles) {
    EXPECT_EQ(fields(g::save.getButtonConfig(0)), (std::vector<int>{8, 22, 18, 0, 3, 20, 9, 8, 14, 48}));
    EXPECT_EQ(fields(g::save.getButtonConfig(1)), (std::vector<int>{8, 73, 74, 71, 72, 79, 76, 80, 81, 58}));
    const std::vector<int> none{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int slot : {2, 3, 4, -1, 1000}) EXPECT_EQ(fields(g::save.getButtonConfig(slot)), none) << slot;
    EXPECT_EQ(fields(Button::Config()), none);
    EXPECT_EQ(fields(Button::preset(2)), none);
}

TEST(ButtonMappings, PresetsAreWrittenByteForByte) {
    ASSERT_TRUE(g::save.saveButtonConfig(0, Button::preset(0)));
    ASSERT_TRUE(g::save.saveButtonConfig(1, Button::preset(1)));
    EXPECT_EQ(readFile("save/input0.json"), preset0Text);
    EXPECT_EQ(readFile("save/input1.json"), preset1Text);
    // Nothing else is left beside them (no temporary files).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("save")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"input0.json", "input1.json", "ipEchoServer"}));

    Button::Config odd;
    odd.index = 3;
    for (int i = 0; i < Button::Total; ++i) odd.button[i] = 40 - i * 7;  // negatives too
    ASSERT_TRUE(odd.saveToFile("save/odd.json"));
    Button::Config back;
    EXPECT_TRUE(back.loadFromFile("save/odd.json"));
    EXPECT_EQ(fields(back), fields(odd));
}

struct LoadCase {
    const char* text;
    std::vector<int> expected;  // starting from the preset of slot 0
};

TEST(ButtonMappings, LoadingTakesOnlyIntegers) {
    const std::vector<int> preset{8, 22, 18, 0, 3, 20, 9, 8, 14, 48};
    const LoadCase cases[] = {
        {R"({"index":0})", {0, 22, 18, 0, 3, 20, 9, 8, 14, 48}},
        {R"({"B":5})", {8, 22, 18, 0, 3, 20, 5, 8, 14, 48}},
        {R"({"B":5.0})", preset},
        {R"({"B":5e0})", preset},
        {R"({"B":"5"})", preset},
        {R"({"B":true,"C":null,"D":[1],"Up":{"x":1}})", preset},
        // Codes are not limited to any range, but a device that does not
        // exist would leave the player without keys: the mapping keeps its own.
        {R"({"A":-7,"index":12,"Taunt":300})", {8, 22, 18, 0, 3, -7, 9, 8, 14, 300}},
        {R"({"index":-5})", preset},
        {R"({"index":9})", {9, 22, 18, 0, 3, 20, 9, 8, 14, 48}},
        {R"({"index":-1})", {-1, 22, 18, 0, 3, 20, 9, 8, 14, 48}},
        {R"({"Index":0,"a":1})", preset},   // names are case-sensitive
        // Not a JSON object, or cut short: nothing changes, nothing throws.
        {R"({"index":0,"B":)", preset},
        {R"({"index":0} trailing)", preset},
        {"[1,2,3]", preset},
        {"\"text\"", preset},
        {"", preset},
        {"\xff\xfe{", preset},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile("save/case.json", c.text);
        Button::Config config = Button::preset(0);
        EXPECT_TRUE(config.loadFromFile("save/case.json"));
        EXPECT_EQ(fields(config), c.expected);
    }
    Button::Config config = Button::preset(0);
    EXPECT_FALSE(config.loadFromFile("save/missing.json"));
    EXPECT_EQ(fields(config), preset);
    // A folder where the file should be reads as nothing, without throwing.
    fs::create_directory("save/folder.json");
    EXPECT_NO_THROW(config.loadFromFile("save/folder.json"));
    EXPECT_EQ(fields(config), preset);
    fs::create_directory("save/input2.json");
    EXPECT_EQ(g::save.getButtonConfig(2).index, -1);
}

// The store reads the mapping files while the globals are built, before
// main: folders where the files should be must not end the program there.
// The test starts this binary again over such folders.
TEST(ButtonMappings, FoldersInPlaceOfTheFilesAtStartUp) {
    if (std::getenv("VH_MAPPING_FOLDERS")) {
        EXPECT_EQ(fields(g::save.getButtonConfig(0)), (std::vector<int>{8, 22, 18, 0, 3, 20, 9, 8, 14, 48}));
        EXPECT_EQ(g::save.getButtonConfig(3).index, -1);
        return;
    }
    for (int slot = 0; slot < 4; ++slot) fs::create_directory("save/input" + std::to_string(slot) + ".json");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "VH_MAPPING_FOLDERS=1 '" + self +
                                "' --gtest_filter=ButtonMappings.FoldersInPlaceOfTheFilesAtStartUp >child.log 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile("child.log");
    EXPECT_NE(readFile("child.log").find("[  PASSED  ] 1 test"), std::string::npos) << readFile("child.log");
}

// A slot is read from its file at start-up and then changes only by a save:
// a lookup (every step of a match, for every player) never reads the file,
// so a file changed behind the store's back is not seen until the next start.
TEST(ButtonMappings, SlotsAreReadOnceAndThenChangedOnlyBySaves) {
    EXPECT_EQ(g::save.getButtonConfig(2).index, -1);
    writeFile("save/input2.json", R"({"index":9,"A":1})");
    EXPECT_EQ(fields(g::save.getButtonConfig(2)), (std::vector<int>{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Button::Config saved;
    saved.index = 3;
    saved.button[Button::A] = 7;
    ASSERT_TRUE(g::save.saveButtonConfig(2, saved));
    writeFile("save/input2.json", R"({"index":5})");
    EXPECT_EQ(fields(g::save.getButtonConfig(2)), fields(saved));
    // A saved slot without a device is not read again either.
    saved.index = -1;
    ASSERT_TRUE(g::save.saveButtonConfig(2, saved));
    writeFile("save/input2.json", R"({"index":5})");
    EXPECT_EQ(fields(g::save.getButtonConfig(2)), fields(saved));

    // Start-up's reading: slot 0 starts from its preset, then its file.
    writeFile("save/input0.json", R"({"index":-1,"A":1})");
    g::save.loadButtonConfig(0);
    EXPECT_EQ(fields(g::save.getButtonConfig(0)), (std::vector<int>{-1, 22, 18, 0, 3, 1, 9, 8, 14, 48}));
    writeFile("save/input0.json", R"({"index":-1,"B":2})");
    EXPECT_EQ(fields(g::save.getButtonConfig(0)), (std::vector<int>{-1, 22, 18, 0, 3, 1, 9, 8, 14, 48}));

    // Slot 3 has no preset: its file is read over what the slot holds.
    writeFile("save/input3.json", R"({"index":-1,"A":5})");
    g::save.loadButtonConfig(3);
    writeFile("save/input3.json", R"({"index":-1,"B":6})");
    g::save.loadButtonConfig(3);
    EXPECT_EQ(fields(g::save.getButtonConfig(3)), (std::vector<int>{-1, 0, 0, 0, 0, 5, 6, 0, 0, 0}));
}

// A mapping takes a hundred bytes: a file over 64 KiB is refused at start-up
// in one line, and the lookups that follow do not read it again.
TEST(ButtonMappings, AHugeMappingFileIsRefusedOnce) {
    const std::string huge = R"({"index":8,"A":1})" + std::string(10 * 1024 * 1024, ' ');
    writeFile("save/input3.json", huge);
    testing::internal::CaptureStderr();
    auto store = std::make_unique<SaveManager>();
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(store->getButtonConfig(3).index, -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "save/input3.json could not be read (longer than 65536 bytes); using no device, and a save "
                   "keeps the file aside first\n");
    // Up to the limit it is read.
    writeFile("save/input3.json", R"({"index":8,"A":1})" + std::string(65536 - 17, ' '));
    store->loadButtonConfig(3);
    EXPECT_EQ(store->getButtonConfig(3).index, 8);
}

TEST(ButtonMappings, SlotsOutsideTheRangeTouchNoFile) {
    EXPECT_FALSE(g::save.saveButtonConfig(4, Button::preset(0)));
    EXPECT_FALSE(g::save.saveButtonConfig(-1, Button::preset(0)));
    g::save.loadButtonConfig(7);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("save")) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"ipEchoServer"}));
}

TEST(ButtonMappings, FailedWriteIsReported) {
    fs::rename("save", "saved-away");
    testing::internal::CaptureStderr();
    bool ok = g::save.saveButtonConfig(1, Button::preset(0));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Could not write save/input1.json: No such file or directory\n");
    EXPECT_FALSE(fs::exists("save"));  // the folder is never created
    // The mapping is kept for this run all the same.
    EXPECT_EQ(g::save.getButtonConfig(1).button[Button::A], 20);
}

// The match's threads look up mappings while the settings screen saves one
// and start-up's reader reads it: every lookup sees one whole mapping, never
// a mixture.
TEST(ButtonMappings, ConcurrentLookupsSeeWholeMappings) {
    Button::Config ones, twos;
    for (int i = 0; i < Button::Total; ++i) {
        ones.button[i] = 1;
        twos.button[i] = 2;
    }
    ASSERT_TRUE(g::save.saveButtonConfig(3, ones));

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> lookups{0};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            if (i % 3 == 2) g::save.loadButtonConfig(3);
            else g::save.saveButtonConfig(3, i % 3 ? ones : twos);
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            do {
                Button::Config c = g::save.getButtonConfig(3);
                int first = c.button[0];
                bool whole = c.index == -1 && (first == 1 || first == 2);
                for (int i = 1; i < Button::Total; ++i) whole = whole && c.button[i] == first;
                if (!whole) ++bad;
                Button::Config own = g::save.getButtonConfig(t % 2);
                if (own.index != 8) ++bad;
                ++lookups;
            } while (!stop);
        });
    writer.join();
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(lookups, 0);
}

}  // namespace
