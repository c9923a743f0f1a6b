// Video settings, character slots, the lobby server list and the network
// identity (game port and public address).
#include "engine/curl_body.h"
#include "engine/file_read.h"
#include "engine/json_read.h"
#include "engine/save.h"
#include "engine/settings_file.h"

#include <SFML/Window/VideoMode.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

const char* const videoFile = "save/video.json";
const char* const ipEchoFile = "save/ipEchoServer";
const char* const defaultIpEchoUrl = "https://api.ipify.org/";
// A dotted IPv4 address is at most 15 bytes; anything much longer is not one.
const std::size_t addressBodyLimit = 64;
const int maxWindowSide = 16384;

const char* const serverListFile = "save/serverList";
// A list of a few URLs; a file much longer is not one, and is not read.
const std::size_t urlFileLimit = 16 * 1024;

// A plain-text setting of save/, with a line naming the file and `instead`
// when it is there and cannot be read.
FileRead readUrlFile(const char* file, std::string& text, const std::string& instead) {
    std::string why;
    const FileRead got = readRegularFile(file, text, urlFileLimit, &why);
    if (got != FileRead::Read && got != FileRead::Missing)
        std::fprintf(stderr, "%s could not be read (%s); %s\n", file, why.c_str(), instead.c_str());
    return got;
}

std::string playerFile(int slot) { return "save/player" + std::to_string(slot) + ".json"; }

std::string trim(const std::string& text) {
    const char* space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// Four decimal numbers 0..255 joined by dots, without leading zeros.
bool isDottedIPv4(const std::string& text) {
    int groups = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            i++;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        groups++;
        if (groups == 4) return i == text.size();
        if (i >= text.size() || text[i] != '.') return false;
        i++;
    }
}

// A JSON integer that a window side can be; a size no window can have is a
// broken file, not a request, and keeps the default.
void takeWindowSide(const JsonRead::json& doc, const char* key, int& out) {
    const JsonRead::json* v = JsonRead::member(doc, key);
    if (!v || !v->is_number_integer()) return;
    if (v->is_number_unsigned()) {
        const auto value = v->get<std::uint64_t>();
        if (value >= 1 && value <= static_cast<std::uint64_t>(maxWindowSide)) out = static_cast<int>(value);
    } else {
        const auto value = v->get<std::int64_t>();
        if (value >= 1 && value <= maxWindowSide) out = static_cast<int>(value);
    }
}

// The video settings file's object.
JsonRead::json videoObject(const SaveManager& store) {
    JsonRead::json doc = JsonRead::json::object();
    doc["width"] = store.width;
    doc["height"] = store.height;
    doc["displayMode"] = store.displayMode;
    doc["vsync"] = store.vsync;
    return doc;
}

}  // namespace

// ---- Video settings ----

void SaveManager::loadVideoConfig() {
    const std::vector<sf::VideoMode> modes = sf::VideoMode::getFullscreenModes();
    if (modes.empty()) {
        width = 1280;
        height = 720;
    } else {
        width = static_cast<int>(modes.front().width);
        height = static_cast<int>(modes.front().height);
    }
    displayMode = 2;
    vsync = true;

    SettingsFile::read(videoFile, "the default video settings", [this](const JsonRead::json& doc) {
        takeWindowSide(doc, "width", width);
        takeWindowSide(doc, "height", height);
        JsonRead::takeInt(doc, "displayMode", displayMode);
        JsonRead::takeBool(doc, "vsync", vsync);
        return videoObject(*this);
    });
}

bool SaveManager::saveVideoConfig() { return SettingsFile::write(videoFile, JsonRead::write(videoObject(*this))); }

// ---- Character slots ----

void SaveManager::loadPlayerConfig(int slot) {
    if (slot < 0 || slot >= CharacterSlots) return;
    // Start-up reads each slot once, over an empty character.
    playerConfigs[slot].loadFromFile(playerFile(slot), "an empty character");
}

bool SaveManager::savePlayerConfig(int slot, Player::Config config) {
    if (slot < 0 || slot >= CharacterSlots) return false;
    playerConfigs[slot] = std::move(config);
    return playerConfigs[slot].saveToFile(playerFile(slot));
}

Player::Config SaveManager::getPlayerConfig(int slot) {
    if (slot < 0 || slot >= CharacterSlots) return Player::Config();
    return playerConfigs[slot];
}

// ---- Server list ----

void SaveManager::loadServerList() {
    std::string text;
    if (readUrlFile(serverListFile, text, "no lobby server is known") != FileRead::Read) return;
    // Every line end closes an entry and what follows the last one is an
    // entry too, so a final line end gives an empty last entry.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        serverList.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string SaveManager::getServer(int index) {
    if (serverList.empty()) return "";
    const int last = static_cast<int>(serverList.size()) - 1;
    return serverList[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

// ---- Network identity ----

std::string SaveManager::getNetworkAddress() const { return networkAddress + ":" + std::to_string(port); }

void SaveManager::loadIpEchoUrl() {
    // With no address service of the player's own, the public one; said,
    // since the lobby server may refuse the address it gives.
    ipEchoUrl = defaultIpEchoUrl;
    const std::string instead = std::string("asking ") + defaultIpEchoUrl + " for the public address";
    std::string text;
    const FileRead got = readUrlFile(ipEchoFile, text, instead);
    if (got != FileRead::Read && got != FileRead::Missing) return;
    const std::string line = trim(text.substr(0, text.find('\n')));
    if (!line.empty())
        ipEchoUrl = line;
    else
        std::fprintf(stderr, "%s %s; %s\n", ipEchoFile, got == FileRead::Missing ? "is missing" : "names no URL",
                     instead.c_str());
}

size_t write_callbackz(char* data, size_t size, size_t count, std::string* body) {
    // An echo reply is a few bytes; a larger body is not an address, and
    // refusing it (libcurl then stops the transfer) keeps memory bounded.
    return appendWithinCap(*body, data, size, count, addressBodyLimit);
}

void SaveManager::requestNetworkAddress() {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    std::string body;
    // Start-up waits for this request, so a dead network must not hold the
    // window back for long.
    setUpRequest(curl, ipEchoUrl, 3L, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callbackz);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        const std::string address = trim(body);
        // Only a plain address is handed to other players: an error page or
        // a proxy's reply must not become our "remote".
        if (status == 200 && isDottedIPv4(address)) networkAddress = address;
    }
    curl_easy_cleanup(curl);
}
