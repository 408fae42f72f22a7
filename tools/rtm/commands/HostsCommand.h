// rtm hosts: the programs under some folders that use RuntimeManager.dll.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 nothing found or
// loaded, 2 wrong usage.
#pragma once

int RunHostsCommand(int argc, char** argv);
