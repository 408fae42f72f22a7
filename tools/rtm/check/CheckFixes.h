// rtm check's fixes, proven before they are printed: each candidate's steps are carried out on a
// view of the installation and every call predicted again. A fix is printed only when no served
// call gets worse and every call the finding breaks is then served, or, where nothing on the
// machine can serve it, ends as it does without the cause.
#pragma once

#include "check/CheckBlame.h"
#include "check/CheckFindings.h"

// Sets each finding's `actions` to its first proven candidate, its `fix` to the steps in words
// (with the versions that must then be installed again), or `noSafeFix` to why none is printed.
// A finding about the setting is proven by what its file then says.
void ProveFixes(const PredictedCalls& calls, Findings& findings);
