#pragma once
// Our binding of Dear ImGui to an SFML render window: SFML events become
// ImGui input, and ImGui's draw lists are drawn with the library's OpenGL 2
// renderer between SFML's pushGLStates/popGLStates.
//
// The window may be closed and created again (the video settings do that)
// without a second Init: the renderer's GL objects are rebuilt for the new
// window at the next Update. Shutdown is safe after the window has closed,
// and does nothing when Init was never called.

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/Window/Event.hpp>

namespace ImGui {
namespace SFML {

// Creates the ImGui context; loadDefaultFont adds ImGui's built-in font.
bool Init(sf::RenderWindow& window, bool loadDefaultFont = true);
void ProcessEvent(const sf::Event& event);
// Begins a GUI frame of the given length.
void Update(sf::RenderWindow& window, sf::Time dt);
// Ends the frame begun by Update and draws it over the window's contents.
void Render(sf::RenderWindow& window);
void Shutdown();

}  // namespace SFML
}  // namespace ImGui
