// What an executable file says about its use of RuntimeManager.dll, read as data: its headers
// and the DLL names of its import tables (the ordinary one and the delay-load one). Nothing is
// loaded, and only the headers and the tables they point to are read.
#pragma once

#include "pe/ByteSource.h"
#include "pe/PeReader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ExecutableFacts : PeFileFacts {
    bool importsLibrary = false; // names RuntimeManager.dll in an import table
};

constexpr char kLibraryDllName[] = "RuntimeManager.dll";

// The DLL names the import tables list, in table order (delay-loaded ones last), as written.
// At most a few thousand: far more than any program imports.
std::vector<std::string> ImportedDllNames(const PeImage& image);

// One DLL of the ordinary import table and the functions taken from it, by name or, for a name
// that is empty, by `ordinal`.
struct ImportedFunction {
    std::string name;
    uint32_t ordinal = 0;
};
struct StaticImport {
    std::string dll;
    std::vector<ImportedFunction> functions;
};

// The ordinary (not delay-loaded) import table, which the loader resolves when it loads the file.
std::vector<StaticImport> StaticImports(const PeImage& image);

// The DLL names of the ordinary import table of the file at `path`: the modules a process of
// that program has before its own code runs. Empty when it cannot be read.
std::vector<std::string> ExecutableImports(const std::string& path);

ExecutableFacts ReadExecutableFacts(const ByteSource& bytes);
// The facts of the file at `path`; a path that is no regular file is not opened for reading.
ExecutableFacts InspectExecutable(const std::string& path);

// Whether two file names are the same name in the system's way: ASCII letters in any case.
bool SameFileName(std::string_view a, std::string_view b);
