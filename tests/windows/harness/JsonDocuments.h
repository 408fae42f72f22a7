// The --json contract, held for every run of rtm the suite makes: a run with --json prints
// exactly one line that is a JSON document, whatever happens. Each document is kept in
// bin\json-documents\ with its command line and exit status, for the schema test
// (tests/windows/ValidateJsonDocuments.py) that runs after the suite.
#pragma once

#include "Scenario.h"

#include <string>
#include <vector>

// The folder the documents are kept in.
std::string JsonDocumentsFolder();

// When `program` is rtm.exe and `arguments` hold --json: fails the running test unless its
// standard output (`run.lines`, or the lines besides `run.errorLines`) holds exactly one JSON
// document line, and keeps that document.
void KeepJsonDocument(const std::string& program, const std::vector<std::string>& arguments,
                      const HostRun& run);
