// The window under the test's X server: its size and camera, the GUI frame
// that clear() and display() put around every frame, window re-creation, and
// input arriving through real X events.
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "support/child_process.h"
#include "support/engine_fake_x.h"
#include "support/match_window.h"
#include "platform/imgui_sfml.h"

#include <imgui.h>

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/WindowStyle.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

void openWindow(unsigned w, unsigned h) {
    g::save.width = static_cast<int>(w);
    g::save.height = static_cast<int>(h);
    g::save.displayMode = DisplayMode::Window;
    g::save.vsync = false;
    if (g::video.guiStarted())
        g::video.reload();
    else
        g::video.init("Varnhollow");
}

void saveScreenshot(const sf::Image& image, const std::string& name) {
    std::filesystem::path dir = VH_BUILD_DIR "/screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(image.saveToFile((dir / name).string()));
}

bool near(sf::Color a, sf::Color b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A GUI window at a fixed place, so tests know where its parts are.
void guiWindow(const char* name, ImVec2 pos, ImVec2 size, const std::function<void()>& body = {}) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoSavedSettings);
    if (body) body();
    ImGui::End();
}

TEST(Window, OpensAtTheGivenSize) {
    openWindow(640, 480);
    ASSERT_TRUE(g::video.isOpen());
    EXPECT_TRUE(g::video.guiStarted());
    EXPECT_EQ(g::video.getSize(), sf::Vector2u(640, 480));
    EXPECT_EQ(g::video.width(), 640);
    EXPECT_EQ(g::video.height(), 480);
    EXPECT_EQ(g::video.getPosition(), sf::Vector2i(0, 0));
    EXPECT_EQ(g::video.title, "Varnhollow");
    EXPECT_EQ(g::video.camera.x, 0);
    EXPECT_EQ(g::video.camera.y, 0);
    EXPECT_EQ(g::video.camera.w, 640);
    EXPECT_EQ(g::video.camera.h, 480);
}

TEST(Window, DisplayModeStyles) {
    EXPECT_EQ(DisplayMode::toStyle(0), static_cast<unsigned>(sf::Style::Close));
    EXPECT_EQ(DisplayMode::toStyle(1), static_cast<unsigned>(sf::Style::Fullscreen));
    EXPECT_EQ(DisplayMode::toStyle(2), static_cast<unsigned>(sf::Style::None));
    EXPECT_EQ(DisplayMode::toStyle(3), static_cast<unsigned>(sf::Style::Fullscreen));
    EXPECT_EQ(DisplayMode::toStyle(-1), static_cast<unsigned>(sf::Style::Fullscreen));
}

TEST(Window, CameraTransforms) {
    openWindow(1280, 720);
    Vector2 origin = g::video.getScreen(Vector2(0, 0));
    Vector2 middle = g::video.getScreen(Vector2(640, -360));
    EXPECT_FLOAT_EQ(origin.x, 0);
    EXPECT_FLOAT_EQ(origin.y, 0);
    EXPECT_FLOAT_EQ(middle.x, 640);
    EXPECT_FLOAT_EQ(middle.y, 360);

    openWindow(400, 400);
    g::video.camera = {-100, 100, 200, 200};
    Rectangle s = g::video.getScreen(Rectangle{-10, 10, 20, 20});
    EXPECT_FLOAT_EQ(s.x, 180);
    EXPECT_FLOAT_EQ(s.y, 180);
    EXPECT_FLOAT_EQ(s.w, 40);
    EXPECT_FLOAT_EQ(s.h, 40);
    Rectangle back = g::video.getReal(s);
    EXPECT_FLOAT_EQ(back.x, -10);
    EXPECT_FLOAT_EQ(back.y, 10);
    EXPECT_FLOAT_EQ(back.w, 20);
    EXPECT_FLOAT_EQ(back.h, 20);
    for (Vector2 p : {Vector2(0, 0), Vector2(-73.25f, 12.5f), Vector2(99, -99)}) {
        Vector2 r = g::video.getReal(g::video.getScreen(p));
        EXPECT_NEAR(r.x, p.x, 1e-4);
        EXPECT_NEAR(r.y, p.y, 1e-4);
    }
    Vector2 scale = g::video.getCameraScale();
    EXPECT_FLOAT_EQ(scale.x, 0.5f);
    EXPECT_FLOAT_EQ(scale.y, 0.5f);
}

TEST(Window, GuiFrameAroundEachFrame) {
    openWindow(640, 480);
    int frames = ImGui::GetFrameCount();
    g::video.clear();
    EXPECT_TRUE(g::video.imguiFrameOpen);
    g::video.clear();  // a second clear begins no second frame
    EXPECT_EQ(ImGui::GetFrameCount(), frames + 1);
    guiWindow("frame", ImVec2(10, 10), ImVec2(100, 60));
    g::video.display();
    EXPECT_FALSE(g::video.imguiFrameOpen);
    EXPECT_EQ(ImGui::GetFrameCount(), frames + 1);

    // display() without clear() renders no GUI frame and still presents.
    g::video.display();
    EXPECT_FALSE(g::video.imguiFrameOpen);
    g::video.clear();
    EXPECT_EQ(ImGui::GetFrameCount(), frames + 2);
    g::video.display();
}

// Draws a few frames of a scene with a GUI window over it and returns the
// last one as it stands before being presented.
sf::Image drawScene(const char* label) {
    sf::Image image;
    for (int i = 0; i < 3; ++i) {
        g::video.clear();
        sf::RectangleShape rect(sf::Vector2f(200, 100));
        rect.setPosition(40, 40);
        rect.setFillColor(sf::Color::Red);
        g::video.draw(rect);
        sf::CircleShape circle(60);
        circle.setPosition(60, 250);
        circle.setFillColor(sf::Color(40, 200, 80));
        g::video.draw(circle);
        guiWindow("Varnhollow", ImVec2(300, 150), ImVec2(260, 140), [label] {
            ImGui::Text("%s", label);
            ImGui::Button("A button", ImVec2(200, 40));
        });
        if (i < 2) {
            g::video.display();
            continue;
        }
        // The last frame: render the GUI here so the picture holds it, then
        // present without a second GUI render.
        ImGui::SFML::Render(g::video);
        g::video.imguiFrameOpen = false;
        image = MatchKit::windowImage();
        g::video.display();
    }
    return image;
}

void expectScene(const sf::Image& image) {
    EXPECT_EQ(image.getPixel(100, 80), sf::Color::Red);
    EXPECT_TRUE(near(image.getPixel(120, 310), sf::Color(40, 200, 80)));
    EXPECT_EQ(image.getPixel(620, 20), sf::Color::Black);
    // The focused window's title bar in ImGui's dark style.
    EXPECT_TRUE(near(image.getPixel(400, 158), sf::Color(41, 74, 122), 12));
    // Some text was drawn in the window body.
    int bright = 0;
    for (unsigned x = 305; x < 555; ++x)
        for (unsigned y = 172; y < 195; ++y)
            if (image.getPixel(x, y).r > 200) ++bright;
    EXPECT_GT(bright, 20);
}

TEST(Window, ScreenshotWithTheGui) {
    openWindow(640, 480);
    sf::Image image = drawScene("A frame of Varnhollow");
    saveScreenshot(image, "window_gui.png");
    expectScene(image);
}

TEST(Window, ReloadKeepsTheGuiWorking) {
    openWindow(640, 480);
    drawScene("before");
    int frames = ImGui::GetFrameCount();

    // The video settings screen applies its change inside a frame, between
    // clear() and display().
    g::video.clear();
    openWindow(800, 600);
    g::video.display();
    EXPECT_FALSE(g::video.imguiFrameOpen);
    ASSERT_TRUE(g::video.isOpen());
    EXPECT_EQ(g::video.getSize(), sf::Vector2u(800, 600));
    EXPECT_EQ(g::video.camera.w, 800);
    EXPECT_EQ(g::video.camera.h, 600);
    sf::Image image = drawScene("after reload");
    EXPECT_EQ(ImGui::GetFrameCount(), frames + 4);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800);
    saveScreenshot(image, "window_gui_reloaded.png");
    expectScene(image);
}

// A click whose press and release arrive between two frames still reaches
// the GUI as one click.
TEST(Window, ClickWithinOneFrameReachesTheGui) {
    openWindow(640, 480);
    int clicks = 0;
    auto frame = [&] {
        g::video.clear();
        guiWindow("click", ImVec2(10, 10), ImVec2(220, 120), [&] {
            if (ImGui::Button("Press", ImVec2(180, 60))) ++clicks;
        });
        g::video.display();
    };
    frame();
    sf::Event move{};
    move.type = sf::Event::MouseMoved;
    move.mouseMove.x = 100;
    move.mouseMove.y = 70;
    ImGui::SFML::ProcessEvent(move);
    frame();
    EXPECT_TRUE(ImGui::GetIO().WantCaptureMouse);

    sf::Event press{};
    press.type = sf::Event::MouseButtonPressed;
    press.mouseButton.button = sf::Mouse::Left;
    press.mouseButton.x = 100;
    press.mouseButton.y = 70;
    sf::Event release = press;
    release.type = sf::Event::MouseButtonReleased;
    ImGui::SFML::ProcessEvent(press);
    ImGui::SFML::ProcessEvent(release);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}

// Polls frames until the condition holds; X delivers events in its own
// time, which on a loaded machine can be long.
bool frameUntil(const std::function<void()>& drawGui, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
    while (std::chrono::steady_clock::now() < end) {
        g::input.pollEvents();
        if (done()) return true;
        if (!g::video.isOpen()) return false;
        g::video.clear();
        drawGui();
        g::video.display();
        sf::sleep(sf::milliseconds(5));
    }
    return done();
}

// Real X pointer and keyboard events are global to the display, so the
// RealInput cases run alone (their registration says so).
TEST(WindowRealInput, CloseAndReleasesPassWhileTheGuiCapturesInput) {
    FakeX x;
    if (!x.ok()) GTEST_SKIP() << x.error();
    openWindow(640, 480);
    unsigned long handle = g::video.getSystemHandle();
    char text[32] = "";
    bool typing = false;
    auto gui = [&] {
        guiWindow("gui", ImVec2(300, 100), ImVec2(300, 200), [&] {
            if (typing && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("name", text, sizeof text);
        });
    };
    // Pointer over the window but away from the GUI: keys reach the tables.
    x.movePointer(100, 100);
    x.focus(handle);
    ASSERT_TRUE(frameUntil(gui, [] { return g::input.mousePosition.x == 100; }));
    x.key("w", true);
    ASSERT_TRUE(frameUntil(gui, [] { return g::input.held(InputInterpreter::Keyboard, sf::Keyboard::W); }));

    // A text field takes the keyboard: presses stay with the GUI...
    typing = true;
    ASSERT_TRUE(frameUntil(gui, [] { return ImGui::GetIO().WantCaptureKeyboard; }));
    x.key("j", true);
    x.key("j", false);
    ASSERT_TRUE(frameUntil(gui, [&] { return text[0] == 'j'; }));
    EXPECT_FALSE(g::input.held(InputInterpreter::Keyboard, sf::Keyboard::J));
    EXPECT_EQ(g::input.controllers[InputInterpreter::Keyboard].lastButton, sf::Keyboard::W);
    // ...but the release of a key held from before still arrives.
    x.key("w", false);
    ASSERT_TRUE(frameUntil(gui, [] { return g::input.released(InputInterpreter::Keyboard, sf::Keyboard::W); }));
    EXPECT_FALSE(g::input.held(InputInterpreter::Keyboard, sf::Keyboard::W));

    // With the pointer over the GUI, the close request still closes.
    x.movePointer(400, 200);
    ASSERT_TRUE(frameUntil(gui, [] { return ImGui::GetIO().WantCaptureMouse; }));
    x.requestClose(handle);
    EXPECT_TRUE(frameUntil(gui, [] { return !g::video.isOpen(); }));
    EXPECT_FALSE(g::video.isOpen());
    // The GUI library is shut down at exit with the window already closed.
}

}  // namespace
