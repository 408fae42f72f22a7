// rtm ini FILE: loads an INI file with the library's reader and dumps the result and document.
#pragma once

#include <cstdio>

// Writes "result <code>" and then every section and key of the document, also after a failed
// load. Returns the exit status: 0 when the load returned 0, else 1.
int DumpIniFile(const char* path, std::FILE* out);

// Subcommand entry: argv[0] is "ini", argv[1] the file. 2 on wrong usage.
int RunIniCommand(int argc, char** argv);
