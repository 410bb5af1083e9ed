// Recognising files by their content: a SHA-256 digest, which no one can match with other bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The SHA-256 digest of `bytes`, its 32 bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// The same digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
