#include "engine/video.h"

#include "engine/save.h"
#include "platform/imgui_sfml.h"
#include "platform/nfd.h"

#include <SFML/Window/VideoMode.hpp>
#include <SFML/Window/WindowStyle.hpp>

#include <cstdio>
#include <locale>

unsigned int DisplayMode::toStyle(int displayMode) {
    switch (displayMode) {
    case Window: return sf::Style::Close;
    case Borderless: return sf::Style::None;
    default: return sf::Style::Fullscreen;
    }
}

RenderInstance::~RenderInstance() {
    NFD_Quit();
    sf::Window::close();
    ImGui::SFML::Shutdown();
}

void RenderInstance::init(std::string title_) {
    title = std::move(title_);
    reload();
    if (NFD_Init() == NFD_OKAY) {
        ImGui::SFML::Init(*this, true);
        guiRunning = true;
    } else {
        // clear() and display() then leave the GUI frame out; the screens
        // drawn with SFML alone still work.
        std::fprintf(stderr, "File dialog library did not start; running without the GUI\n");
    }
}

void RenderInstance::onCreate() {
    sf::RenderWindow::onCreate();
    // A new window is a new GL context. SFML remembers per target, not per
    // context, that it set its GL states: an off-screen texture kept from the
    // window before would skip them there, and its first drawing would be
    // lost. Set once here, they hold for every target in this context.
    resetGLStates();
}

void RenderInstance::reload() {
    if (isOpen()) close();
    int w = g::save.width;
    int h = g::save.height;
    create(sf::VideoMode(static_cast<unsigned>(w), static_cast<unsigned>(h), 32), sf::String(title, std::locale()),
           DisplayMode::toStyle(g::save.displayMode));
    // Without a window manager a new window appears away from the corner.
    setPosition(sf::Vector2i(0, 0));
    camera = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    setVerticalSyncEnabled(g::save.vsync);
    setFramerateLimit(60);
    setKeyRepeatEnabled(false);
}

void RenderInstance::clear() {
    if (guiRunning && !imguiFrameOpen) {
        ImGui::SFML::Update(*this, deltaClock.restart());
        imguiFrameOpen = true;
    }
    sf::RenderWindow::clear(sf::Color(0, 0, 0, 255));
}

void RenderInstance::display() {
    if (guiRunning && imguiFrameOpen) {
        ImGui::SFML::Render(*this);
        imguiFrameOpen = false;
    }
    sf::Window::display();
}

int RenderInstance::width() const { return static_cast<int>(getSize().x); }

int RenderInstance::height() const { return static_cast<int>(getSize().y); }

Vector2 RenderInstance::getScreen(Vector2 p) const {
    float W = static_cast<float>(getSize().x);
    float H = static_cast<float>(getSize().y);
    return {(p.x - camera.x) / camera.w * W, (camera.y - p.y) / camera.h * H};
}

Rectangle RenderInstance::getScreen(Rectangle r) const {
    Vector2 a = getScreen(Vector2(r.x, r.y));
    Vector2 b = getScreen(Vector2(r.x + r.w, r.y - r.h));
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

Vector2 RenderInstance::getReal(Vector2 p) const {
    float W = static_cast<float>(getSize().x);
    float H = static_cast<float>(getSize().y);
    return {p.x / W * camera.w + camera.x, camera.y - p.y / H * camera.h};
}

Rectangle RenderInstance::getReal(Rectangle r) const {
    Vector2 a = getReal(Vector2(r.x, r.y));
    Vector2 b = getReal(Vector2(r.x + r.w, r.y + r.h));
    return {a.x, a.y, b.x - a.x, a.y - b.y};
}

Vector2 RenderInstance::getCameraScale() const {
    float W = static_cast<float>(getSize().x);
    float H = static_cast<float>(getSize().y);
    return {camera.w / W, camera.h / H};
}
