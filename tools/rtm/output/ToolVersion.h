// rtm --version: the file versions of rtm.exe and of the RuntimeManager.dll beside it.
#pragma once

#include <string>

// "A.B.C.D" from a file's version resource, read as data (the file's code never runs); empty
// when the file is missing or has no version resource.
std::string FileVersion(const std::string& path);

// rtm.exe's own file version, read once; empty when it has none. Every JSON document carries it.
const std::string& RtmVersion();

// Prints one line for rtm.exe and one for the DLL beside it, or with `json` one JSON object;
// returns 0 when both have a version, 1 when either has none.
int PrintToolVersions(bool json);
