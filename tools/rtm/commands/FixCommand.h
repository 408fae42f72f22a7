// rtm fix: runs the same check as rtm check for the hosts named, proves the chosen fixes
// together, carries them out with a write-ahead journal, checks the result and rolls back on
// a surprise; rtm fix --undo FOLDER reverses a journal. argv[0] is the subcommand's name; returns
// the exit status: 0 all done and checked, 1 something skipped, refused, rolled back or left
// broken, 2 wrong usage, 4 a stale plan.
#pragma once

int RunFixCommand(int argc, char** argv);
