// The COFF symbol table of a PE file, read as data: 18-byte records after the sections, names
// of more than eight bytes in the string table that follows them.
#include "ModuleSymbols.h"

#include <windows.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kSymbolSize = 18; // IMAGE_SIZEOF_SYMBOL
constexpr BYTE kFunctionType = 0x20;    // DTYPE_FUNCTION in the derived-type bits

template <typename T> bool ReadAt(const std::string& bytes, std::size_t offset, T& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// "(anonymous namespace)::JoinRun(IniSection*, int, int)" -> "JoinRun", and
// "std::vector<int, std::allocator<int> >::push_back(int const&)" -> "std::vector::push_back".
std::string ShortName(const std::string& mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    constexpr char kAnonymous[] = "(anonymous namespace)::";
    for (std::size_t at = name.find(kAnonymous); at != std::string::npos;
         at = name.find(kAnonymous)) {
        name.erase(at, sizeof(kAnonymous) - 1);
    }
    const std::size_t parameters = name.find('(');
    if (parameters != std::string::npos && parameters > 0) {
        name.resize(parameters);
    }
    std::string plain;
    int depth = 0;
    for (char c : name) {
        depth += c == '<' ? 1 : 0;
        if (depth == 0) {
            plain += c;
        }
        depth -= c == '>' && depth > 0 ? 1 : 0;
    }
    return plain;
}

} // namespace

ModuleSymbols::ModuleSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IMAGE_DOS_HEADER dos{};
    IMAGE_FILE_HEADER file{};
    if (!ReadAt(bytes, 0, dos) || !ReadAt(bytes, dos.e_lfanew + sizeof(DWORD), file) ||
        file.PointerToSymbolTable == 0) {
        return;
    }
    const std::size_t sectionsAt =
        dos.e_lfanew + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER) + file.SizeOfOptionalHeader;
    std::vector<DWORD> sectionStart(file.NumberOfSections);
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!ReadAt(bytes, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER), section)) {
            return;
        }
        sectionStart[i] = section.VirtualAddress;
    }
    const std::size_t strings = file.PointerToSymbolTable + file.NumberOfSymbols * kSymbolSize;
    for (DWORD i = 0; i < file.NumberOfSymbols; ++i) {
        const std::size_t at = file.PointerToSymbolTable + i * kSymbolSize;
        char shortName[8];
        DWORD value = 0;
        SHORT section = 0;
        WORD type = 0;
        BYTE storage = 0;
        BYTE auxiliary = 0;
        if (!ReadAt(bytes, at, shortName) || !ReadAt(bytes, at + 8, value) ||
            !ReadAt(bytes, at + 12, section) || !ReadAt(bytes, at + 14, type) ||
            !ReadAt(bytes, at + 16, storage) || !ReadAt(bytes, at + 17, auxiliary)) {
            return;
        }
        i += auxiliary;
        const bool function =
            (type & 0xF0) == kFunctionType &&
            (storage == IMAGE_SYM_CLASS_EXTERNAL || storage == IMAGE_SYM_CLASS_STATIC);
        if (!function || section < 1 || section > file.NumberOfSections) {
            continue;
        }
        std::string name;
        DWORD zeroes = 0;
        DWORD offset = 0;
        std::memcpy(&zeroes, shortName, sizeof(zeroes));
        std::memcpy(&offset, shortName + 4, sizeof(offset));
        if (zeroes == 0) {
            const std::size_t begin = strings + offset;
            const std::size_t end = begin < bytes.size() ? bytes.find('\0', begin) : begin;
            name = end != std::string::npos && begin < bytes.size()
                       ? bytes.substr(begin, end - begin)
                       : std::string();
        } else {
            name.assign(shortName, strnlen(shortName, sizeof(shortName)));
        }
        if (!name.empty()) {
            functions_[sectionStart[section - 1] + value] = ShortName(name);
        }
    }
}

ModuleSymbols::Place ModuleSymbols::placeOf(std::uint32_t rva) const {
    auto above = functions_.upper_bound(rva);
    if (above == functions_.begin()) {
        return {};
    }
    const auto& [start, name] = *std::prev(above);
    return Place{name, rva - start};
}
