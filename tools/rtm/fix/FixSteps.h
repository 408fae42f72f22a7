// The seven steps of a fix carried out for real and undone, each with what it finds before and
// leaves after recorded in its journal entry, so that undo puts back exactly what was there.
#pragma once

#include "fix/Journal.h"

#include <map>
#include <string>

// Fills the entry before anything changes: what the step's paths or value hold now, what they
// will hold after, what it will create, and for ini-set and ini-reencode the file's bytes kept
// in the journal (flushed). Refuses a step the machine no longer fits (a file to delete that is
// absent, a target that exists). Returns 0, or the system's error with `error` in words.
DWORD PrepareStep(JournalStep& step, const Journal& journal, std::size_t index, std::string& error);
// Carries the step out, and checks that it left what the entry says; on failure leaves the
// machine as it was found wherever it can. `injected` (tests only) fails it with that code.
DWORD CarryOutStep(JournalStep& step, const Journal& journal, DWORD injected, std::string& error);
// One line for a step carried out: "moved A to B", "set HKLM\...".
std::string DoneText(const JournalStep& step, const Journal& journal);

enum class UndoVerdict {
    Undo,       // the step's paths or value hold what it left
    NotCarried, // not done, and everything is as before it
    Refuse,     // something differs from what the step left; `what` says what
};
// What the newer steps of a journal will have put back by the time an older one is undone: an
// older step is judged against that, not against what the newer ones left.
struct ExpectedStates {
    std::map<std::string, PathState> paths;   // by path, letter case folded
    std::map<std::string, ValueState> values; // by view, key and name, folded
};
UndoVerdict JudgeUndo(const JournalStep& step, const Journal& journal, std::string& what,
                      const ExpectedStates* expected = nullptr);
// Records what undoing `step` leaves, for judging the older steps.
void ExpectUndone(const JournalStep& step, ExpectedStates& expected);
// Puts back what was there before the step and removes what it created; checks the result.
DWORD UndoStep(JournalStep& step, const Journal& journal, std::string& error, std::string& text);

// Removes the keys and folders the step created that are still there and empty (a step stopped
// part way may have made them); what it removed or left, as "; removed ..." clauses.
std::string RemoveCreated(const JournalStep& step);

// The system's error in words, and when it is access denied whether rtm has administrator
// rights, for the step's line.
std::string StepErrorText(DWORD code, const JournalStep& step);
