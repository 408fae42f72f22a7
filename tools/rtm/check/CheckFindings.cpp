// The findings list of rtm check, the host it checks, and the path tests the checks share.
#include "check/CheckFindings.h"

#include "output/SystemText.h"

#include "BCRTESwitch.h"
#include "locator/PathRules.h"
#include "locator/RuntimeLocator.h"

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

// Runs inside the locator's noexcept walk: nothing may escape.
void KeepIniFile(const LocatorStep& step, void* context) {
    if (step.place == LocatorPlace::HostIni && step.source != nullptr) {
        try {
            static_cast<std::string*>(context)->assign(step.source);
        } catch (...) {
            static_cast<std::string*>(context)->clear();
        }
    }
}

// The INI file the library's walk reads DLLPath from for this executable, as it reports it;
// empty when it derives none.
std::string DllPathIniOf(const std::string& executable) {
    std::string ini;
    const LocatorObserver observer{KeepIniFile, &ini};
    char found[MAX_PATH] = "";
    WalkRuntimeSearch("zbrt.dll", found, sizeof(found),
                      MakeRuntimeSearchSpec(nullptr, false, executable.c_str()), &observer);
    return ini;
}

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
                       std::string fix, std::string detail) {
    for (Finding& known : findings_) {
        if (known.kind == kind && known.subject == subject && known.detail == detail) {
            return known;
        }
    }
    Finding finding;
    finding.detail = std::move(detail);
    finding.severity = severity;
    finding.kind = std::move(kind);
    finding.subject = std::move(subject);
    finding.text = std::move(text);
    finding.fix = std::move(fix);
    findings_.push_back(std::move(finding));
    return findings_.back();
}

std::string FindingId(const Finding& finding) {
    const auto folded = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return out;
    };
    std::string id = finding.kind;
    if (!finding.subject.empty()) {
        id += ':' + folded(finding.subject);
    }
    if (!finding.detail.empty()) {
        id += '[' + folded(finding.detail) + ']';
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
    host.named = named;
    host.folder = std::string(FolderOf(executable));
    host.dllPathIni = DllPathIniOf(executable);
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
