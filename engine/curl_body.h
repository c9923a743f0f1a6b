#pragma once
// What every libcurl request of ours shares: how a handle is set up, and what
// a write callback does with a reply (the size * count bytes it is handed go
// onto the body, as long as the body stays within its cap).

#include <curl/curl.h>

#include <cstddef>
#include <string>

// Points the handle at `url` the way each of our requests goes: only http
// and https (a URL from the settings never names a file or another
// protocol), no redirects, a bounded connection and a bounded whole request
// (the screen or the start-up waits for it), no signals, and no wait at the
// end for libcurl's name-lookup thread, which a silent name server would
// hold past the time-out (10 s).
inline void setUpRequest(CURL* curl, const std::string& url, long connectSeconds, long totalSeconds) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
}

// The bytes taken (size * count), or 0 when they would take the body past
// `cap`; libcurl stops a transfer whose callback takes fewer bytes than given.
inline std::size_t appendWithinCap(std::string& body, const char* data, std::size_t size, std::size_t count,
                                   std::size_t cap) {
    // Checked by division first: size * count may not fit in a size_t.
    if (body.size() > cap || (size != 0 && count > (cap - body.size()) / size)) return 0;
    const std::size_t bytes = size * count;
    body.append(data, bytes);
    return bytes;
}
