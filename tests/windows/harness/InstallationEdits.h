// Carries out on the prefix what rtm check describes in its --json output: a finding's cause
// taken away, as its blame masks it, and the steps of a fix.
#pragma once

#include "JsonValue.h"

#include <optional>
#include <string>

// Takes away a finding's `cause`: {"kind": "file"|"folder", "path"} is deleted,
// {"kind": "registry-value", "root", "key", "view", "name"} removed, {"kind": "ini-line", "file",
// "section", "key"} dropped from the file. An unknown cause fails the test.
void RemoveCause(const JsonValue& cause);

// Carries out one of a fix's `actions` (delete-file, delete-folder, move-file,
// registry-set-value, registry-delete-value, ini-set, ini-reencode), whatever its "onlyIf". An
// unknown one fails the test.
void ApplyAction(const JsonValue& action);

// Sets `key` in `section` of the INI file at `path` to `value`, or removes it (std::nullopt):
// the line is replaced where it is, or added at the end of its section (or of the file, under a
// new section header). The file is made when it does not exist.
void SetIniKey(const std::string& path, const std::string& section, const std::string& key,
               const std::optional<std::string>& value);
