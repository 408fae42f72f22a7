// SHA-256 through bcrypt's hash objects, which exist from Windows Vista on (BCryptHash, the
// one-call form, only from Windows 10).
#include "fix/Sha256.h"

#include "UniqueHandle.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace {

struct AlgorithmTraits {
    using pointer = BCRYPT_ALG_HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashTraits {
    using pointer = BCRYPT_HASH_HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { BCryptDestroyHash(handle); }
};

constexpr std::size_t kDigestSize = 32;

std::string Hex(const unsigned char* bytes, std::size_t size) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// Feeds what `next` hands out (false when it fails, an empty piece at the end) into one hash.
template <typename Next> std::optional<std::string> Digest(Next next) {
    UniqueHandle<AlgorithmTraits> algorithm;
    if (BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
        return std::nullopt;
    }
    UniqueHandle<HashTraits> hash;
    if (BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0) != 0) {
        return std::nullopt;
    }
    std::string_view piece;
    for (;;) {
        if (!next(piece)) {
            return std::nullopt;
        }
        if (piece.empty()) {
            break;
        }
        if (BCryptHashData(hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())),
                           static_cast<ULONG>(piece.size()), 0) != 0) {
            return std::nullopt;
        }
    }
    unsigned char digest[kDigestSize] = {};
    if (BCryptFinishHash(hash.get(), digest, sizeof(digest), 0) != 0) {
        return std::nullopt;
    }
    return Hex(digest, sizeof(digest));
}

} // namespace

std::string HexOf(std::string_view bytes) {
    return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::string> Sha256Hex(std::string_view bytes) {
    constexpr std::size_t kPiece = 1u << 20;
    std::size_t at = 0;
    return Digest([&](std::string_view& piece) {
        piece = bytes.substr(at, kPiece);
        at += piece.size();
        return true;
    });
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
    const unique_hfile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return std::nullopt;
    }
    std::vector<char> buffer(1u << 16);
    return Digest([&](std::string_view& piece) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            return false;
        }
        piece = std::string_view(buffer.data(), got);
        return true;
    });
}
