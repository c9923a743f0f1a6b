// The lobby client's one HTTP POST, in a file of its own: it needs none of
// the game's global services, so a program can send the game's requests
// without them.
#include "online/lobby.h"

#include "engine/curl_body.h"
#include "engine/json_read.h"
#include "online/lobby_protocol.h"

#include <curl/curl.h>

#include <cstdio>

namespace Lobby {

namespace {
using JsonRead::json;
}

std::size_t write_callback(char* data, std::size_t size, std::size_t nmemb, void* userdata) {
    // A reply beyond the limit is no reply: refusing it stops the transfer.
    return appendWithinCap(*static_cast<std::string*>(userdata), data, size, nmemb, LobbyProtocol::maxReplyBytes);
}

json runQuery(std::string url, json request) {
    if (url.empty()) {
        std::fprintf(stderr, "lobby: no server URL on the first line of save/serverList; nothing sent\n");
        return json();
    }
    CURL* curl = curl_easy_init();
    if (!curl) return json();
    std::string reply;
    // Not URL-encoded: the server reads the body as it is.
    const std::string body = "data=" + JsonRead::write(request);
    // The screen waits for every request, so each is bounded.
    setUpRequest(curl, url, 3L, 10L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(LobbyProtocol::maxReplyBytes));

    json result;
    if (curl_easy_perform(curl) == CURLE_OK) {
        result = JsonRead::parse(reply);
        if (result.is_discarded()) result = json{{"response", "BAD"}};
    }
    curl_easy_cleanup(curl);
    return result;
}

}  // namespace Lobby
