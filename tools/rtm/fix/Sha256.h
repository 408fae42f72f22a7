// SHA-256 of the files the journal keeps, by Windows' own cryptography (CNG), so that undo puts
// back only the bytes it took.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `bytes` as lower-case hex digits, two a byte.
std::string HexOf(std::string_view bytes);
// The digest of `bytes` as 64 lower-case hex digits; nullopt when the system cannot hash.
std::optional<std::string> Sha256Hex(std::string_view bytes);
// The digest of the file's bytes, read in pieces; nullopt when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);
