// rtm version: the version an engine DLL reports.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 nothing found or
// loaded, 2 wrong usage.
#pragma once

int RunVersionCommand(int argc, char** argv);
