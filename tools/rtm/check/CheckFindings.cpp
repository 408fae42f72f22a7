// The findings list of rtm check, the host it checks, and the path tests the checks share.
#include "check/CheckFindings.h"

#include "output/SystemText.h"

#include "BCRTESwitch.h"
#include "locator/PathRules.h"

#include <windows.h>

namespace {

struct SeverityWord {
    Severity severity;
    const char* name;
};

constexpr SeverityWord kSeverityWords[] = {
    {Severity::Problem, "problem"},
    {Severity::Warning, "warning"},
    {Severity::Note, "note"},
};

} // namespace

const char* SeverityName(Severity severity) {
    for (const SeverityWord& entry : kSeverityWords) {
        if (entry.severity == severity) {
            return entry.name;
        }
    }
    return "note";
}

Finding& Findings::add(Severity severity, std::string kind, std::string subject, std::string text,
                       std::string fix) {
    for (Finding& known : findings_) {
        if (known.kind == kind && known.subject == subject && known.text == text) {
            return known;
        }
    }
    Finding finding;
    finding.severity = severity;
    finding.kind = std::move(kind);
    finding.subject = std::move(subject);
    finding.text = std::move(text);
    finding.fix = std::move(fix);
    findings_.push_back(std::move(finding));
    return findings_.back();
}

std::string FindingId(const Finding& finding) {
    std::string id = finding.kind;
    if (!finding.subject.empty()) {
        id += ':';
        for (const char c : finding.subject) {
            id += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return id;
}

std::size_t Findings::count(Severity severity) const {
    std::size_t count = 0;
    for (const Finding& finding : findings_) {
        count += finding.severity == severity ? 1 : 0;
    }
    return count;
}

CheckedHost HostOf(const std::string& executable, bool named) {
    CheckedHost host;
    host.executable = executable;
    host.file = executable;
    host.named = named;
    host.folder = std::string(FolderOf(executable));
    // The locator's rule: the last four characters give way to ".ini", whatever they are.
    host.dllPathIni = executable.size() >= 4 ? executable.substr(0, executable.size() - 4) + ".ini"
                                             : executable + ".ini";
    // The setting's file, named as the library names it.
    host.settingIni = GetHostIniPath(executable.c_str());
    return host;
}

std::string NormalisedPath(const std::string& path) {
    return IsFullyQualifiedPath(path) ? FullPath(path.c_str()) : path;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != 0 && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
