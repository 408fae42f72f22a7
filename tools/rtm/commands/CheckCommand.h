// rtm check: what is wrong with the installation a host would see, and how to fix it.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 a problem
// found, 2 wrong usage.
#pragma once

int RunCheckCommand(int argc, char** argv);
