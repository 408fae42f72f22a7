// The parts of a PE file that rtm reads as data: the headers, the section table, and single
// values and texts at RVAs. The cost is bounded by what is asked for, never by the file's size
// or by the counts the file claims, and exported names are found the way the Windows loader
// finds them, so that rtm and GetProcAddress agree.
#pragma once

#include "pe/ByteSource.h"
#include "pe/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kDelayImportDirectory = 13;

struct PeDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

class PeImage {
  public:
    // Reads the headers and the section table; valid() tells whether they make a PE file.
    explicit PeImage(const ByteSource& source);

    // "MZ", "PE\0\0" and a PE32 or PE32+ optional header.
    bool valid() const { return valid_; }
    uint16_t machine() const { return machine_; }
    bool is64Bit() const { return plus_; }
    // The DLL flag of the COFF characteristics.
    bool isDll() const { return (characteristics_ & 0x2000) != 0; }
    // Linked to run: no unresolved references.
    bool isExecutableImage() const { return (characteristics_ & 0x0002) != 0; }
    uint64_t imageBase() const { return imageBase_; }
    std::size_t pointerSize() const { return plus_ ? 8 : 4; }
    // A data directory; zero when the file has none at `index`.
    PeDirectory directory(std::size_t index) const;

    // Little-endian value of `size` bytes (at most 8) at `rva`; nullopt when not in the file.
    std::optional<uint64_t> numberAt(uint64_t rva, std::size_t size) const;
    // The NUL-terminated text at `rva`, when it ends within `limit` characters and within its
    // section's data in the file.
    std::optional<std::string> textAt(uint64_t rva, std::size_t limit) const;
    // strcmp(name, the text at `rva`) as -1, 0 or 1, reading no more of the text than `name`
    // needs; nullopt when that much of it is not in the file.
    std::optional<int> compareAt(uint64_t rva, std::string_view name) const;

  private:
    struct Section {
        uint32_t rva;
        uint32_t rawSize;
        uint32_t rawOffset;
    };
    struct Place {
        uint64_t offset;
        uint64_t available; // bytes of the section's data from there on
    };

    bool readHeaders();
    void readSections(uint64_t table, std::size_t claimed);
    std::optional<Place> locate(uint64_t rva) const;
    std::optional<uint64_t> numberAtOffset(uint64_t offset, std::size_t size) const;
    // Bytes at a file offset, through a small cache of blocks: the lookups come back to the
    // same few places of the file again and again.
    std::size_t read(uint64_t offset, char* out, std::size_t count) const;
    const std::string& block(uint64_t index) const;

    const ByteSource& source_;
    bool valid_ = false;
    bool plus_ = false;
    uint16_t machine_ = 0;
    uint16_t characteristics_ = 0;
    uint64_t imageBase_ = 0;
    std::vector<PeDirectory> directories_;
    std::vector<Section> sections_; // in ascending order of RVA
    mutable std::unordered_map<uint64_t, std::string> blocks_;
};

// What the headers of a file say about it, and whether it could be read at all.
struct PeFileFacts {
    bool readable = false;                         // the file could be opened and read
    FileRefusal refusal = FileRefusal::CannotOpen; // why not, when it could not
    bool portableExecutable = false; // MZ header, PE signature and a PE32 or PE32+ header
    uint16_t machine = 0;            // the COFF header's machine field
    bool is64Bit = false;            // a PE32+ optional header
    bool isDll = false;              // the DLL flag of the COFF characteristics
    bool isExecutableImage = false;  // linked to run: no unresolved references
};

// The facts of the headers of `image`, whose bytes could be read.
PeFileFacts HeaderFacts(const PeImage& image);

// How the loader takes one exported name.
struct ExportLookup {
    // The RVA GetProcAddress gives: found by its binary search over the sorted name table,
    // not forwarded to another DLL. nullopt when the loader does not find it.
    std::optional<uint32_t> rva;
    // Only when the loader misses it: the name is in the table nonetheless, out of order
    // (the table is not sorted), and `listedRva` is what its entry leads to, if anything.
    bool listedOutOfOrder = false;
    std::optional<uint32_t> listedRva;
    // The loader's search found the name, also when it is forwarded to another DLL.
    bool found = false;
};

// Looks each of `names` up once; one lookup per name, in order.
std::vector<ExportLookup> FindExports(const PeImage& image,
                                      const std::vector<std::string_view>& names);

// Whether the export table has an entry for `ordinal` (an import by number).
bool ExportsOrdinal(const PeImage& image, uint32_t ordinal);
