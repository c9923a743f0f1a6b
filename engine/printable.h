#pragma once
// Bytes from a file or from another player, made safe for one line of a log
// or a terminal: printable ASCII as it is, the backslash doubled, and every
// other byte (control characters, escape sequences, text that is not ASCII)
// as \xNN, so what arrives can never drive the terminal or break the line.

#include <cstddef>
#include <string>

inline std::string printable(const char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

inline std::string printable(const std::string& bytes) { return printable(bytes.data(), bytes.size()); }
