// Reading a PE file's headers and export table from its bytes. The exported variable holds an
// address for the image's preferred base, so it is taken back to a relative address before the
// string is read: no relocation, no loader, nothing of the file runs.
#include "ImageFile.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr char kVersionSymbol[] = "gZBRTVersion";

class Image {
  public:
    explicit Image(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

    // A copy of the object at file offset `offset`, when the file holds all of it.
    template <typename T> std::optional<T> at(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            return std::nullopt;
        }
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    // The file offset of a relative virtual address, through the section that holds it.
    std::optional<std::size_t> offsetOf(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER& section : sections_) {
            const DWORD size = section.SizeOfRawData;
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
                return section.PointerToRawData + (rva - section.VirtualAddress);
            }
        }
        return std::nullopt;
    }

    // A NUL-terminated string at a relative address, which must end within the file.
    std::optional<std::string> stringAt(DWORD rva) const {
        const std::optional<std::size_t> offset = offsetOf(rva);
        if (!offset || *offset >= bytes_.size()) {
            return std::nullopt;
        }
        const char* begin = bytes_.data() + *offset;
        const void* end = std::memchr(begin, '\0', bytes_.size() - *offset);
        if (end == nullptr) {
            return std::nullopt;
        }
        return std::string(begin, static_cast<const char*>(end));
    }

    bool readHeaders(ImageFacts& facts);
    std::optional<std::string> versionExport() const;

  private:
    std::vector<char> bytes_;
    IMAGE_NT_HEADERS64 headers_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

bool Image::readHeaders(ImageFacts& facts) {
    const auto dos = at<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) {
        return false;
    }
    const auto offset = static_cast<std::size_t>(dos->e_lfanew);
    const auto headers = at<IMAGE_NT_HEADERS64>(offset);
    if (!headers || headers->Signature != IMAGE_NT_SIGNATURE ||
        headers->FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64 ||
        headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return false;
    }
    headers_ = *headers;
    facts.isX64Image = true;
    facts.isExecutableImage =
        (headers_.FileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0;
    facts.isDll = (headers_.FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
    const std::size_t first = offset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                              headers_.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < headers_.FileHeader.NumberOfSections; ++i) {
        const auto section = at<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
        if (!section) {
            return false;
        }
        sections_.push_back(*section);
    }
    return true;
}

std::optional<std::string> Image::versionExport() const {
    const IMAGE_DATA_DIRECTORY& directory =
        headers_.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const std::optional<std::size_t> exportsAt = offsetOf(directory.VirtualAddress);
    const auto exports = exportsAt ? at<IMAGE_EXPORT_DIRECTORY>(*exportsAt) : std::nullopt;
    if (directory.Size == 0 || !exports) {
        return std::nullopt;
    }
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const auto nameAt = offsetOf(exports->AddressOfNames + i * sizeof(DWORD));
        const auto nameRva = nameAt ? at<DWORD>(*nameAt) : std::nullopt;
        const std::optional<std::string> name = nameRva ? stringAt(*nameRva) : std::nullopt;
        if (!name || *name != kVersionSymbol) {
            continue;
        }
        const auto ordinalAt = offsetOf(exports->AddressOfNameOrdinals + i * sizeof(WORD));
        const auto ordinal = ordinalAt ? at<WORD>(*ordinalAt) : std::nullopt;
        const auto functionAt =
            ordinal ? offsetOf(exports->AddressOfFunctions + *ordinal * sizeof(DWORD))
                    : std::nullopt;
        const auto variableRva = functionAt ? at<DWORD>(*functionAt) : std::nullopt;
        const auto variableAt = variableRva ? offsetOf(*variableRva) : std::nullopt;
        const auto pointer = variableAt ? at<ULONGLONG>(*variableAt) : std::nullopt;
        const ULONGLONG base = headers_.OptionalHeader.ImageBase;
        if (!pointer || *pointer < base || *pointer - base > MAXDWORD) {
            return std::nullopt;
        }
        return stringAt(static_cast<DWORD>(*pointer - base));
    }
    return std::nullopt;
}

} // namespace

ImageFacts ReadImageFacts(const std::string& path) {
    ImageFacts facts;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return facts;
    }
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Image image(std::move(bytes));
    if (image.readHeaders(facts)) {
        facts.engineVersion = image.versionExport();
    }
    return facts;
}
