#pragma once
// What a libcurl write callback does with a reply: the size * count bytes it
// is handed go onto the body, as long as the body stays within its cap.

#include <cstddef>
#include <string>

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
