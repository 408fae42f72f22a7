// rtm setting: the backward-compatibility setting as the library reads it from an INI file.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 nothing found or
// loaded, 2 wrong usage.
#pragma once

int RunSettingCommand(int argc, char** argv);
