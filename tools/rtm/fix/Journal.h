// rtm fix's journal: one folder per run holding journal.json (every step with what it found
// before, what it left after, what it created, and its state) and the files the steps took away.
// A step is written and flushed before it is carried out and marked done after, so that a run
// stopped anywhere can be undone.
#pragma once

#include "check/CheckActions.h"
#include "fix/MachineItems.h"

#include <optional>
#include <string>
#include <vector>

struct JournalStep {
    // pending: written, perhaps carried out; done: carried out and checked; failed: tried, and
    // left as it was found; undone: put back.
    enum class State { Pending, Done, Failed, Undone };

    std::string finding; // the id of the finding whose fix it is
    CheckAction action;
    State state = State::Pending;
    std::string error; // why it failed, or why undo refused it

    PathState
        before;      // delete-file, delete-folder, ini-set, ini-reencode: the path; move-file: from
    PathState after; // the same after the step
    PathState toBefore; // move-file: to
    PathState toAfter;
    ValueState valueBefore; // registry steps
    ValueState valueAfter;
    // delete-file, delete-folder, ini-set, ini-reencode: the copy, relative to the journal
    std::string kept;
    std::vector<std::string> createdKeys;    // registry keys it creates, outermost first
    std::vector<std::string> createdFolders; // folders it creates, outermost first
};

const char* StateName(JournalStep::State state);

struct Journal {
    std::string folder;              // the run's folder
    std::string fingerprint;         // of the plan the run followed, or empty
    std::vector<std::string> hosts;  // the hosts checked
    std::string outcome = "running"; // running, applied, rolled-back, undone
    std::vector<JournalStep> steps;

    std::string file() const { return folder + "\\journal.json"; }
    // The kept copy's full path.
    std::string keptPath(const JournalStep& step) const { return folder + "\\" + step.kept; }
};

// A step as rtm check's --json (and the journal) write it: {"op", its members}; nullopt for
// anything else.
class JsonNode;
std::optional<CheckAction> ActionFromJson(const JsonNode& node);

// Writes journal.json through a flushed file beside it, so that it is never seen half written;
// 0 or the system's error.
DWORD SaveJournal(const Journal& journal);
// Reads the journal of `folder`; nullopt and `error` when it cannot be read or does not hold
// what rtm writes. Every path a step names is checked against its action: undo touches nothing
// else.
std::optional<Journal> LoadJournal(const std::string& folder, std::string& error);

// The default place of journals: %ProgramData%\RuntimeManager\journal.
std::string DefaultJournalRoot();
// Makes a new run folder under `root` (and `root` itself when missing), each with a DACL that
// lets only Administrators and SYSTEM in; refuses a `root` (or its parent that rtm made) that
// exists and is not owned by either. Returns the run's folder, or nullopt with `error`.
std::optional<std::string> MakeRunFolder(const std::string& root, std::string& error);
// Whether an existing folder's owner is Administrators, SYSTEM, or the account rtm runs as when
// that is an administrator (which owns what it makes where UAC is off); `owner` names it
// otherwise.
bool OwnedByAdministrators(const std::string& folder, std::string& owner);
// The owner rule alone, for a SID read from a folder.
bool IsAdministratorsOwner(PSID owner);
// The descriptor a run folder is made with, in the system's descriptor language.
const char* JournalFolderDescriptor();
