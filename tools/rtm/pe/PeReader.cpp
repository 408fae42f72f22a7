// Reads a PE file as data. Every offset and count comes from the file itself, so each is
// checked against what is there, and none decides how much is read: the section table is read
// once (it cannot exceed 65,535 entries), names are found by the loader's binary search, and
// the one linear pass over the names, made only to tell why the loader missed a name, stops at
// the number of functions an export table can address.
#include "pe/PeReader.h"

#include <algorithm>

namespace {

constexpr std::size_t kDosLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// The loader reads no more data directories than these, whatever the header claims.
constexpr std::size_t kMaxDirectories = 16;
// Ordinals are 16 bits wide: a table with more names than this only repeats functions.
constexpr uint64_t kMaxScannedNames = 0x10000;
constexpr std::size_t kBlockSize = 0x1000;
constexpr std::size_t kMaxCachedBlocks = 1024; // 4 MB

uint64_t LittleEndian(const char* bytes, std::size_t size) {
    uint64_t value = 0;
    for (std::size_t i = size; i > 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i - 1]);
    }
    return value;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

PeImage::PeImage(const ByteSource& source) : source_(source) {
    valid_ = readHeaders();
}

bool PeImage::readHeaders() {
    if (numberAtOffset(0, 2) != 0x5A4D) { // "MZ"
        return false;
    }
    const auto peOffset = numberAtOffset(kDosLfanewOffset, 4);
    if (!peOffset || numberAtOffset(*peOffset, 4) != 0x4550) { // "PE\0\0"
        return false;
    }
    const uint64_t coff = *peOffset + 4;
    const auto machineField = numberAtOffset(coff, 2);
    const auto sections = numberAtOffset(coff + 2, 2);
    const auto optionalSize = numberAtOffset(coff + 16, 2);
    const auto characteristicsField = numberAtOffset(coff + 18, 2);
    const uint64_t optional = coff + kCoffHeaderSize;
    const auto magic = numberAtOffset(optional, 2);
    if (!machineField || !sections || !optionalSize || !characteristicsField || !magic ||
        (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
        return false;
    }
    plus_ = *magic == kPe32PlusMagic;
    machine_ = static_cast<uint16_t>(*machineField);
    characteristics_ = static_cast<uint16_t>(*characteristicsField);
    imageBase_ = numberAtOffset(optional + (plus_ ? 24 : 28), plus_ ? 8 : 4).value_or(0);
    const uint64_t sectionTable = optional + *optionalSize;
    const uint64_t directories = optional + (plus_ ? 112 : 96);
    const uint64_t directoryCount = std::min<uint64_t>(
        numberAtOffset(optional + (plus_ ? 108 : 92), 4).value_or(0), kMaxDirectories);
    for (uint64_t i = 0; i < directoryCount && directories + 8 * (i + 1) <= sectionTable; ++i) {
        PeDirectory entry;
        entry.rva = static_cast<uint32_t>(numberAtOffset(directories + 8 * i, 4).value_or(0));
        entry.size = static_cast<uint32_t>(numberAtOffset(directories + 8 * i + 4, 4).value_or(0));
        directories_.push_back(entry);
    }
    readSections(sectionTable, static_cast<std::size_t>(*sections));
    return true;
}

// The entries that are in the file, of the count the header claims.
void PeImage::readSections(uint64_t table, std::size_t claimed) {
    if (table >= source_.size()) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(
        std::min<uint64_t>(claimed, (source_.size() - table) / kSectionHeaderSize));
    std::string bytes(count * kSectionHeaderSize, '\0');
    bytes.resize(source_.readAt(table, bytes.data(), bytes.size()));
    sections_.reserve(bytes.size() / kSectionHeaderSize);
    for (std::size_t at = 0; at + kSectionHeaderSize <= bytes.size(); at += kSectionHeaderSize) {
        const char* header = bytes.data() + at;
        const Section section{static_cast<uint32_t>(LittleEndian(header + 12, 4)),
                              static_cast<uint32_t>(LittleEndian(header + 16, 4)),
                              static_cast<uint32_t>(LittleEndian(header + 20, 4))};
        // The loader maps sections in ascending order of address only; the table ends for it
        // where that order breaks, and a lookup stays a binary search however long it is.
        if (!sections_.empty() && section.rva <= sections_.back().rva) {
            break;
        }
        sections_.push_back(section);
    }
}

PeDirectory PeImage::directory(std::size_t index) const {
    return index < directories_.size() ? directories_[index] : PeDirectory{};
}

std::optional<PeImage::Place> PeImage::locate(uint64_t rva) const {
    auto after = std::upper_bound(sections_.begin(), sections_.end(), rva,
                                  [](uint64_t value, const Section& s) { return value < s.rva; });
    if (after == sections_.begin()) {
        return std::nullopt;
    }
    const Section& section = *(after - 1);
    const uint64_t into = rva - section.rva;
    if (into >= section.rawSize) {
        return std::nullopt;
    }
    return Place{uint64_t{section.rawOffset} + into, section.rawSize - into};
}

std::optional<uint64_t> PeImage::numberAtOffset(uint64_t offset, std::size_t size) const {
    char bytes[8];
    if (size > sizeof(bytes) || read(offset, bytes, size) != size) {
        return std::nullopt;
    }
    return LittleEndian(bytes, size);
}

std::optional<uint64_t> PeImage::numberAt(uint64_t rva, std::size_t size) const {
    const std::optional<Place> place = locate(rva);
    if (!place || place->available < size) {
        return std::nullopt;
    }
    return numberAtOffset(place->offset, size);
}

std::optional<std::string> PeImage::textAt(uint64_t rva, std::size_t limit) const {
    const std::optional<Place> place = locate(rva);
    if (!place) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(std::min<uint64_t>(place->available, limit + 1)),
                     '\0');
    text.resize(read(place->offset, text.data(), text.size()));
    const std::size_t end = text.find('\0');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    text.resize(end);
    return text;
}

std::optional<int> PeImage::compareAt(uint64_t rva, std::string_view name) const {
    const std::optional<Place> place = locate(rva);
    if (!place) {
        return std::nullopt;
    }
    // The name and its terminator decide the comparison; what follows in the text does not.
    std::string text(
        static_cast<std::size_t>(std::min<uint64_t>(place->available, name.size() + 1)), '\0');
    text.resize(read(place->offset, text.data(), text.size()));
    const std::size_t end = text.find('\0');
    if (end == std::string::npos && text.size() <= name.size()) {
        return std::nullopt; // the text runs off its section before it could differ
    }
    const std::string_view known(text.data(), end == std::string::npos ? text.size() : end);
    return Sign(name.compare(known));
}

std::size_t PeImage::read(uint64_t offset, char* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const uint64_t at = offset + done;
        const std::string& data = block(at / kBlockSize);
        const std::size_t within = static_cast<std::size_t>(at % kBlockSize);
        if (within >= data.size()) {
            break;
        }
        const std::size_t part = std::min(count - done, data.size() - within);
        std::copy_n(data.data() + within, part, out + done);
        done += part;
    }
    return done;
}

const std::string& PeImage::block(uint64_t index) const {
    const auto found = blocks_.find(index);
    if (found != blocks_.end()) {
        return found->second;
    }
    if (blocks_.size() >= kMaxCachedBlocks) {
        blocks_.clear();
    }
    std::string data(kBlockSize, '\0');
    if (index < source_.size() / kBlockSize + 1) {
        data.resize(source_.readAt(index * kBlockSize, data.data(), data.size()));
    } else {
        data.clear();
    }
    return blocks_.emplace(index, std::move(data)).first->second;
}

PeFileFacts HeaderFacts(const PeImage& image) {
    PeFileFacts facts;
    facts.readable = true;
    facts.refusal = FileRefusal::None;
    facts.portableExecutable = image.valid();
    if (image.valid()) {
        facts.machine = image.machine();
        facts.is64Bit = image.is64Bit();
        facts.isDll = image.isDll();
        facts.isExecutableImage = image.isExecutableImage();
    }
    return facts;
}

namespace {

struct ExportTable {
    const PeImage& image;
    PeDirectory directory;
    uint64_t functionCount = 0;
    uint64_t nameCount = 0;
    uint64_t functions = 0;
    uint64_t names = 0;
    uint64_t ordinals = 0;
};

std::optional<ExportTable> ReadExportTable(const PeImage& image) {
    const PeDirectory directory = image.directory(kExportDirectory);
    if (directory.rva == 0) {
        return std::nullopt;
    }
    const uint64_t base = directory.rva;
    const auto functionCount = image.numberAt(base + 20, 4);
    const auto nameCount = image.numberAt(base + 24, 4);
    const auto functions = image.numberAt(base + 28, 4);
    const auto names = image.numberAt(base + 32, 4);
    const auto ordinals = image.numberAt(base + 36, 4);
    if (!functionCount || !nameCount || !functions || !names || !ordinals) {
        return std::nullopt;
    }
    return ExportTable{image, directory, *functionCount, *nameCount, *functions, *names, *ordinals};
}

// What the name at `index` of the name table stands for: nullopt for a bad ordinal, and for an
// export forwarded to another DLL (its RVA then points into the export directory).
std::optional<uint32_t> EntryOf(const ExportTable& table, uint64_t index) {
    const auto ordinal = table.image.numberAt(table.ordinals + 2 * index, 2);
    if (!ordinal || *ordinal >= table.functionCount) {
        return std::nullopt;
    }
    const auto rva = table.image.numberAt(table.functions + 4 * *ordinal, 4);
    if (!rva ||
        (*rva >= table.directory.rva && *rva - table.directory.rva < table.directory.size)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*rva);
}

std::optional<int> CompareWithName(const ExportTable& table, uint64_t index,
                                   std::string_view name) {
    const auto nameRva = table.image.numberAt(table.names + 4 * index, 4);
    return nameRva ? table.image.compareAt(*nameRva, name) : std::nullopt;
}

// The loader's search: halving the sorted name table, with its midpoints, so that an unsorted
// table misses exactly the names the loader misses. Returns the index of the name.
std::optional<uint64_t> LoaderSearch(const ExportTable& table, std::string_view name) {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(table.nameCount) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const std::optional<int> order =
            CompareWithName(table, static_cast<uint64_t>(middle), name);
        if (!order) {
            return std::nullopt;
        }
        if (*order == 0) {
            return static_cast<uint64_t>(middle);
        }
        if (*order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return std::nullopt;
}

// One pass over the table for the names the loader missed.
void FindOutOfOrder(const ExportTable& table, const std::vector<std::string_view>& names,
                    const std::vector<bool>& searched, std::vector<ExportLookup>& lookups) {
    const uint64_t count = std::min(table.nameCount, kMaxScannedNames);
    for (uint64_t index = 0; index < count; ++index) {
        const auto nameRva = table.image.numberAt(table.names + 4 * index, 4);
        if (!nameRva) {
            return; // the table runs off the file: the rest cannot be read either
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            ExportLookup& lookup = lookups[i];
            if (searched[i] || lookup.listedOutOfOrder) {
                continue;
            }
            if (table.image.compareAt(*nameRva, names[i]) == 0) {
                lookup.listedOutOfOrder = true;
                lookup.listedRva = EntryOf(table, index);
            }
        }
    }
}

} // namespace

std::vector<ExportLookup> FindExports(const PeImage& image,
                                      const std::vector<std::string_view>& names) {
    std::vector<ExportLookup> lookups(names.size());
    const std::optional<ExportTable> table = ReadExportTable(image);
    if (!table) {
        return lookups;
    }
    // Whether the loader's search found the name, even one that leads nowhere.
    std::vector<bool> found(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (const std::optional<uint64_t> index = LoaderSearch(*table, names[i])) {
            found[i] = true;
            lookups[i].found = true;
            lookups[i].rva = EntryOf(*table, *index);
        }
    }
    if (std::find(found.begin(), found.end(), false) != found.end()) {
        FindOutOfOrder(*table, names, found, lookups);
    }
    return lookups;
}

bool ExportsOrdinal(const PeImage& image, uint32_t ordinal) {
    const std::optional<ExportTable> table = ReadExportTable(image);
    if (!table) {
        return false;
    }
    const auto base = image.numberAt(table->directory.rva + 16, 4);
    if (!base || ordinal < *base || ordinal - *base >= table->functionCount) {
        return false;
    }
    const auto rva = image.numberAt(table->functions + 4 * (ordinal - *base), 4);
    return rva && *rva != 0;
}
