// rtm list: for every known version, where the disk search finds an engine.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 nothing found or
// loaded, 2 wrong usage.
#pragma once

int RunListCommand(int argc, char** argv);
