// rtm load: the choice made by RuntimeManager.dll beside rtm.exe, through its exports.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 nothing found or
// loaded, 2 wrong usage, 3 an engine loaded that the request did not ask for.
#pragma once

int RunLoadCommand(int argc, char** argv);
