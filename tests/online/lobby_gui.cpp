#include "lobby_gui.h"

#include "engine/save.h"
#include "engine/video.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace LobbyGui {

namespace {

// The ids the GUI library gives: a window's from its name, an item's from
// its label within the ids pushed around it (a table pushes its own, the
// screen pushes each row's number).
ImGuiID browser() { return ImHashStr("Browser"); }

ImGuiID inBrowser(const std::string& label) { return ImHashStr(label.c_str(), 0, browser()); }

}  // namespace

void openWindow(unsigned width, unsigned height) {
    g::save.width = static_cast<int>(width);
    g::save.height = static_cast<int>(height);
    g::save.displayMode = 0;
    g::save.vsync = false;
    if (g::video.guiStarted())
        g::video.reload();
    else
        g::video.init("Varnhollow");
    g::video.setFramerateLimit(0);
}

void press(const std::string& label) { ImGui::ActivateItem(inBrowser(label)); }

void pressInRow(const std::string& table, int row, const std::string& label) {
    const ImGuiID rowId = ImHashData(&row, sizeof row, inBrowser(table));
    ImGui::ActivateItem(ImHashStr(label.c_str(), 0, rowId));
}

void closeBrowser() { press("#CLOSE"); }

}  // namespace LobbyGui
