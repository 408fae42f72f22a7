// The modules a host process holds when its own code starts: its static imports, each found
// where the loader finds it for that program, followed through their own imports. Delay-loaded
// imports are not among them. Read as data, like every prediction: nothing is loaded.
#pragma once

#include "predict/LoadPredictor.h"

#include <string>
#include <vector>

struct StartupModule {
    std::string name; // as the importing table writes it (lowered for matching only)
    // The module as the loader names it: the folder it was found in, '\', `name`; empty for a
    // KnownDLL or API set taken from the system's own sections.
    std::string path;
    bool systemModule = false; // from the system folders: its own imports are not followed
    bool viaPath = false;      // found through a PATH folder
};

// The modules of a process of `executable` at start-up, in the order they were met; the
// library itself is always among them, since only a process that holds it makes a call.
std::vector<StartupModule> StartupModules(const std::string& executable,
                                          const DependencyFiles& files,
                                          const DependencySearch& search);
