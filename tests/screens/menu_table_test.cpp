// The widget kit's table, text and character preview, over real frames of a
// window under the test's X server.
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screen_kit.h"
#include "screens/button_config.h"
#include "platform/imgui_sfml.h"
#include "screens/menu.h"

#include <SFML/Graphics/Text.hpp>
#include <imgui.h>

#include <cmath>
#include <locale>
#include <string>
#include <vector>

using namespace ScreenKit;

namespace {

// 'T' a text entry, '_' a spacer.
std::vector<Menu::Option> options(const std::string& pattern) {
    std::vector<Menu::Option> list;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '_') list.emplace_back();
        else list.emplace_back(static_cast<int>(i), "Entry " + std::to_string(i), "Anton-Regular");
    }
    return list;
}

std::vector<Menu::Option> texts(int n) { return options(std::string(static_cast<std::size_t>(n), 'T')); }

}  // namespace

TEST(CycleIndex, StepsWrapOnceAndSkipSpacersInTheDirectionOfTravel) {
    struct Case {
        std::string pattern;
        int selection, delta, expected;
    };
    const std::string thirty(30, 'T');
    const Case cases[] = {
        {"T_T", 1, 0, 2},          // resting on a spacer: forward to the next entry
        {thirty, 1, -5, 29},       // one wrap to the far end, not a modulo
        {thirty, 27, 5, 0},
        {thirty, 0, -1, 29},
        {thirty, 4, 1, 5},
        {"TT_T", 1, 1, 3},         // a spacer is skipped forwards...
        {"TT_T", 3, -1, 1},        // ...and backwards
        {"_T_", 1, -1, 1},         // the only selectable entry stays put
        {"_T_", 1, 1, 1},
        {"___", 1, 0, 1},          // only spacers: unchanged
        {"___", 99, 0, 99},
        {"___", -1, 1, -1},
        {"TTTTT", -1, 0, 4},       // negative: the last entry
        {"TTTT_", -1, 0, 0},       // ...or the first selectable one after it
        {"TTTTT", 99, 0, 0},       // too large: the first
        {"T", 0, 1, 0},
    };
    for (const Case& c : cases) {
        int selection = c.selection;
        cycleIndex(options(c.pattern), &selection, c.delta);
        EXPECT_EQ(selection, c.expected) << c.pattern << " from " << c.selection << " by " << c.delta;
    }
}

TEST(MenuOption, CopiesDeeplyAndMovesTheirPayload) {
    Menu::Option text(4, "Label", "fight");
    Menu::Option copy(text);
    ASSERT_EQ(copy.type, Menu::Option::Text);
    EXPECT_NE(copy.text, text.text);
    EXPECT_EQ(*copy.text, "Label");
    EXPECT_EQ(*copy.font, "fight");
    Menu::Option moved(std::move(copy));
    EXPECT_EQ(copy.type, Menu::Option::Spacer);
    EXPECT_EQ(*moved.text, "Label");
    static_assert(std::is_nothrow_move_constructible<Menu::Option>::value, "");
    static_assert(!std::is_copy_assignable<Menu::Option>::value, "");

    Player player;
    Menu::Option preview(1, player, Rectangle{0, 0, 0, 5});
    const Rectangle box = player.getRealBoundingBox();
    EXPECT_EQ(preview.area->x, box.x);
    EXPECT_EQ(preview.area->w, box.w);
    Menu::Option previewCopy(preview);
    EXPECT_NE(previewCopy.player, preview.player);
}

using MenuTable = Window;

TEST_F(MenuTable, KeysMoveTheSelectionByRowsAndCells) {
    struct Case {
        int columns;
        bool rowMode;
        int count, selection;
        sf::Keyboard::Key key;
        int expected;
    };
    const Case cases[] = {
        {5, false, 30, 1, Up, 29},
        {5, false, 30, 27, Down, 0},
        {5, false, 30, 0, Left, 29},
        {5, false, 30, 4, Right, 5},
        {2, true, 6, 0, Up, 4},
        {1, true, 5, 0, Left, 0},  // a list reads no Left or Right
    };
    for (const Case& c : cases) {
        frame();
        tap(c.key);
        int selection = c.selection;
        Menu::Table(texts(c.count), c.columns, c.rowMode, &selection, 0, Rectangle{0, 0, 1280, 720}, 30);
        EXPECT_EQ(selection, c.expected) << c.columns << " columns, from " << c.selection;
        EXPECT_EQ(played("cycle"), c.expected != c.selection ? 1 : 0);
    }
    // Row mode snaps to the row's first entry.
    frame();
    int selection = 3;
    Menu::Table(texts(6), 2, true, &selection, 0, Rectangle{0, 0, 1280, 720}, 30);
    EXPECT_EQ(selection, 2);
}

TEST_F(MenuTable, ConfirmWinsOverBackAndEachPlaysItsSound) {
    int selection = 0;
    frame();
    tap(B);
    tap(D);
    EXPECT_EQ(Menu::List(texts(3), &selection, 0, Rectangle{0, 0, 1280, 720}, 30), Menu::Confirmed);
    EXPECT_EQ(played("select"), 1);
    frame();
    tap(D);
    EXPECT_EQ(Menu::List(texts(3), &selection, 0, Rectangle{0, 0, 1280, 720}, 30), Menu::BackedOut);
    frame();
    EXPECT_EQ(Menu::List(texts(3), &selection, 0, Rectangle{0, 0, 1280, 720}, 30), Menu::Open);
    EXPECT_EQ(played("select") + played("cycle"), 0);
}

TEST_F(MenuTable, ScrollEasesTowardTheSelectedRow) {
    const Rectangle area{0, 0, 400, 100};
    int selection = 0;
    frame();
    Menu::List(texts(4), &selection, 0, area, 30);  // another count: starts unscrolled
    selection = 9;
    const float expected[] = {20, 38, 54.2f, 68.78f};
    for (float e : expected) {
        frame();
        Menu::List(texts(10), &selection, 0, area, 30);
        EXPECT_NEAR(Menu::scroll[0], e, 1e-3);
    }
    selection = 0;  // back toward 0, never past it
    for (int i = 0; i < 200; ++i) {
        frame();
        Menu::List(texts(10), &selection, 0, area, 30);
    }
    EXPECT_NEAR(Menu::scroll[0], 0.0f, 1e-3);

    // A pointer inside the area scrolls by its height in it: at the bottom edge, to the end.
    for (int i = 0; i < 300; ++i) {
        frame(10, 100);
        Menu::List(texts(10), &selection, 0, area, 30);
    }
    EXPECT_NEAR(Menu::scroll[0], 200, 1e-3);

    // A different count resets the scroll at once; a list that fits never scrolls.
    for (int i = 0; i < 20; ++i) {
        frame(10, 90);
        Menu::List(texts(3), &selection, 0, area, 30);
        EXPECT_EQ(Menu::scroll[0], 0.0f);
    }
}

TEST_F(MenuTable, ThePointerSelectsAndAClickConfirmsInOneFrame) {
    const Rectangle area{0, 0, 400, 300};
    int selection = 0;
    // Hovering a spacer changes nothing.
    frame(10, 45);
    EXPECT_EQ(Menu::List(options("T_T"), &selection, 0, area, 30), Menu::Open);
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(played("cycle"), 0);
    // Hovering an entry selects it.
    frame(10, 75);
    Menu::List(options("T_T"), &selection, 0, area, 30);
    EXPECT_EQ(selection, 2);
    EXPECT_EQ(played("cycle"), 1);
    // A click on another entry selects and confirms it in the same frame.
    frame();
    click(10, 15);
    EXPECT_EQ(Menu::List(options("T_T"), &selection, 0, area, 30), Menu::Confirmed);
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(played("cycle"), 1);
    EXPECT_EQ(played("select"), 1);
    // A click outside every cell confirms nothing.
    frame();
    click(10, 200);
    EXPECT_EQ(Menu::List(options("T_T"), &selection, 0, area, 30), Menu::Open);
    EXPECT_EQ(played("select"), 0);
}

TEST_F(MenuTable, RowsOutsideTheTableAreaTakeNoClick) {
    // Quadrant 0 of the controller screen holds 13 rows in 360 pixels: its
    // "Back" row lies hidden under quadrant 2's "Controller" row.
    ButtonConfig::Screen screen;
    frame();
    click(100, 375);
    EXPECT_TRUE(screen.frame()) << "the click left the screen through a hidden row";
    EXPECT_EQ(screen.mode[0], -1);
    EXPECT_EQ(screen.mode[2], -2) << "quadrant 2's Controller row was confirmed";

    // A row scrolled out of a list takes no click either.
    int selection = 9;
    const Rectangle area{0, 0, 400, 100};
    for (int i = 0; i < 100; ++i) {
        frame();
        Menu::List(texts(10), &selection, 0, area, 30);
    }
    ASSERT_NEAR(Menu::scroll[0], 200, 1);
    frame();
    click(10, -185);  // row 0, scrolled out above the area
    EXPECT_EQ(Menu::List(texts(10), &selection, 0, area, 30), Menu::Open);
    EXPECT_EQ(selection, 9);
}

TEST_F(MenuTable, AnAreaWithoutPixelsDividesByNothing) {
    int selection = 2;
    for (const Rectangle area : {Rectangle{10, 10, 0, 0}, Rectangle{10, 10, 100, 0}, Rectangle{10, 10, 0, 100}}) {
        frame(10, 10);
        click(10, 10);
        EXPECT_EQ(Menu::List(texts(10), &selection, 0, area, 30), Menu::Open);
        EXPECT_TRUE(std::isfinite(Menu::scroll[0]));
    }
    EXPECT_EQ(selection, 2);
}

using MenuText = Window;

TEST_F(MenuText, FitsTheLargestSizeAndAligns) {
    struct Case {
        std::string text;
        Rectangle rect;
        int align;
    };
    const Case cases[] = {
        {"Local 2P Fight", {0, 100, 1280, 30}, 0},
        {"Local 2P Fight", {100, 200, 90, 30}, 0},  // shrinks to fit the width
        {"Local 2P Fight", {300, 300, 400, 30}, 1},
        {"Local 2P Fight", {300, 400, 400, 30}, 7},
        {"Local 2P Fight", {300, 500, 1, 1}, 0},    // never below size 1
    };
    for (const Case& c : cases) {
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        Menu::renderText(c.text, "Anton-Regular", sf::Color::Red, c.rect, c.align);
        const sf::Image got = capture();

        sf::Text want("", *g::save.getFont("Anton-Regular"), 30);
        want.setString(sf::String(c.text, std::locale()));
        want.setOutlineColor(sf::Color::Black);
        want.setOutlineThickness(1);
        want.setFillColor(sf::Color::Red);
        unsigned size = 30;
        while (size > 1 && (want.getGlobalBounds().width > c.rect.w || want.getGlobalBounds().height > c.rect.h))
            want.setCharacterSize(--size);
        const sf::FloatRect b = want.getGlobalBounds();
        const float x = c.align == 0 ? c.rect.x + (c.rect.w - b.width) / 2
                                     : c.align == 1 ? c.rect.x + c.rect.w - b.width : c.rect.x;
        want.setPosition(x, c.rect.y + (c.rect.h - b.height) / 2);
        if (c.rect.w >= 90) {
            EXPECT_LE(b.width, c.rect.w);
        }
        if (c.rect.w == 90) {
            EXPECT_LT(size, 30u);
        }
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        g::video.draw(want);
        const sf::Image expected = capture();
        int differing = 0;
        for (unsigned y = 0; y < 720; ++y)
            for (unsigned px = 0; px < 1280; ++px)
                if (got.getPixel(px, y) != expected.getPixel(px, y)) ++differing;
        EXPECT_EQ(differing, 0) << c.text << " in a rect " << c.rect.w << " wide, align " << c.align;
    }
}

using MenuPreview = Window;

TEST_F(MenuPreview, FramesTheWorldRectangleAndDrawsSkyAndGround) {
    Rectangle camera;
    ASSERT_TRUE(Menu::previewCamera({-20, 75, 40, 75}, 400, 300, 1280, 720, &camera));
    EXPECT_NEAR(camera.x, -71.333f, 1e-2);
    EXPECT_NEAR(camera.y, 91, 1e-3);
    EXPECT_NEAR(camera.w, 456.533f, 1e-2);
    EXPECT_NEAR(camera.h, 256.8f, 1e-3);

    g::video.sf::RenderTarget::clear(sf::Color::Black);
    Player nobody;  // no clothing in the store: only sky and ground show
    Menu::renderPlayer(nobody, {-20, 75, 40, 75}, {100, 100, 400, 300});
    EXPECT_NEAR(g::video.camera.w, 456.533f, 1e-2);
    const Vector2 middle = g::video.getScreen(Vector2(0, 37.5f));
    EXPECT_NEAR(middle.x, 200, 1e-2);
    EXPECT_NEAR(middle.y, 150, 1e-2);
    const sf::Image image = capture();
    // The ground line (world y = 0) lies at texture row (91 - 0) / 107 * 300 = 255.1.
    EXPECT_EQ(image.getPixel(300, 100 + 200), sf::Color(158, 215, 240));
    EXPECT_EQ(image.getPixel(300, 100 + 280), sf::Color(2, 80, 158));
    EXPECT_EQ(image.getPixel(50, 50), sf::Color::Black);
    EXPECT_EQ(image.getPixel(550, 300), sf::Color::Black);

    // No area: nothing drawn and the camera untouched.
    g::video.camera = {1, 2, 3, 4};
    g::video.sf::RenderTarget::clear(sf::Color::Black);
    Menu::renderPlayer(nobody, {-20, 75, 40, 75}, {100, 100, 0, 300});
    EXPECT_EQ(g::video.camera.x, 1);
    EXPECT_EQ(g::video.camera.h, 4);
    EXPECT_EQ(capture().getPixel(100, 200), sf::Color::Black);
}

TEST_F(MenuText, TextAfterAGuiFrameIsDrawnWithItsOwnFont) {
    // The main menu's first frames, drawn with and without the GUI's frame
    // around them, look the same.
    auto menu = [] {
        int selection = 0;
        Menu::List(texts(5), &selection, 0, Rectangle{0, 0, 1280, 720}, 30);
    };
    g::video.sf::RenderTarget::clear(sf::Color::Black);
    menu();
    const sf::Image alone = capture();

    // The window as the program opens it, with the GUI started.
    g::video.close();
    g::save.width = 1280;
    g::save.height = 720;
    g::save.displayMode = 0;
    g::video.init("Varnhollow");
    ASSERT_TRUE(g::video.guiStarted());
    sf::Image withGui;
    for (int frame = 0; frame < 3; ++frame) {
        g::video.clear();
        menu();
        if (frame == 2) withGui = capture();
        ImGui::Begin("Browser");
        ImGui::Text("a window of the GUI");
        ImGui::End();
        g::video.display();
    }
    int differing = 0;
    for (unsigned y = 0; y < 160; ++y)
        for (unsigned x = 0; x < 1280; ++x)
            if (alone.getPixel(x, y) != withGui.getPixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
}
