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

// What the library's walk derives from the executable's path: the INI file it reads DLLPath
// from and the folder it looks in beside the executable.
struct Seat {
    std::string ini;
    std::string folder;
};

// Runs inside the locator's noexcept walk: nothing may escape.
void KeepSeat(const LocatorStep& step, void* context) {
    Seat& seat = *static_cast<Seat*>(context);
    try {
        if (step.place == LocatorPlace::HostIni && step.source != nullptr) {
            seat.ini = step.source;
        }
        if (step.place == LocatorPlace::ExecutableFolder && step.candidate != nullptr &&
            step.folderLength != 0) {
            seat.folder.assign(step.candidate, step.folderLength);
        }
    } catch (...) {
        seat = Seat();
    }
}

// The seat as the walk for this executable reports it; members are empty where it derives none.
Seat SeatOf(const std::string& executable) {
    Seat seat;
    const LocatorObserver observer{KeepSeat, &seat};
    char found[MAX_PATH] = "";
    WalkRuntimeSearch("zbrt.dll", found, sizeof(found),
                      MakeRuntimeSearchSpec(nullptr, false, executable.c_str()), &observer);
    return seat;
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

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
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
    const Seat seat = SeatOf(executable);
    host.folder = seat.folder;
    host.dllPathIni = seat.ini;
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
