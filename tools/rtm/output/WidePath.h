// Paths as the system has them, in UTF-16, and as a host's library sees them. rtm reads its
// command line and folder listings as wide text, so that a path with characters outside the
// ANSI code page, or longer than 259 characters, still names its file; the library inside a host
// has only GetModuleFileNameA's conversion of its executable's path.
#pragma once

#include <string>

// Keeps the command line as the system holds it, so that each argument's wide text can be had
// (call once, in main, with main's own arguments).
void RememberWideArguments(int argc, char** argv);

// The wide text of an argument of main's argv (by its address), or of any other text converted
// from the ANSI code page.
std::wstring WideArgument(const char* argument);

// The path as GetModuleFileNameA gives it to a host whose executable lies at `path`: the
// system's own conversion to the ANSI code page (its characters without an ANSI one become
// what that conversion makes of them), whole however long.
std::string SystemAnsiPath(const std::wstring& path);

// A name of the same file that rtm's ANSI calls open: the path itself when every character has
// an ANSI one and it is shorter than 260 characters, else its short (8.3) form when that is;
// empty when there is none.
std::string ReadablePath(const std::wstring& path);

// The full path of `path` (GetFullPathNameW), with the \\?\ form's prefix for a long one when
// `forCalls`, so that the wide calls take it.
std::wstring FullWidePath(const std::wstring& path, bool forCalls = false);
