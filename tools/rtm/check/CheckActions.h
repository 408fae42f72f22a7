// What rtm check blames and what it would change: a finding's cause, which blame takes out of a
// view of the installation, and a fix's steps, which its proof carries out on one; each in words
// and as --json carries it.
#pragma once

#include "output/JsonWriter.h"
#include "predict/InstallationView.h"

#include <optional>
#include <string>
#include <vector>

// What a finding is about, as the walk meets it; masking it takes it out of the view.
struct Cause {
    enum class Kind { None, File, Folder, RegistryValue, IniLine };
    Kind kind = Kind::None;
    std::string path;    // File, Folder: its path; IniLine: the INI file
    std::string key;     // RegistryValue: the key under HKLM (64-bit view); IniLine: the key
    std::string section; // IniLine
    std::string name;    // RegistryValue: the value's name
    // The file a call's walk reaches through it (File: the file itself), by which blame knows
    // that the call met it; empty when the walk reaches no file through it.
    std::string leadsTo;

    static Cause File(std::string path);
    static Cause Folder(std::string path);
    static Cause RegistryValue(std::string key, std::string name);
    static Cause IniLine(std::string file, std::string section, std::string key);

    bool none() const { return kind == Kind::None; }
    // The same thing, paths and names compared as Windows compares them.
    bool sameAs(const Cause& other) const;
};

// One step of a fix. Registry steps are under HKLM.
struct CheckAction {
    enum class Op {
        DeleteFile,
        DeleteFolder,
        MoveFile,
        RegistrySetValue,
        RegistryDeleteValue,
        IniSet,
        IniReencode
    };
    Op op = Op::DeleteFile;
    std::string path;    // DeleteFile, DeleteFolder; MoveFile: from; IniSet: the INI file
    std::string to;      // MoveFile
    std::string key;     // registry: the key; IniSet: the key
    std::string section; // IniSet
    std::string name;    // registry: the value's name
    bool view32 = false; // registry: the 32-bit view rather than the 64-bit one
    DWORD type = REG_SZ; // RegistrySetValue
    std::optional<std::string> value; // RegistrySetValue: the data; IniSet: nullopt removes
    // Carried out only when this holds of the machine, which rtm cannot tell: "uninstalled" (the
    // version a registration names was uninstalled on purpose). Empty: always.
    std::string onlyIf;
    // DeleteFile: what the file is, in words, for the fix line ("not a PE image at all").
    std::string was;

    static CheckAction DeleteFile(const std::string& path, std::string was = std::string());
    static CheckAction DeleteFolder(const std::string& path);
    static CheckAction MoveFile(const std::string& from, const std::string& to);
    static CheckAction RegistrySet(std::string key, std::string name, DWORD type, std::string data,
                                   bool view32 = false);
    static CheckAction RegistryDelete(std::string key, std::string name, bool view32 = false);
    static CheckAction IniSet(const std::string& file, std::string section, std::string key,
                              std::optional<std::string> value);
    // The INI file written again as ANSI text, every line kept as it is (IniReencode).
    static CheckAction IniReencode(const std::string& file);
    // An engine renamed beside itself (zbrt.dll to zbrt.dll.disabled), where the library never
    // takes it: kept, never deleted.
    static CheckAction SetAside(const std::string& path);
};

// The name an engine is set aside under, beside itself.
std::string SetAsidePath(const std::string& path);

// The step in words, for the fix line: "delete C:\...", "move A to B", a reg command.
std::string ActionText(const CheckAction& action);
// The steps in words, joined: "move A to B, then ...".
std::string ActionsText(const std::vector<CheckAction>& actions);
// {"op": ..., its members}, as --json carries a fix's actions.
void WriteAction(JsonWriter& json, const CheckAction& action);
// {"kind": "file"|"folder"|"registry-value"|"ini-line", its members}, or null for none.
void WriteCause(JsonWriter& json, const Cause& cause);

// A full path written as the loader names the module: the system's resolution, so no doubled
// separator, no "." or "..", no trailing separator.
std::string LoaderPath(const std::string& path);

// The view `amendments` with the cause taken away, or with the step carried out.
void Mask(ViewAmendments& amendments, const Cause& cause);
void Apply(ViewAmendments& amendments, const CheckAction& action);
void Apply(ViewAmendments& amendments, const std::vector<CheckAction>& actions);

// The same text for views that amend the installation alike, so that their load predictions can
// be shared (by the hosts of one rtm check, whose views differ only in the host).
std::string AmendmentsKey(const ViewAmendments& amendments);
