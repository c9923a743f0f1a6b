#include "platform/imgui_sfml.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include <SFML/Window/Clipboard.hpp>
#include <SFML/Window/Context.hpp>
#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>

#include <cfloat>
#include <string>

namespace {

constexpr int MouseButtons = 5;

struct Binding {
    bool initialised = false;
    bool frameOpen = false;
    // The window the renderer's GL objects (the font texture) were made for;
    // a different handle at Update means the window was created again.
    sf::WindowHandle rendererWindow = 0;

    // What ImGui is told at the next Update. A release that arrives in the
    // same frame as its press is held back one frame, or ImGui would never
    // see the button down and the click would be lost.
    bool mouseDown[MouseButtons] = {};
    bool mousePressedThisFrame[MouseButtons] = {};
    bool mouseReleaseQueued[MouseButtons] = {};
    ImVec2 mousePos{-FLT_MAX, -FLT_MAX};
    float wheel = 0;
    float wheelH = 0;

    std::string clipboard;
};

// Never destroyed: the window that calls Shutdown is itself a global, and
// globals of other files may be destroyed after this one's would be.
Binding& binding = *new Binding();

const char* getClipboardText(void*) {
    sf::String text = sf::Clipboard::getString();
    auto utf8 = text.toUtf8();
    binding.clipboard.assign(utf8.begin(), utf8.end());
    return binding.clipboard.c_str();
}

void setClipboardText(void*, const char* text) {
    sf::Clipboard::setString(sf::String::fromUtf8(text, text + std::char_traits<char>::length(text)));
}

void mapKeys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = sf::Keyboard::Tab;
    io.KeyMap[ImGuiKey_LeftArrow] = sf::Keyboard::Left;
    io.KeyMap[ImGuiKey_RightArrow] = sf::Keyboard::Right;
    io.KeyMap[ImGuiKey_UpArrow] = sf::Keyboard::Up;
    io.KeyMap[ImGuiKey_DownArrow] = sf::Keyboard::Down;
    io.KeyMap[ImGuiKey_PageUp] = sf::Keyboard::PageUp;
    io.KeyMap[ImGuiKey_PageDown] = sf::Keyboard::PageDown;
    io.KeyMap[ImGuiKey_Home] = sf::Keyboard::Home;
    io.KeyMap[ImGuiKey_End] = sf::Keyboard::End;
    io.KeyMap[ImGuiKey_Insert] = sf::Keyboard::Insert;
    io.KeyMap[ImGuiKey_Delete] = sf::Keyboard::Delete;
    io.KeyMap[ImGuiKey_Backspace] = sf::Keyboard::BackSpace;
    io.KeyMap[ImGuiKey_Space] = sf::Keyboard::Space;
    io.KeyMap[ImGuiKey_Enter] = sf::Keyboard::Return;
    io.KeyMap[ImGuiKey_Escape] = sf::Keyboard::Escape;
    // SFML does not tell the keypad's Enter apart from the main one.
    io.KeyMap[ImGuiKey_KeyPadEnter] = sf::Keyboard::Return;
    io.KeyMap[ImGuiKey_A] = sf::Keyboard::A;
    io.KeyMap[ImGuiKey_C] = sf::Keyboard::C;
    io.KeyMap[ImGuiKey_V] = sf::Keyboard::V;
    io.KeyMap[ImGuiKey_X] = sf::Keyboard::X;
    io.KeyMap[ImGuiKey_Y] = sf::Keyboard::Y;
    io.KeyMap[ImGuiKey_Z] = sf::Keyboard::Z;
}

bool keyInRange(int code) {
    return code >= 0 && code < static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool));
}

}  // namespace

namespace ImGui {
namespace SFML {

bool Init(sf::RenderWindow& window, bool loadDefaultFont) {
    if (binding.initialised) return true;
    binding = Binding{};

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "varnhollow_sfml";
    mapKeys(io);
    io.GetClipboardTextFn = getClipboardText;
    io.SetClipboardTextFn = setClipboardText;
    if (loadDefaultFont) io.Fonts->AddFontDefault();
    sf::Vector2u size = window.getSize();
    io.DisplaySize = ImVec2(static_cast<float>(size.x), static_cast<float>(size.y));

    // Makes no GL call; the font texture is made at the first Update.
    ImGui_ImplOpenGL2_Init();
    binding.initialised = true;
    return true;
}

void ProcessEvent(const sf::Event& event) {
    if (!binding.initialised) return;
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case sf::Event::MouseMoved:
        binding.mousePos = ImVec2(static_cast<float>(event.mouseMove.x), static_cast<float>(event.mouseMove.y));
        break;
    case sf::Event::MouseLeft:
        binding.mousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        break;
    case sf::Event::MouseButtonPressed: {
        int b = event.mouseButton.button;
        if (b < 0 || b >= MouseButtons) break;
        binding.mousePos = ImVec2(static_cast<float>(event.mouseButton.x), static_cast<float>(event.mouseButton.y));
        binding.mouseDown[b] = true;
        binding.mousePressedThisFrame[b] = true;
        binding.mouseReleaseQueued[b] = false;
        break;
    }
    case sf::Event::MouseButtonReleased: {
        int b = event.mouseButton.button;
        if (b < 0 || b >= MouseButtons) break;
        if (binding.mousePressedThisFrame[b])
            binding.mouseReleaseQueued[b] = true;
        else
            binding.mouseDown[b] = false;
        break;
    }
    case sf::Event::MouseWheelScrolled:
        if (event.mouseWheelScroll.wheel == sf::Mouse::HorizontalWheel)
            binding.wheelH += event.mouseWheelScroll.delta;
        else
            binding.wheel += event.mouseWheelScroll.delta;
        break;
    case sf::Event::KeyPressed:
    case sf::Event::KeyReleased:
        if (keyInRange(event.key.code)) io.KeysDown[event.key.code] = event.type == sf::Event::KeyPressed;
        break;
    case sf::Event::TextEntered:
        // Control characters arrive as key events already.
        if (event.text.unicode >= 32 && event.text.unicode != 127) io.AddInputCharacter(event.text.unicode);
        break;
    case sf::Event::LostFocus:
        io.AddFocusEvent(false);
        break;
    case sf::Event::GainedFocus:
        io.AddFocusEvent(true);
        break;
    default:
        break;
    }
}

void Update(sf::RenderWindow& window, sf::Time dt) {
    if (!binding.initialised) return;
    ImGuiIO& io = ImGui::GetIO();
    if (binding.frameOpen) {
        ImGui::EndFrame();
        binding.frameOpen = false;
    }

    sf::Vector2u size = window.getSize();
    io.DisplaySize = ImVec2(static_cast<float>(size.x), static_cast<float>(size.y));
    float seconds = dt.asSeconds();
    io.DeltaTime = seconds > 0 ? seconds : 1.0f / 1000000.0f;

    io.MousePos = binding.mousePos;
    for (int b = 0; b < MouseButtons; ++b) io.MouseDown[b] = binding.mouseDown[b];
    io.MouseWheel += binding.wheel;
    io.MouseWheelH += binding.wheelH;
    binding.wheel = binding.wheelH = 0;
    io.KeyCtrl = io.KeysDown[sf::Keyboard::LControl] || io.KeysDown[sf::Keyboard::RControl];
    io.KeyShift = io.KeysDown[sf::Keyboard::LShift] || io.KeysDown[sf::Keyboard::RShift];
    io.KeyAlt = io.KeysDown[sf::Keyboard::LAlt] || io.KeysDown[sf::Keyboard::RAlt];
    io.KeySuper = io.KeysDown[sf::Keyboard::LSystem] || io.KeysDown[sf::Keyboard::RSystem];

    // The releases held back for this frame take effect at the next one.
    for (int b = 0; b < MouseButtons; ++b) {
        binding.mousePressedThisFrame[b] = false;
        if (binding.mouseReleaseQueued[b]) {
            binding.mouseReleaseQueued[b] = false;
            binding.mouseDown[b] = false;
        }
    }

    sf::WindowHandle handle = window.isOpen() ? window.getSystemHandle() : 0;
    if (handle && window.setActive(true)) {
        if (handle != binding.rendererWindow) {
            // A new window with a new GL context: SFML's contexts share their
            // objects, so the old font texture is deleted from here and made
            // again for the new window.
            ImGui_ImplOpenGL2_DestroyDeviceObjects();
            binding.rendererWindow = handle;
        }
        ImGui_ImplOpenGL2_NewFrame();
    } else {
        // No window to draw on: the frame still runs (widgets may be called),
        // with the font built in memory only.
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ImGui::NewFrame();
    binding.frameOpen = true;
}

void Render(sf::RenderWindow& window) {
    if (!binding.initialised || !binding.frameOpen) return;
    binding.frameOpen = false;
    ImGui::Render();
    if (!window.isOpen() || window.getSystemHandle() != binding.rendererWindow) return;
    window.pushGLStates();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    window.popGLStates();
    // The renderer bound textures of its own behind SFML's back: SFML must
    // not take the texture it bound last for still bound, or its next text
    // would be drawn with the GUI's font.
    window.resetGLStates();
}

void Shutdown() {
    if (!binding.initialised) return;
    if (binding.frameOpen) {
        ImGui::EndFrame();
        binding.frameOpen = false;
    }
    if (ImGui::GetIO().Fonts->TexID) {
        // The window may be closed already; the font texture lives in SFML's
        // shared GL objects, so any context of ours can delete it.
        sf::Context context;
        ImGui_ImplOpenGL2_Shutdown();
    } else {
        ImGui_ImplOpenGL2_Shutdown();
    }
    ImGui::DestroyContext();
    binding = Binding{};
}

}  // namespace SFML
}  // namespace ImGui
