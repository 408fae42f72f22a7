// What rtm check finds: each finding says what is wrong, what it means for a host and, in one
// line, how to fix it. The checks of the setting and of the installed engines fill one list.
#pragma once

#include "check/CheckActions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A finding's severity follows what it does to requests: see RankByImpact.
enum class Severity {
    Problem, // some request gets an older engine, a file that is no engine or does not load, or
             // nothing while an installed engine could serve it
    Warning, // works, but not as an administrator is likely to expect
    Note,    // worth knowing; nothing to fix
};

// "problem", "warning" or "note", as check and setting print it.
const char* SeverityName(Severity severity);

struct Finding {
    Severity severity;
    std::string kind;    // short fixed name, such as "version-mismatch"
    std::string subject; // the file, folder, registry key or INI file it is about
    std::string text;    // what is wrong and what it means
    // Advice in one line, for a finding rtm has no steps for; empty for a note that needs
    // nothing done. A proven fix replaces it with its steps in words.
    std::string fix;
    std::vector<std::string> breaks; // the calls it breaks, such as "latest:18.0"
    // Those of `breaks` that would be ok without the cause; the others fail another way too.
    std::vector<std::string> wouldServe;
    // What tells it from another finding of the same kind about the same subject (the INI
    // section of a DLLPath line), for its id; empty when the subject alone does.
    std::string detail;
    // The installation as it would be with the cause mended, when taking the cause away is no
    // such view (a registration whose engine is gone: the engine put back; a DLL missing: the DLL
    // in place). Blame and wouldServe are judged over it.
    std::optional<ViewAmendments> mended;
    // What the walk meets of it, which blame masks; none for something missing (blamed by what
    // its first candidate fix changes) and for the setting (an input, never masked).
    Cause cause;
    // Fixes to try, best first; the first proven is printed.
    std::vector<std::vector<CheckAction>> candidates;
    // About the setting's file: its fix is judged by whether the file then says this value.
    std::optional<std::string> meantSetting;
    std::vector<CheckAction> actions; // the fix proven, if any
    std::string noSafeFix;            // why no fix was printed, when it breaks calls
};

// A finding's id, stable across runs and machines: its kind and its subject, then its detail in
// brackets when it has one, ASCII letters folded ("answers-every-version:c:\app\zbrt.dll",
// "folder-missing:c:\app\host.ini[zbffrt]"). Scripts and plans refer to findings by it.
std::string FindingId(const Finding& finding);

class Findings {
  public:
    // Adds a finding unless one of the same kind, subject and detail is already there (its id):
    // one file can be reached for several versions and through several places.
    // Returns the finding added, or the one already there; valid until the next add.
    Finding& add(Severity severity, std::string kind, std::string subject, std::string text,
                 std::string fix, std::string detail = std::string());
    const std::vector<Finding>& all() const { return findings_; }
    std::vector<Finding>& all() { return findings_; }
    std::size_t count(Severity severity) const;

  private:
    std::vector<Finding> findings_;
};

// The host whose installation is checked: its executable and the two INI files named after it.
struct IniReading;
struct HostExecutable;

struct CheckedHost {
    std::string executable;    // as the library inside the host has it
    std::string file;          // a name of the executable that rtm's own reads open
    std::string folder;        // the executable's folder, as the library's walk takes it
    std::string dllPathIni;    // read for DLLPath, as the library's walk names it
    std::string settingIni;    // read for the setting: the last extension replaced by ".ini"
    bool named = false;        // named with --host: the locator is given its path
    std::string engineVersion; // the executable is itself an engine of this version, or empty
    // Why the program cannot load the library at all (a 32-bit one that imports it), or empty.
    std::string cannotLoad;
    // The description the loaders take (valid while the HostTarget it came from lives); null
    // for rtm.exe itself.
    const HostExecutable* described = nullptr;
};

// `named`: the host was named with --host, rather than rtm.exe checking for itself.
CheckedHost HostOf(const std::string& executable, bool named);

// What the setting comes to, for the summary line.
struct SettingReport {
    std::string file;
    int32_t result = 0; // the library's INI reader's
    std::string value;  // empty when none was read
    bool enabled = true;
};

// Reads the setting as the library does and checks its file.
SettingReport CheckSetting(const CheckedHost& host, Findings& findings);
// The checks of one INI file's setting, from the library's reading of it: an encoding its reader
// refuses, and a value that reads as "no" but means on.
void CheckSettingFile(const std::string& file, const IniReading& reading, Findings& findings);
// Every place of the search, for every version the library knows, for the variants asked for,
// as `view` shows the installation.
class InstallationView;
void CheckInstallations(const CheckedHost& host, bool ffOnly, InstallationView& view,
                        Findings& findings);

// Shared by the checks.
// "a, b, c".
std::string Joined(const std::vector<std::string>& names);
// A full path as the system resolves it (C:\App\..\ZB is C:\ZB); any other text unchanged.
std::string NormalisedPath(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
