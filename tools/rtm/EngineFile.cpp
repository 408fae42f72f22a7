// Reads the PE headers and export table of a file held in memory. Every offset and count comes
// from the file itself, so each read is checked against the bytes that are there.
#include "EngineFile.h"

#include "UniqueHandle.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kDosLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kExecutableImageFlag = 0x0002;
constexpr uint16_t kFileDllFlag = 0x2000;
constexpr char kVersionExport[] = "gZBRTVersion";
constexpr char kEnableExport[] = "EnableBackwardCompatibleLoad";

class Bytes {
  public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    bool has(std::size_t offset, std::size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    // Little-endian unsigned value of `size` bytes; nullopt past the end.
    std::optional<uint64_t> number(std::size_t offset, std::size_t size) const {
        if (!has(offset, size)) {
            return std::nullopt;
        }
        uint64_t value = 0;
        for (std::size_t i = size; i > 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i - 1]);
        }
        return value;
    }
    // The NUL-terminated text at `offset` within `limit` bytes and the file; nullopt when
    // unterminated.
    std::optional<std::string_view> text(std::size_t offset, std::size_t limit) const {
        if (offset >= bytes_.size()) {
            return std::nullopt;
        }
        const std::string_view window = bytes_.substr(offset, limit);
        const std::size_t end = window.find('\0');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return window.substr(0, end);
    }

  private:
    std::string_view bytes_;
};

struct Image {
    const Bytes* bytes;
    uint64_t imageBase = 0;
    std::size_t pointerSize = 8;
    std::size_t sectionTable = 0;
    std::size_t sectionCount = 0;
    uint32_t exportRva = 0;
    uint32_t exportSize = 0;
};

// Where an RVA lies in the file and how many initialised bytes of its section follow it.
struct FilePlace {
    // cppcheck-suppress unusedStructMember ; read through std::optional
    std::size_t offset;
    // cppcheck-suppress unusedStructMember ; read through std::optional
    std::size_t available;
};

std::optional<FilePlace> Locate(const Image& image, uint64_t rva) {
    for (std::size_t i = 0; i < image.sectionCount; ++i) {
        const std::size_t header = image.sectionTable + i * kSectionHeaderSize;
        const auto address = image.bytes->number(header + 12, 4);
        const auto rawSize = image.bytes->number(header + 16, 4);
        const auto rawOffset = image.bytes->number(header + 20, 4);
        if (!address || !rawSize || !rawOffset) {
            return std::nullopt;
        }
        if (rva >= *address && rva - *address < *rawSize) {
            const uint64_t into = rva - *address;
            return FilePlace{static_cast<std::size_t>(*rawOffset + into),
                             static_cast<std::size_t>(*rawSize - into)};
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> NumberAt(const Image& image, uint64_t rva, std::size_t size) {
    const std::optional<FilePlace> place = Locate(image, rva);
    if (!place || place->available < size) {
        return std::nullopt;
    }
    return image.bytes->number(place->offset, size);
}

std::optional<std::string_view> TextAt(const Image& image, uint64_t rva) {
    const std::optional<FilePlace> place = Locate(image, rva);
    if (!place) {
        return std::nullopt;
    }
    return image.bytes->text(place->offset, place->available);
}

// Reads the headers into `image`; false when the file is not a PE file.
bool ReadHeaders(const Bytes& bytes, Image& image, EngineFileFacts& facts) {
    if (!bytes.has(0, 2) || bytes.number(0, 2) != 0x5A4D) { // "MZ"
        return false;
    }
    const auto peOffset = bytes.number(kDosLfanewOffset, 4);
    if (!peOffset || bytes.number(*peOffset, 4) != 0x4550) { // "PE\0\0"
        return false;
    }
    const std::size_t coff = *peOffset + 4;
    const auto machine = bytes.number(coff, 2);
    const auto sections = bytes.number(coff + 2, 2);
    const auto optionalSize = bytes.number(coff + 16, 2);
    const auto characteristics = bytes.number(coff + 18, 2);
    const std::size_t optional = coff + kCoffHeaderSize;
    const auto magic = bytes.number(optional, 2);
    if (!machine || !sections || !optionalSize || !characteristics || !magic ||
        (*magic != kPe32Magic && *magic != kPe32PlusMagic)) {
        return false;
    }
    const bool plus = *magic == kPe32PlusMagic;
    facts.portableExecutable = true;
    facts.machine = static_cast<uint16_t>(*machine);
    facts.is64Bit = plus;
    facts.isDll = (*characteristics & kFileDllFlag) != 0;
    facts.isExecutableImage = (*characteristics & kExecutableImageFlag) != 0;

    image.pointerSize = plus ? 8 : 4;
    image.imageBase = bytes.number(optional + (plus ? 24 : 28), plus ? 8 : 4).value_or(0);
    image.sectionTable = optional + static_cast<std::size_t>(*optionalSize);
    image.sectionCount = static_cast<std::size_t>(*sections);
    const std::size_t directories = optional + (plus ? 112 : 96);
    const auto directoryCount = bytes.number(optional + (plus ? 108 : 92), 4);
    if (directoryCount && *directoryCount > 0 && directories + 8 <= image.sectionTable) {
        image.exportRva = static_cast<uint32_t>(bytes.number(directories, 4).value_or(0));
        image.exportSize = static_cast<uint32_t>(bytes.number(directories + 4, 4).value_or(0));
    }
    return true;
}

// The RVA an exported name stands for; nullopt when the name is not exported or is forwarded
// to another DLL (its RVA then points into the export directory).
std::optional<uint32_t> ExportRva(const Image& image, std::string_view name) {
    if (image.exportRva == 0) {
        return std::nullopt;
    }
    const auto functionCount = NumberAt(image, uint64_t{image.exportRva} + 20, 4);
    const auto nameCount = NumberAt(image, uint64_t{image.exportRva} + 24, 4);
    const auto functions = NumberAt(image, uint64_t{image.exportRva} + 28, 4);
    const auto names = NumberAt(image, uint64_t{image.exportRva} + 32, 4);
    const auto ordinals = NumberAt(image, uint64_t{image.exportRva} + 36, 4);
    if (!functionCount || !nameCount || !functions || !names || !ordinals) {
        return std::nullopt;
    }
    for (uint64_t i = 0; i < *nameCount; ++i) {
        const auto nameRva = NumberAt(image, *names + 4 * i, 4);
        if (!nameRva) {
            return std::nullopt; // the table runs off the file: the rest cannot be read either
        }
        if (TextAt(image, *nameRva) != name) {
            continue;
        }
        const auto ordinal = NumberAt(image, *ordinals + 2 * i, 2);
        if (!ordinal || *ordinal >= *functionCount) {
            return std::nullopt;
        }
        const auto rva = NumberAt(image, *functions + 4 * *ordinal, 4);
        if (!rva || (*rva >= image.exportRva && *rva - image.exportRva < image.exportSize)) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(*rva);
    }
    return std::nullopt;
}

// The file holds the pointer as the address it has at the preferred base; the text lies at
// that address less the base.
std::optional<std::string> VersionText(const Image& image, uint32_t variableRva) {
    const auto pointer = NumberAt(image, variableRva, image.pointerSize);
    if (!pointer || *pointer == 0 || *pointer < image.imageBase) {
        return std::nullopt;
    }
    const std::optional<std::string_view> text = TextAt(image, *pointer - image.imageBase);
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

} // namespace

EngineFileFacts ReadEngineFacts(std::string_view bytes) {
    EngineFileFacts facts;
    facts.readable = true;
    const Bytes file(bytes);
    Image image{&file};
    if (!ReadHeaders(file, image, facts)) {
        return facts;
    }
    facts.exportsEnable = ExportRva(image, kEnableExport).has_value();
    const std::optional<uint32_t> version = ExportRva(image, kVersionExport);
    facts.exportsVersion = version.has_value();
    if (version) {
        facts.version = VersionText(image, *version);
    }
    return facts;
}

EngineFileFacts InspectEngineFile(const std::string& path) {
    const unique_file file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return EngineFileFacts{};
    }
    std::string bytes;
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
        bytes.append(chunk, got);
    }
    if (std::ferror(file.get()) != 0) {
        return EngineFileFacts{};
    }
    return ReadEngineFacts(bytes);
}

EngineFileVerdict VerdictOf(const EngineFileFacts& facts) {
    if (!facts.readable) {
        return EngineFileVerdict::Unreadable;
    }
    if (!facts.portableExecutable) {
        return EngineFileVerdict::NotPe;
    }
    if (!facts.is64Bit) {
        return EngineFileVerdict::Not64Bit;
    }
    if (facts.machine != kMachineAmd64) {
        return EngineFileVerdict::OtherCpu;
    }
    if (!facts.isDll) {
        return EngineFileVerdict::NotDll;
    }
    if (!facts.exportsVersion) {
        return EngineFileVerdict::NoVersion;
    }
    return facts.version ? EngineFileVerdict::Engine : EngineFileVerdict::NullVersion;
}

namespace {

struct VerdictWords {
    EngineFileVerdict verdict;
    const char* name;
    const char* text;
};

constexpr VerdictWords kVerdictWords[] = {
    {EngineFileVerdict::Unreadable, "unreadable", "cannot be read"},
    {EngineFileVerdict::NotPe, "not-pe", "not a 64-bit Windows DLL (not a Windows DLL at all)"},
    {EngineFileVerdict::Not64Bit, "not-64-bit", "not a 64-bit Windows DLL (a 32-bit file)"},
    {EngineFileVerdict::OtherCpu, "other-cpu",
     "not a 64-bit Windows DLL (built for another processor)"},
    {EngineFileVerdict::NotDll, "not-dll", "not a 64-bit Windows DLL (a program, not a DLL)"},
    {EngineFileVerdict::NoVersion, "no-version", "not an engine (no gZBRTVersion export)"},
    {EngineFileVerdict::NullVersion, "null-version",
     "not an engine (gZBRTVersion holds no version text)"},
    {EngineFileVerdict::Engine, "engine", "an engine"},
};

const VerdictWords& WordsOf(EngineFileVerdict verdict) {
    for (const VerdictWords& words : kVerdictWords) {
        if (words.verdict == verdict) {
            return words;
        }
    }
    return kVerdictWords[0];
}

} // namespace

const char* VerdictText(EngineFileVerdict verdict) {
    return WordsOf(verdict).text;
}

const char* VerdictName(EngineFileVerdict verdict) {
    return WordsOf(verdict).name;
}
