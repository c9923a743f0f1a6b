#pragma once
// Bytes from a file or from another player, made safe for one line of a log
// or a terminal: printable ASCII as it is, every other byte (control
// characters, escape sequences, text that is not ASCII) as \xNN.

#include <string>
#include <string_view>

inline std::string printable(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}
