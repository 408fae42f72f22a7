// rtm check, the backward-compatibility setting: the file the library reads, an encoding its
// reader refuses, and values that read as "no" to a person but mean on to the library.
#include "check/CheckFindings.h"
#include "check/SettingAdvice.h"
#include "predict/IniReencode.h"

#include "BCRTESwitch.h"
#include "UniqueHandle.h"
#include "ini/IniResult.h"
#include "trace/TraceFormat.h"

#include <cstdio>
#include <iterator>
#include <vector>

namespace {

std::string FirstBytes(const std::string& path) {
    const unique_file file(std::fopen(path.c_str(), "rb"));
    char bytes[4] = {};
    const std::size_t got = file ? std::fread(bytes, 1, sizeof(bytes), file.get()) : 0;
    return std::string(bytes, got);
}

// What Windows' own INI reader sees in the file, which it reads in any of its encodings.
std::string SystemReads(const std::string& path, const char* section, const char* key) {
    char value[MAX_PATH] = "";
    GetPrivateProfileStringA(section, key, "", value, sizeof(value), path.c_str());
    return value;
}

std::string SystemReadsSetting(const std::string& path) {
    return SystemReads(path, kSettingSection, kSettingKey);
}

// Every UTF-16 code unit of the file is ASCII (after its mark): saved again as ANSI, each line
// stays as it is. Other text may have no ANSI form, and is left to the administrator.
bool AsciiOnlyUtf16(const std::string& path) {
    std::string bytes;
    {
        const unique_file file(std::fopen(path.c_str(), "rb"));
        char chunk[4096];
        for (std::size_t got = 0;
             file && (got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0;) {
            bytes.append(chunk, got);
        }
    }
    return AnsiFromUtf16(bytes).has_value();
}

// Whether the library's reader refuses the file is the library's own fact (its reader's
// result); the file's first bytes only name the encoding.
void CheckEncoding(const std::string& file, int32_t result, Findings& findings) {
    if (result != kIniUnsupportedEncoding) {
        return;
    }
    const std::optional<std::string> encoding = UnicodeMarkOf(FirstBytes(file));
    const std::string says = SystemReadsSetting(file);
    // A warning: the library works, though not as the file says; rtm setting says the same.
    Finding& finding = findings.add(
        Severity::Warning, "ini-encoding", file,
        file + " " + IniResultWords(result) +
            (encoding ? " (it is saved as " + *encoding + ")" : std::string()) +
            ": the library's reader refuses such a file, so no setting is read from it "
            "and the backward-compatibility setting is on whatever the file says" +
            (says.empty() ? std::string() : " (it says " + says + ")") +
            "; Windows still reads DLLPath from it",
        "save " + file + " as ANSI or UTF-8");
    if (!says.empty()) {
        finding.meantSetting = says;
        if (encoding && *encoding == "UTF-16" && AsciiOnlyUtf16(file)) {
            finding.candidates = {{CheckAction::IniReencode(file)}};
        }
    }
}

void CheckValue(const std::string& file, const std::string& value, Findings& findings) {
    const NoWords words{FalseSettingWords, std::size(FalseSettingWords)};
    if (!LooksLikeNo(value, words)) {
        return;
    }
    Finding& finding = findings.add(
        Severity::Warning, "setting-reads-as-on", file,
        std::string(kSettingKey) + "=" + value + " in " + file +
            " means on: only f, false, no, n or 0, alone and in any letter case, switch "
            "it off (a comment after the value belongs to the value)",
        std::string("write ") + kSettingKey + "=No, with any comment on a line of its own");
    finding.meantSetting = "No";
    finding.candidates = {{CheckAction::IniSet(file, kSettingSection, kSettingKey, "No")}};
}

} // namespace

void CheckSettingFile(const std::string& file, const IniReading& reading, Findings& findings) {
    if (IsFile(file)) {
        CheckEncoding(file, reading.result, findings);
        CheckValue(file, reading.value, findings);
    }
}

SettingReport CheckSetting(const CheckedHost& host, Findings& findings) {
    SettingReport report;
    // The reading the library makes at the host's first call.
    const SettingSource source = ReadHostSetting(host.executable.c_str());
    report.file = source.file;
    report.result = source.result;
    report.value = source.value;
    report.enabled = !source.off;
    CheckSettingFile(report.file, IniReading{source.result, source.value}, findings);
    if (!host.dllPathIni.empty() && host.settingIni != host.dllPathIni) {
        findings.add(Severity::Note, "two-ini-files", host.executable,
                     "the setting is read from " + host.settingIni + " but DLLPath from " +
                         host.dllPathIni +
                         ", because the executable's extension is not three "
                         "letters long",
                     "");
    }
    return report;
}
