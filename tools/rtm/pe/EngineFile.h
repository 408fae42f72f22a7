// What a DLL file says about itself as an engine, read from its bytes as data: the PE headers
// and the export table. Nothing is loaded or mapped as an image, so no code of the file runs and
// a file that the system would refuse can still be described. Only the headers and the parts of
// the file they point to are read, never the whole file, and only from a regular file on disk.
#pragma once

#include "pe/ByteSource.h"
#include "pe/PeReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The headers' facts (readable, refusal, portableExecutable, machine, is64Bit, isDll,
// isExecutableImage), and the engine's exports.
struct EngineFileFacts : PeFileFacts {
    bool exportsVersion = false; // the loader finds gZBRTVersion in the export table
    bool exportsEnable = false;  // the loader finds EnableBackwardCompatibleLoad there
    // gZBRTVersion is in the export table but out of order: the names are not sorted, and the
    // loader's binary search does not find it.
    bool versionOutOfOrder = false;
    // The text gZBRTVersion points to, when the pointer is set and leads to a terminated string
    // inside the file's initialised data (also for a name the loader does not find).
    std::optional<std::string> version;
};

// How the library and a 64-bit host would take the file, first problem first.
enum class EngineFileVerdict {
    Unreadable,  // cannot be opened or read, or is no regular file
    NotPe,       // no PE header: not a Windows program or DLL at all
    Not64Bit,    // a 32-bit file: a 64-bit host cannot load it
    OtherCpu,    // a 64-bit file for another processor
    NotDll,      // a program, not a DLL
    Unsorted,    // names gZBRTVersion out of order: the loader does not find it
    NoVersion,   // loads, but exports no gZBRTVersion: not an engine
    NullVersion, // exports gZBRTVersion, but no readable text behind it
    Engine,      // an x86-64 DLL with a version
};

constexpr uint16_t kMachineAmd64 = 0x8664;

EngineFileFacts ReadEngineFacts(std::string_view bytes);
EngineFileFacts ReadEngineFacts(const ByteSource& bytes);
// The facts of the file at `path`; readable is false when it cannot be read or is no regular
// file (a folder, a device, a pipe), which is refused before it is opened for reading.
EngineFileFacts InspectEngineFile(const std::string& path);

// While one is alive, InspectEngineFile reads each file once: a file asked for again, and not
// changed since (the same file, size and time of writing), is answered from memory. One rtm
// command holds one, so that a file found for six versions is read once.
class EngineFactsCache {
  public:
    EngineFactsCache();
    ~EngineFactsCache();
    EngineFactsCache(const EngineFactsCache&) = delete;
    EngineFactsCache& operator=(const EngineFactsCache&) = delete;
};

EngineFileVerdict VerdictOf(const EngineFileFacts& facts);
// A few words for a user, such as "not a 64-bit Windows DLL (a 32-bit DLL)".
const char* VerdictText(EngineFileVerdict verdict);
// Short fixed name for --json, such as "not-64-bit".
const char* VerdictName(EngineFileVerdict verdict);
