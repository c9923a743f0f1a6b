#pragma once
// The game's one window, its camera (the world rectangle it shows) and the
// GUI frame that every screen opens with clear() and closes with display().

#include "engine/math.h"

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Clock.hpp>

#include <string>

namespace DisplayMode {
enum { Window, Fullscreen, Borderless, Total };
inline constexpr const char* String[] = {"Window", "Fullscreen", "Borderless", "Total"};
// The SFML window style of a display mode; unknown modes are full screen.
unsigned int toStyle(int displayMode);
}  // namespace DisplayMode

class RenderInstance : public sf::RenderWindow {
public:
    bool imguiFrameOpen = false;
    sf::Clock deltaClock;
    std::string title;
    // World space: (x, y) top-left, extends to x + w and down to y - h.
    Rectangle camera{0, 0, 0, 0};

    ~RenderInstance() override;

    void init(std::string title);
    void reload();
    void clear();
    void display();

    int width() const;
    int height() const;

    Vector2 getScreen(Vector2 p) const;
    Rectangle getScreen(Rectangle r) const;
    Vector2 getReal(Vector2 p) const;
    Rectangle getReal(Rectangle r) const;
    Vector2 getCameraScale() const;

    // True once the GUI library has been started by init().
    bool guiStarted() const { return guiRunning; }

protected:
    void onCreate() override;

private:
    bool guiRunning = false;
};

namespace g {
extern RenderInstance video;
}
