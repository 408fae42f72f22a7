// The host's start-up modules: a breadth-first walk of the static import tables, each DLL found
// in the order the loader searches for a program's imports (the program's folder first).
#include "predict/HostProcess.h"

#include "pe/PeImports.h"
#include "pe/PeReader.h"

#include "locator/PathRules.h"

#include <deque>

namespace {

bool Held(const std::vector<StartupModule>& modules, const std::string& name) {
    for (const StartupModule& module : modules) {
        if (SameFileName(module.name, name)) {
            return true;
        }
    }
    return false;
}

struct Pending {
    std::string path;
    std::size_t depth;
};

} // namespace

std::vector<StartupModule> StartupModules(const std::string& executable,
                                          const DependencyFiles& files,
                                          const DependencySearch& search) {
    std::vector<StartupModule> modules;
    const std::string programFolder(FolderOf(executable));
    std::deque<Pending> pending{{executable, 0}};
    std::size_t filesRead = 0;
    while (!pending.empty() && filesRead < search.maxFiles) {
        const Pending next = pending.front();
        pending.pop_front();
        uint32_t openError = 0;
        const std::unique_ptr<ByteSource> bytes = files.open(next.path, openError);
        ++filesRead;
        if (!bytes) {
            continue;
        }
        const PeImage image(*bytes);
        for (const StaticImport& import : StaticImports(image)) {
            if (Held(modules, import.dll)) {
                continue;
            }
            // Every module of the process, the program's and its DLLs', takes the program's
            // search order.
            const FoundDll found = LocateDll(import.dll, programFolder, files, search);
            if (found.path.empty() && !found.known) {
                continue; // the program would not start: no call of it to predict
            }
            modules.push_back(
                StartupModule{import.dll, found.path, found.inSystemFolder, found.viaPath});
            if (!found.path.empty() && !found.inSystemFolder && next.depth + 1 < search.maxDepth) {
                pending.push_back(Pending{found.path, next.depth + 1});
            }
        }
    }
    if (!Held(modules, kLibraryDllName)) {
        modules.push_back(StartupModule{kLibraryDllName, std::string(), false, false});
    }
    return modules;
}
