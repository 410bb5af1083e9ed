// Recognising files by their content: a SHA-256 digest, which no one can match with other bytes.
#pragma once

#include <string>
#include <string_view>

// The SHA-256 digest of `bytes`, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
