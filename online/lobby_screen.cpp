// The lobby screen: the GUI window "Browser" with the room list (Refresh,
// Create, Join) or, inside a room, its players until the room is full.
#include "engine/input_interpreter.h"
#include "engine/video.h"
#include "online/lobby.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

namespace Lobby {

namespace {

// A status request on the first frame in a room, then every 151 frames.
const int statusInterval = 150;

int roomSize(int format) { return 2 * format + 2; }

void header(const char* label) {
    ImGui::TableNextColumn();
    if (label) ImGui::TableHeader(label);
}

}  // namespace

Screen::Screen(Player::Config character) : config(std::move(character)) { refreshConfigTexts(); }

bool Screen::over() const { return filled || !open || !g::video.isOpen(); }

bool Screen::frame() {
    if (over()) return false;
    g::input.pollEvents();
    g::video.clear();

    const auto w = static_cast<float>(g::video.width());
    const auto h = static_cast<float>(g::video.height());
    ImGui::SetNextWindowPos(ImVec2(64, 64), 0, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w - 128, h - 128), 0);
    // Drawn even when collapsed: the countdown and the full-room test go on.
    ImGui::Begin("Browser", &open);
    if (room.code == -1)
        drawRoomList();
    else
        drawRoom();
    ImGui::End();
    g::video.display();

    if (room.code != -1 && room.good()) filled = true;
    return !over();
}

Room Screen::finish() {
    if (room.code != -1 && !room.good() && answered) leaveRoom(room.code);
    return room;
}

void Screen::enter(int code, const std::string& password) {
    if (!joinRoom(code, password, config, -1)) return;
    room.code = code;
    poll();
}

void Screen::poll() {
    const int code = room.code;
    if (statusRoom(room, answered))
        refreshConfigTexts();
    else
        room.code = -1;
    // Out of the room without a leave of our own: free the place we held
    // (a server that did not answer at all would not answer that either).
    if (room.code == -1 && answered) leaveRoom(code);
}

void Screen::refreshConfigTexts() {
    for (std::size_t i = 0; i < 4; i++) configText[i] = room.player_data[i].config.saveToText();
}

void Screen::drawRoomList() {
    if (ImGui::BeginTable("Lobbies", 4, 0, ImVec2(0, 0), 0)) {
        ImGui::TableNextRow(0, 0);
        header("Code");
        header("Players");
        header("Password");
        header(nullptr);
        for (std::size_t i = 0; i < rooms.size(); i++) {
            Room& listed = rooms[i];
            const std::string code = std::to_string(listed.code);
            // The server's list may hold one code twice; the row number
            // keeps each row's widgets apart.
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow(0, 0);
            ImGui::TableNextColumn();
            ImGui::Text("%d", listed.code);
            ImGui::TableNextColumn();
            ImGui::Text("%d/%d", listed.player_count, listed.player_max);
            ImGui::TableNextColumn();
            ImGui::InputText(("##Password" + code).c_str(), &listed.password, ImGuiInputTextFlags_Password);
            ImGui::TableNextColumn();
            if (ImGui::Button(("Join##" + code).c_str(), ImVec2(0, 0))) enter(listed.code, listed.password);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    if (ImGui::Button("Refresh", ImVec2(0, 0))) rooms = fetchRooms();
    if (ImGui::Button("Create", ImVec2(0, 0))) {
        const int code = createRoom(roomSize(format), room.password);
        if (code != -1) enter(code, room.password);
    }
    const char* formats[] = {"1v1", "2v2"};
    if (ImGui::Combo("Format", &format, formats, 2, -1)) room.player_max = roomSize(format);
    ImGui::InputText("Password", &room.password, ImGuiInputTextFlags_Password);
}

void Screen::drawRoom() {
    ImGui::Text("Room Code: %d", room.code);
    bool left = false;
    if (ImGui::Button("Leave", ImVec2(0, 0)) && leaveRoom(room.code, answered)) {
        room.code = -1;
        left = true;
    }
    // The countdown runs only while in a room.
    if (!left && --countdown < 0) {
        poll();
        countdown = statusInterval;
    }
    if (ImGui::BeginTable("Players", 2, 0, ImVec2(0, 0), 0)) {
        ImGui::TableNextRow(0, 0);
        header("Remote");
        header("Config");
        for (std::size_t i = 0; i < 4; i++) {
            ImGui::TableNextRow(0, 0);
            ImGui::TableNextColumn();
            ImGui::Text("%s", room.player_data[i].remote.c_str());
            ImGui::TableNextColumn();
            ImGui::Text("%s", configText[i].c_str());
        }
        ImGui::EndTable();
    }
}

Room run(Player::Config config) {
    Screen screen(std::move(config));
    while (screen.frame()) {
    }
    return screen.finish();
}

}  // namespace Lobby
