// The installation as rtm check's blame and fixes see it: the library's walk runs over a view in
// which some causes are taken away and a fix's steps are carried out, and the view records what
// each walk met, in order.
#pragma once

#include "JsonWriter.h"

#include "WalkSystem.h"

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
        IniSet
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

    static CheckAction DeleteFile(std::string path);
    static CheckAction DeleteFolder(std::string path);
    static CheckAction MoveFile(std::string from, std::string to);
    static CheckAction RegistrySet(std::string key, std::string name, DWORD type, std::string data,
                                   bool view32 = false);
    static CheckAction RegistryDelete(std::string key, std::string name, bool view32 = false);
    static CheckAction IniSet(std::string file, std::string section, std::string key,
                              std::optional<std::string> value);
};

// The step in words, for the fix line: "delete C:\...", "move A to B", a reg command.
std::string ActionText(const CheckAction& action);
// The steps in words, joined: "move A to B, then ...".
std::string ActionsText(const std::vector<CheckAction>& actions);
// {"op": ..., its members}, as --json carries a fix's actions.
void WriteAction(JsonWriter& json, const CheckAction& action);
// {"kind": "file"|"folder"|"registry-value"|"ini-line", its members}, or null for none.
void WriteCause(JsonWriter& json, const Cause& cause);

// A view over another WalkSystem (the predicted installation): what is masked or deleted is not
// there, what a fix puts there is. Files are read as the view says they lie: a moved file is
// loaded from where it was. Registry values are those of the 64-bit view the library reads.
class InstallationView final : public WalkSystem {
  public:
    explicit InstallationView(WalkSystem& inner) : inner_(inner) {}

    void mask(const Cause& cause);
    void apply(const CheckAction& action);
    void apply(const std::vector<CheckAction>& actions);

    // What the walks over the view met since the last forget(), in order: each file and folder
    // whose existence test found it, each registry value read, each INI key that held a value.
    const std::vector<Cause>& met() const { return met_; }
    void forget() { met_.clear(); }

    DWORD fileAttributes(const char* path) noexcept override;
    RegistryRead machineValue(const char* key, const char* value, BYTE* data,
                              DWORD size) noexcept override;
    DWORD profileString(const char* section, const char* key, char* out, DWORD size,
                        const char* file) noexcept override;
    DWORD expandEnvironment(const char* text, char* out, DWORD size) noexcept override;
    EngineLoad loadEngine(const char* path) noexcept override;
    const char* engineVersion(HMODULE module) noexcept override;
    void forwardSwitch(HMODULE module, int value) noexcept override;
    std::size_t processModules(HMODULE (&handles)[kMaxProcessModules]) noexcept override;

  private:
    struct Move {
        std::string from;
        std::string to;
    };
    struct RegistryEdit {
        std::string key;
        std::string name;
        std::optional<std::string> data; // nullopt: the value is gone
        DWORD type = REG_SZ;
    };
    struct IniEdit {
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> value;
    };

    bool hidden(const std::string& path) const;
    const Move* movedTo(const std::string& path) const;
    void meet(Cause cause);

    WalkSystem& inner_;
    std::vector<std::string> hiddenFiles_;
    std::vector<std::string> hiddenFolders_;
    std::vector<Move> moves_;
    std::vector<RegistryEdit> registry_;
    std::vector<IniEdit> ini_;
    std::vector<Cause> met_;
};
