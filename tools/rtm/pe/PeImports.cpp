// Reads the import tables of a PE file. The loader walks import descriptors until one without
// a name or without an address table; delay-load descriptors end at one without a name.
#include "pe/PeImports.h"

#include "locator/PathRules.h"

namespace {

constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
constexpr uint32_t kDelayRvaAttribute = 1; // else the descriptor holds addresses, not RVAs
// Each imported DLL is a file the loader loads; no program names thousands.
constexpr std::size_t kMaxImportedDlls = 4096;
constexpr std::size_t kMaxDllName = 260;
constexpr std::size_t kMaxImportedFunctions = 65536;
constexpr std::size_t kMaxFunctionName = 4096;

// Calls visit(name, descriptor) for each static import descriptor, in order, up to the one that
// ends the table as the loader reads it.
template <typename Visit> void ForEachStaticImport(const PeImage& image, Visit visit) {
    const uint64_t table = image.directory(kImportDirectory).rva;
    for (std::size_t i = 0; table != 0 && i < kMaxImportedDlls; ++i) {
        const uint64_t descriptor = table + kImportDescriptorSize * i;
        const auto name = image.numberAt(descriptor + 12, 4);
        const auto addresses = image.numberAt(descriptor + 16, 4);
        if (!name || !addresses || *name == 0 || *addresses == 0) {
            return;
        }
        if (std::optional<std::string> text = image.textAt(*name, kMaxDllName)) {
            visit(std::move(*text), descriptor);
        }
    }
}

void AddImports(const PeImage& image, std::vector<std::string>& names) {
    ForEachStaticImport(image, [&names](std::string name, uint64_t /*descriptor*/) {
        names.push_back(std::move(name));
    });
}

// The functions of one descriptor: its lookup table (or, without one, its address table) of
// ordinals and hint/name entries, up to a null entry.
std::vector<ImportedFunction> FunctionsOf(const PeImage& image, uint64_t descriptor) {
    std::vector<ImportedFunction> functions;
    const auto lookup = image.numberAt(descriptor, 4);
    const auto addresses = image.numberAt(descriptor + 16, 4);
    const uint64_t table = lookup && *lookup != 0 ? *lookup : addresses.value_or(0);
    const std::size_t size = image.pointerSize();
    const uint64_t ordinalFlag = uint64_t{1} << (8 * size - 1);
    for (std::size_t i = 0; table != 0 && i < kMaxImportedFunctions; ++i) {
        const auto entry = image.numberAt(table + size * i, size);
        if (!entry || *entry == 0) {
            break;
        }
        ImportedFunction function;
        if ((*entry & ordinalFlag) != 0) {
            function.ordinal = static_cast<uint32_t>(*entry & 0xFFFF);
        } else {
            function.name = image.textAt((*entry & 0x7FFFFFFF) + 2, kMaxFunctionName).value_or("");
            if (function.name.empty()) {
                continue; // a name that cannot be read is not checked
            }
        }
        functions.push_back(std::move(function));
    }
    return functions;
}

void AddDelayImports(const PeImage& image, std::vector<std::string>& names) {
    const uint64_t table = image.directory(kDelayImportDirectory).rva;
    for (std::size_t i = 0; table != 0 && i < kMaxImportedDlls; ++i) {
        const uint64_t descriptor = table + kDelayDescriptorSize * i;
        const auto attributes = image.numberAt(descriptor, 4);
        const auto name = image.numberAt(descriptor + 4, 4);
        if (!attributes || !name || *name == 0) {
            return;
        }
        const bool relative = (*attributes & kDelayRvaAttribute) != 0;
        if (!relative && *name < image.imageBase()) {
            continue;
        }
        const uint64_t rva = relative ? *name : *name - image.imageBase();
        if (std::optional<std::string> text = image.textAt(rva, kMaxDllName)) {
            names.push_back(std::move(*text));
        }
    }
}

} // namespace

bool SameFileName(std::string_view a, std::string_view b) {
    return EqualsIgnoringCase(a, b);
}

std::vector<std::string> ImportedDllNames(const PeImage& image) {
    std::vector<std::string> names;
    AddImports(image, names);
    AddDelayImports(image, names);
    return names;
}

std::vector<StaticImport> StaticImports(const PeImage& image) {
    std::vector<StaticImport> imports;
    ForEachStaticImport(image, [&image, &imports](std::string name, uint64_t descriptor) {
        imports.push_back({std::move(name), FunctionsOf(image, descriptor)});
    });
    return imports;
}

std::vector<std::string> ExecutableImports(const std::string& path) {
    RegularFile file(path);
    if (!file.openForReading()) {
        return {};
    }
    std::vector<std::string> names;
    for (StaticImport& import : StaticImports(PeImage(file))) {
        names.push_back(std::move(import.dll));
    }
    return names;
}

ExecutableFacts ReadExecutableFacts(const ByteSource& bytes) {
    ExecutableFacts facts;
    const PeImage image(bytes);
    static_cast<PeFileFacts&>(facts) = HeaderFacts(image);
    for (const std::string& name : ImportedDllNames(image)) {
        facts.importsLibrary = facts.importsLibrary || SameFileName(name, kLibraryDllName);
    }
    return facts;
}

ExecutableFacts InspectExecutable(const std::string& path) {
    RegularFile file(path);
    if (!file.openForReading()) {
        ExecutableFacts facts;
        facts.refusal = file.refusal();
        return facts;
    }
    return ReadExecutableFacts(file);
}
