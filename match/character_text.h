#pragma once
// The longest character text the game reads, from a file or from another
// player. A character is a few kilobytes; a text far beyond that is refused
// before it is parsed. The lobby server holds its players' texts to the same.

#include <cstddef>

constexpr std::size_t characterTextLimit = 64 * 1024;
