// The Windows subcommands of rtm that show which engine the library chooses and why, and what
// is installed. Each takes argv[0] as its own name and returns the exit status: 0 success, 1
// nothing found or loaded (for check: a problem found), 2 wrong usage, and for load and explain
// 3 an engine loaded that the request did not ask for.
#pragma once

// rtm load: the choice made by RuntimeManager.dll beside rtm.exe, through its exports.
int RunLoadCommand(int argc, char** argv);
// rtm explain: the same choice made by the library's own loaders, step by step.
int RunExplainCommand(int argc, char** argv);
// rtm check: what is wrong with the installation a host would see, and how to fix it.
int RunCheckCommand(int argc, char** argv);
// rtm list: for every known version, where the disk search finds an engine.
int RunListCommand(int argc, char** argv);
// rtm setting: the backward-compatibility setting as the library reads it from an INI file.
int RunSettingCommand(int argc, char** argv);
// rtm version: the version an engine DLL reports.
int RunVersionCommand(int argc, char** argv);
// rtm hosts: the programs under some folders that use RuntimeManager.dll.
int RunHostsCommand(int argc, char** argv);
