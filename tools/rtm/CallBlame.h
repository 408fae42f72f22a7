// rtm check's weighing of findings by the predicted calls: the findings the walk itself gives
// (a file that fails to load for a missing DLL or function), and for each finding the calls it
// breaks, of those that are not ok: the calls that met its file on their walk, and, for a fault
// that keeps an engine from the library, the calls that engine would serve.
#pragma once

#include "CallPrediction.h"
#include "CheckFindings.h"
#include "InstallationView.h"

#include <vector>

// Adds a problem for each file a call's walk met that fails to load for a DLL or a function it
// imports (126 and 127 as predicted).
void AddLoadFindings(const std::vector<CallPrediction>& calls, Findings& findings);

// Gives each finding but a note the ids of the calls it breaks; one that breaks some is a
// problem, one that breaks none at most a warning. Sorts the findings by how many calls they
// break, most first, then problems, warnings and notes, in the order they were found otherwise.
void RankByCalls(const std::vector<CallPrediction>& calls, bool switchOn, InstallationView& view,
                 Findings& findings);

// Some call gets an engine of a version it accepts.
bool AnyCallServed(const std::vector<CallPrediction>& calls);
