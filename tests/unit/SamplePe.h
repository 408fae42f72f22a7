// Small PE files built in memory for tests: an x86-64 DLL with the engine's exports by default,
// or a 32-bit file, a program, or one whose version export is missing, null or forwarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PeShape {
    uint16_t machine = 0x8664; // x86-64
    bool plus = true;          // PE32+
    bool dll = true;
    std::optional<std::string> version = std::string("19.0"); // nullopt: no gZBRTVersion export
    bool enable = true;
    bool nullPointer = false;
    bool forwardVersion = false; // the export names another DLL's symbol
};

inline constexpr std::size_t kSectionFileOffset = 0x400;
inline constexpr uint32_t kSectionRva = 0x1000;
inline constexpr std::size_t kSectionSize = 0x400;
inline constexpr uint64_t kImageBase = 0x180000000ull;

inline void Put(std::string& bytes, std::size_t offset, uint64_t value, std::size_t size) {
    if (bytes.size() < offset + size) {
        bytes.resize(offset + size, '\0');
    }
    for (std::size_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline void PutText(std::string& bytes, std::size_t offset, const std::string& text) {
    bytes.replace(offset, text.size() + 1, text.c_str(), text.size() + 1);
}

// One section at RVA 0x1000 holds the export directory, its tables, the names, the version
// variable and its text.
inline std::string BuildPe(const PeShape& shape) {
    std::string bytes(kSectionFileOffset + kSectionSize, '\0');
    Put(bytes, 0, 0x5A4D, 2);
    Put(bytes, 0x3C, 0x40, 4);
    Put(bytes, 0x40, 0x4550, 4);
    const std::size_t coff = 0x44;
    const std::size_t optionalSize = shape.plus ? 240 : 224;
    Put(bytes, coff, shape.machine, 2);
    Put(bytes, coff + 2, 1, 2);
    Put(bytes, coff + 16, optionalSize, 2);
    Put(bytes, coff + 18, shape.dll ? 0x2022 : 0x0022, 2);
    const std::size_t optional = coff + 20;
    Put(bytes, optional, shape.plus ? 0x20B : 0x10B, 2);
    const uint64_t imageBase = shape.plus ? kImageBase : 0x10000000u;
    Put(bytes, optional + (shape.plus ? 24 : 28), imageBase, shape.plus ? 8 : 4);
    Put(bytes, optional + (shape.plus ? 108 : 92), 16, 4);
    const std::size_t directories = optional + (shape.plus ? 112 : 96);
    Put(bytes, directories, kSectionRva, 4);
    Put(bytes, directories + 4, 0x40, 4);
    const std::size_t section = optional + optionalSize;
    Put(bytes, section + 8, kSectionSize, 4);
    Put(bytes, section + 12, kSectionRva, 4);
    Put(bytes, section + 16, kSectionSize, 4);
    Put(bytes, section + 20, kSectionFileOffset, 4);

    struct Export {
        const char* name;
        uint32_t rva;
    };
    std::vector<Export> exports;
    if (shape.enable) {
        exports.push_back({"EnableBackwardCompatibleLoad", kSectionRva + 0x380});
    }
    if (shape.version) {
        // A forwarded export points into the export directory, at a "dll.name" text.
        exports.push_back(
            {"gZBRTVersion", shape.forwardVersion ? kSectionRva + 0x10 : kSectionRva + 0x200});
    }
    const std::size_t base = kSectionFileOffset;
    Put(bytes, base + 20, exports.size(), 4);
    Put(bytes, base + 24, exports.size(), 4);
    Put(bytes, base + 28, kSectionRva + 0x40, 4);
    Put(bytes, base + 32, kSectionRva + 0x80, 4);
    Put(bytes, base + 36, kSectionRva + 0xC0, 4);
    std::size_t names = 0x100;
    for (std::size_t i = 0; i < exports.size(); ++i) {
        Put(bytes, base + 0x40 + 4 * i, exports[i].rva, 4);
        Put(bytes, base + 0x80 + 4 * i, kSectionRva + names, 4);
        Put(bytes, base + 0xC0 + 2 * i, i, 2);
        PutText(bytes, base + names, exports[i].name);
        names += std::string(exports[i].name).size() + 1;
    }
    if (shape.version) {
        const uint64_t pointer = shape.nullPointer ? 0 : imageBase + kSectionRva + 0x300;
        Put(bytes, base + 0x200, pointer, shape.plus ? 8 : 4);
        PutText(bytes, base + 0x300, *shape.version);
    }
    return bytes;
}
