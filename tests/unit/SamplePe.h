// Small PE files built in memory for tests: an x86-64 DLL with the engine's exports by default,
// or a 32-bit file, a program, one whose version export is missing, null or forwarded, and the
// crafted shapes that must stay cheap to read: many sections, many names, names out of order,
// and import tables. The headers are complete enough for the system's loader to map the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The order of the export name table.
enum class NameOrder {
    Sorted,       // as the loader needs it
    VersionFirst, // gZBRTVersion moved to the front, before names that sort below it
    Reversed,
    Shuffled, // in an order drawn from `shuffleSeed`
};

struct PeShape {
    uint16_t machine = 0x8664; // x86-64
    bool plus = true;          // PE32+
    bool dll = true;
    std::optional<std::string> version = std::string("19.0"); // nullopt: no gZBRTVersion export
    bool enable = true;
    bool nullPointer = false;
    bool forwardVersion = false; // the export names another DLL's symbol
    std::size_t extraNames = 0;  // more exports, named Name00000, Name00001, ...
    NameOrder order = NameOrder::Sorted;
    unsigned shuffleSeed = 0;
    std::size_t extraSections = 0;    // empty sections before the one that holds everything
    std::vector<std::string> imports; // DLL names of the import table
    // The functions taken from each of `imports`, by name ("#N": by ordinal N); none when
    // shorter.
    std::vector<std::vector<std::string>> importFunctions;
    std::vector<std::string> delayImports; // DLL names of the delay-load import table
};

inline constexpr std::size_t kSectionFileOffset = 0x400; // without extra sections
inline constexpr uint32_t kSectionRva = 0x1000;
inline constexpr std::size_t kSectionSize = 0x400; // without extra names or imports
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
    if (bytes.size() < offset + text.size() + 1) {
        bytes.resize(offset + text.size() + 1, '\0');
    }
    bytes.replace(offset, text.size() + 1, text.c_str(), text.size() + 1);
}

inline std::size_t AlignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The RVA of the section that holds everything: after the extra sections, which come first.
inline uint32_t DataRva(const PeShape& shape) {
    return kSectionRva + static_cast<uint32_t>(0x1000 * shape.extraSections);
}

struct SampleExport {
    std::string name;
    uint32_t rva;
};

// The exports of a shape, in the order of its name table.
inline std::vector<SampleExport> SampleExports(const PeShape& shape) {
    const uint32_t data = DataRva(shape);
    std::vector<SampleExport> exports;
    if (shape.enable) {
        exports.push_back({"EnableBackwardCompatibleLoad", data + 0x380});
    }
    for (std::size_t i = 0; i < shape.extraNames; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "Name%05zu", i);
        exports.push_back({name, data + 0x380});
    }
    if (shape.version) {
        // A forwarded export points into the export directory, at a "dll.name" text.
        exports.push_back({"gZBRTVersion", shape.forwardVersion ? data + 0x10 : data + 0x200});
    }
    std::sort(exports.begin(), exports.end(),
              [](const SampleExport& a, const SampleExport& b) { return a.name < b.name; });
    if (shape.order == NameOrder::Shuffled) {
        std::mt19937 draw(shape.shuffleSeed);
        std::shuffle(exports.begin(), exports.end(), draw);
    } else if (shape.order == NameOrder::Reversed) {
        std::reverse(exports.begin(), exports.end());
    } else if (shape.order == NameOrder::VersionFirst && shape.version) {
        std::stable_partition(exports.begin(), exports.end(),
                              [](const SampleExport& e) { return e.name == "gZBRTVersion"; });
    }
    return exports;
}

// Writes the export tables: up to 16 exports at fixed places of the section (the version's
// variable at 0x200, its text at 0x300), more from `appendix` on. Returns the appendix's end.
inline std::size_t PutExports(std::string& bytes, std::size_t base, const PeShape& shape,
                              std::size_t appendix) {
    const uint32_t data = DataRva(shape);
    const std::vector<SampleExport> exports = SampleExports(shape);
    const bool fits = exports.size() <= 16;
    const std::size_t functions = fits ? 0x40 : appendix;
    const std::size_t names = fits ? 0x80 : functions + 4 * exports.size();
    const std::size_t ordinals = fits ? 0xC0 : names + 4 * exports.size();
    std::size_t text = fits ? 0x100 : AlignUp(ordinals + 2 * exports.size(), 16);
    Put(bytes, base + 20, exports.size(), 4);
    Put(bytes, base + 24, exports.size(), 4);
    Put(bytes, base + 28, data + functions, 4);
    Put(bytes, base + 32, data + names, 4);
    Put(bytes, base + 36, data + ordinals, 4);
    for (std::size_t i = 0; i < exports.size(); ++i) {
        Put(bytes, base + functions + 4 * i, exports[i].rva, 4);
        Put(bytes, base + names + 4 * i, data + text, 4);
        Put(bytes, base + ordinals + 2 * i, i, 2);
        PutText(bytes, base + text, exports[i].name);
        text += exports[i].name.size() + 1;
    }
    return fits ? appendix : AlignUp(text, 16);
}

// Writes the import tables from `appendix` on; returns the appendix's end. An import's
// functions are listed in its lookup and address tables (hint/name entries, or ordinals).
inline std::size_t PutImports(std::string& bytes, std::size_t base, std::size_t directories,
                              const PeShape& shape, std::size_t appendix) {
    const uint32_t data = DataRva(shape);
    if (shape.imports.empty() && shape.delayImports.empty()) {
        return appendix;
    }
    std::size_t at = appendix;
    const std::size_t emptyThunk = at;
    at += 16;
    if (!shape.imports.empty()) {
        const std::size_t table = at;
        at += 20 * (shape.imports.size() + 1);
        Put(bytes, directories + 8, data + table, 4);
        Put(bytes, directories + 12, 20 * (shape.imports.size() + 1), 4);
        const std::size_t pointer = shape.plus ? 8 : 4;
        for (std::size_t i = 0; i < shape.imports.size(); ++i) {
            const std::vector<std::string> none;
            const std::vector<std::string>& functions =
                i < shape.importFunctions.size() ? shape.importFunctions[i] : none;
            std::size_t lookup = emptyThunk;
            std::size_t addresses = emptyThunk + 8;
            if (!functions.empty()) {
                at = AlignUp(at, 8);
                lookup = at;
                at += pointer * (functions.size() + 1);
                addresses = at;
                at += pointer * (functions.size() + 1);
                for (std::size_t f = 0; f < functions.size(); ++f) {
                    uint64_t entry = 0;
                    if (functions[f].rfind('#', 0) == 0) {
                        entry =
                            (uint64_t{1} << (8 * pointer - 1)) | std::stoul(functions[f].substr(1));
                    } else {
                        at = AlignUp(at, 2);
                        entry = data + at;
                        PutText(bytes, base + at + 2, functions[f]);
                        at += 2 + functions[f].size() + 1;
                    }
                    Put(bytes, base + lookup + pointer * f, entry, pointer);
                    Put(bytes, base + addresses + pointer * f, entry, pointer);
                }
            }
            Put(bytes, base + table + 20 * i, data + lookup, 4);
            Put(bytes, base + table + 20 * i + 12, data + at, 4);
            Put(bytes, base + table + 20 * i + 16, data + addresses, 4);
            PutText(bytes, base + at, shape.imports[i]);
            at += shape.imports[i].size() + 1;
        }
    }
    if (!shape.delayImports.empty()) {
        at = AlignUp(at, 16);
        const std::size_t table = at;
        at += 32 * (shape.delayImports.size() + 1);
        Put(bytes, directories + 8 * 13, data + table, 4);
        Put(bytes, directories + 8 * 13 + 4, 32 * (shape.delayImports.size() + 1), 4);
        for (std::size_t i = 0; i < shape.delayImports.size(); ++i) {
            const std::size_t descriptor = base + table + 32 * i;
            Put(bytes, descriptor, 1, 4); // the fields are RVAs
            Put(bytes, descriptor + 4, data + at, 4);
            Put(bytes, descriptor + 8, data + emptyThunk, 4);
            Put(bytes, descriptor + 12, data + emptyThunk, 4);
            Put(bytes, descriptor + 16, data + emptyThunk + 8, 4);
            PutText(bytes, base + at, shape.delayImports[i]);
            at += shape.delayImports[i].size() + 1;
        }
    }
    return AlignUp(at, 16);
}

// One section at RVA 0x1000 (after the extra sections) holds the export directory, its tables, the
// names, the version variable and its text, and the import tables; extra sections hold nothing.
inline std::string BuildPe(const PeShape& shape) {
    const uint32_t data = DataRva(shape);
    const std::size_t coff = 0x44;
    const std::size_t optionalSize = shape.plus ? 240 : 224;
    const std::size_t optional = coff + 20;
    const std::size_t sectionTable = optional + optionalSize;
    const std::size_t sectionCount = 1 + shape.extraSections;
    const std::size_t base =
        std::max(kSectionFileOffset, AlignUp(sectionTable + 40 * sectionCount, 0x200));

    std::string bytes(base + kSectionSize, '\0');
    Put(bytes, 0, 0x5A4D, 2);
    Put(bytes, 0x3C, 0x40, 4);
    Put(bytes, 0x40, 0x4550, 4);
    Put(bytes, coff, shape.machine, 2);
    Put(bytes, coff + 2, sectionCount, 2);
    Put(bytes, coff + 16, optionalSize, 2);
    Put(bytes, coff + 18, shape.dll ? 0x2022 : 0x0022, 2);
    Put(bytes, optional, shape.plus ? 0x20B : 0x10B, 2);
    const uint64_t imageBase = shape.plus ? kImageBase : 0x10000000u;
    Put(bytes, optional + (shape.plus ? 24 : 28), imageBase, shape.plus ? 8 : 4);
    Put(bytes, optional + 32, 0x1000, 4); // section alignment
    Put(bytes, optional + 36, 0x200, 4);  // file alignment
    Put(bytes, optional + 40, 6, 2);      // operating system version
    Put(bytes, optional + 48, 6, 2);      // subsystem version
    Put(bytes, optional + 60, base, 4);   // size of the headers
    Put(bytes, optional + 68, 2, 2);      // a GUI program
    Put(bytes, optional + (shape.plus ? 108 : 92), 16, 4);
    const std::size_t directories = optional + (shape.plus ? 112 : 96);
    Put(bytes, directories, data, 4);
    Put(bytes, directories + 4, 0x40, 4);

    std::size_t end = PutExports(bytes, base, shape, kSectionSize);
    end = PutImports(bytes, base, directories, shape, end);
    if (shape.version) {
        const uint64_t pointer = shape.nullPointer ? 0 : imageBase + data + 0x300;
        Put(bytes, base + 0x200, pointer, shape.plus ? 8 : 4);
        PutText(bytes, base + 0x300, *shape.version);
    }
    const std::size_t size = AlignUp(end, 0x200);
    bytes.resize(base + size, '\0');
    const std::size_t mapped = AlignUp(size, 0x1000);
    Put(bytes, optional + 56, data + mapped, 4); // size of the image

    // The extra sections, empty, a page each, come first in the table; the last one holds the
    // data, so that a reader looking through the table in order reaches it last.
    for (std::size_t i = 0; i <= shape.extraSections; ++i) {
        const std::size_t header = sectionTable + 40 * i;
        const bool last = i == shape.extraSections;
        Put(bytes, header + 8, last ? size : 0x1000, 4);
        Put(bytes, header + 12, kSectionRva + 0x1000 * i, 4);
        Put(bytes, header + 16, last ? size : 0, 4);
        Put(bytes, header + 20, last ? base : 0, 4);
        Put(bytes, header + 36, 0xC0000040, 4); // initialised data, read and write
    }
    return bytes;
}
