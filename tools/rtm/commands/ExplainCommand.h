// rtm explain: the same choice made by the library's own loaders, step by step.
// argv[0] is the subcommand's name; returns the exit status: 0 success, 1 nothing found or
// loaded, 2 wrong usage, 3 an engine loaded that the request did not ask for.
#pragma once

int RunExplainCommand(int argc, char** argv);
