// The promise of --json: whatever happens, the run's answer is exactly one JSON document on
// standard output. A command prints its document with PrintJsonDocument; a run that ends
// without one (nothing found, a folder it cannot read, an error it caught) gets an error
// document from FinishJsonAnswer, carrying the message the run gave on standard error.
#pragma once

#include <string>
#include <string_view>

// From now on the run answers in JSON for `command` (empty when the command line names none).
void ExpectJsonAnswer(std::string_view command, std::string rtmVersion);
bool JsonAnswerExpected();

// Writes `document` and a line end to standard output at once, so that an engine's output
// diverted later cannot interleave with it. A second document is never written: rtm has a bug
// then, and the second is dropped with a line on standard error.
void PrintJsonDocument(const std::string& document);

// Prints `message` on standard error as one line and, when the run answers in JSON, keeps it
// for the error document should no document follow (the first kept is the one given).
void ReportFailure(const std::string& message);

// Ends the run: when JSON is expected and no document was printed, prints the error document
// (ErrorDocument in JsonWriter.h) with the failure reported, and `status`. Returns `status`.
int FinishJsonAnswer(int status);
