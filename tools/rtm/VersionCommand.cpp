// rtm version: the version string GetZBVersion reports for a DLL on disk.
#include "CommandLine.h"
#include "DiagnosticsCommands.h"
#include "ImageFile.h"
#include "JsonWriter.h"
#include "SystemText.h"

#include "ProcessModules.h"
#include "UniqueHandle.h"

#include <cstdio>
#include <string>

namespace {

// A DLL's version as GetZBVersion reads it from the mapping. A mapped executable need not be
// relocated, so its variable may hold an address meant for another base: an executable's
// version is read from its file instead.
std::string ImageVersion(HMODULE module, const std::string& path) {
    const ImageFacts facts = ReadImageFacts(path);
    if (facts.isX64Image && facts.isExecutableImage && !facts.isDll) {
        return facts.engineVersion.value_or("");
    }
    const char* version = EngineVersionOf(module);
    return version != nullptr ? version : "";
}

} // namespace

int RunVersionCommand(int argc, char** argv) {
    const CommandLine line(argc, argv, {{"--json"}}, {"DLLPATH"}, 1);
    if (!line.error().empty()) {
        return UsageError(argv[0], line.error());
    }
    // A bare name would send the system down its DLL search path: name the file meant.
    const std::string path = FullPath(line.positional(0));
    // Mapped without running its entry point or loading its imports: inspecting a DLL must not
    // run its code, and a DLL whose dependencies are missing still shows its version. The
    // exported version variable is initialised data, so it reads the same either way.
    const unique_hmodule module(LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    const DWORD error = module ? 0 : GetLastError();
    const std::string version = module ? ImageVersion(module.get(), path) : "";

    if (line.has("--json")) {
        JsonWriter json;
        json.beginObject();
        json.key("command").string("version");
        json.key("path").string(path);
        json.key("loaded").boolean(static_cast<bool>(module));
        json.key("version").stringOrNull(version.empty() ? nullptr : version.c_str());
        json.key("error").number(error);
        std::printf("%s\n", json.endObject().text().c_str());
    } else if (!module) {
        std::printf("%s: cannot be read as a DLL: error %s\n", path.c_str(),
                    ErrorText(error).c_str());
    } else if (version.empty()) {
        std::printf("%s: no version (not an engine)\n", path.c_str());
    } else {
        std::printf("%s: %s\n", path.c_str(), version.c_str());
    }
    return version.empty() ? 1 : 0;
}
