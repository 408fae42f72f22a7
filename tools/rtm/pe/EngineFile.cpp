// Reads an engine's facts through the PE reader: the headers, the two exports the library
// looks for, and the text the version export points to.
#include "pe/EngineFile.h"

#include <map>
#include <mutex>

namespace {

constexpr char kVersionExport[] = "gZBRTVersion";
constexpr char kEnableExport[] = "EnableBackwardCompatibleLoad";
// Far beyond any version text; a longer one is taken as none.
constexpr std::size_t kMaxVersionText = 0x10000;

// The file holds the pointer as the address it has at the preferred base; the text lies at
// that address less the base.
std::optional<std::string> VersionText(const PeImage& image, uint32_t variableRva) {
    const auto pointer = image.numberAt(variableRva, image.pointerSize());
    if (!pointer || *pointer == 0 || *pointer < image.imageBase()) {
        return std::nullopt;
    }
    return image.textAt(*pointer - image.imageBase(), kMaxVersionText);
}

struct CachedFacts {
    // cppcheck-suppress unusedStructMember ; compared in CachedFactsOf
    FileIdentity identity;
    EngineFileFacts facts;
};

// The facts read while an EngineFactsCache is alive, by path.
struct FactsCache {
    std::mutex lock;
    int holders = 0;
    std::map<std::string, CachedFacts> entries;
};

FactsCache& TheCache() {
    static FactsCache cache;
    return cache;
}

std::optional<EngineFileFacts> CachedFactsOf(const std::string& path,
                                             const FileIdentity& identity) {
    FactsCache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    const auto found = cache.entries.find(path);
    if (found == cache.entries.end() || !(found->second.identity == identity)) {
        return std::nullopt;
    }
    return found->second.facts;
}

void Remember(const std::string& path, const FileIdentity& identity, const EngineFileFacts& facts) {
    FactsCache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.holders > 0) {
        cache.entries[path] = CachedFacts{identity, facts};
    }
}

EngineFileFacts Refused(FileRefusal refusal) {
    EngineFileFacts facts;
    facts.refusal = refusal;
    return facts;
}

} // namespace

EngineFactsCache::EngineFactsCache() {
    FactsCache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    ++cache.holders;
}

EngineFactsCache::~EngineFactsCache() {
    FactsCache& cache = TheCache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    if (--cache.holders == 0) {
        cache.entries.clear();
    }
}

EngineFileFacts ReadEngineFacts(const ByteSource& bytes) {
    EngineFileFacts facts;
    const PeImage image(bytes);
    static_cast<PeFileFacts&>(facts) = HeaderFacts(image);
    if (!facts.portableExecutable) {
        return facts;
    }

    const std::vector<ExportLookup> found = FindExports(image, {kEnableExport, kVersionExport});
    const ExportLookup& enable = found[0];
    const ExportLookup& version = found[1];
    facts.exportsEnable = enable.rva.has_value();
    facts.exportsVersion = version.rva.has_value();
    facts.versionOutOfOrder = version.listedOutOfOrder;
    // A version the loader cannot find is still shown, as for a 32-bit file.
    const std::optional<uint32_t> variable = version.rva ? version.rva : version.listedRva;
    if (variable) {
        facts.version = VersionText(image, *variable);
    }
    return facts;
}

EngineFileFacts ReadEngineFacts(std::string_view bytes) {
    return ReadEngineFacts(MemoryBytes(bytes));
}

EngineFileFacts InspectEngineFile(const std::string& path) {
    RegularFile file(path);
    if (file.refusal() != FileRefusal::None) {
        return Refused(file.refusal());
    }
    if (std::optional<EngineFileFacts> cached = CachedFactsOf(path, file.identity())) {
        return *cached;
    }
    if (!file.openForReading()) {
        return Refused(file.refusal());
    }
    EngineFileFacts facts = ReadEngineFacts(file);
    Remember(path, file.identity(), facts);
    return facts;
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
    if (!facts.exportsVersion && facts.versionOutOfOrder) {
        return EngineFileVerdict::Unsorted;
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
    {EngineFileVerdict::Unsorted, "unsorted-exports",
     "not an engine to the loader (its export names are not sorted, so the loader will not find "
     "gZBRTVersion)"},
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
