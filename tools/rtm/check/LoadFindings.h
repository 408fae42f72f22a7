// rtm check's findings from the predicted calls: a file that fails to load for a missing DLL or
// function, as the walk met it (blame and ranking are CheckBlame's).
#pragma once

#include "check/CheckFindings.h"
#include "predict/CallPrediction.h"
#include "predict/InstallationView.h"

#include <vector>

// Adds a problem for each file a call's walk met that fails to load for a DLL or a function it
// imports (126 and 127 as predicted).
void AddLoadFindings(const std::vector<CallPrediction>& calls, Findings& findings);

// Some call gets an engine of a version it accepts.
bool AnyCallServed(const std::vector<CallPrediction>& calls);
