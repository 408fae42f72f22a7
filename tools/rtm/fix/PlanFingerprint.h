// What a check read, item by item, so that a plan made from rtm check --json can be refused when
// anything it rests on has changed: every path the walk looked at (absent, a folder, or a file's
// size and time), every registry answer in both views, every INI value and the hosts' INI files'
// bytes, the engines read, KnownDLLs, ProgramFiles, PATH, the working folder, the hosts and
// options, rtm's version and schema, and the computer's name. Files rtm reads only in part are
// compared by size and time, never hashed whole.
#pragma once

#include "check/CheckHosts.h"
#include "fix/JsonReader.h"
#include "output/JsonWriter.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

using Fingerprint = std::map<std::string, std::string>;

Fingerprint FingerprintOf(const CheckCaches& caches, const std::vector<CheckedHost>& hosts,
                          const CheckOptions& options);
// The SHA-256 of every item, in order.
std::string FingerprintDigest(const Fingerprint& fingerprint);
// {"sha256": ..., "items": {name: value}}
void WriteFingerprint(JsonWriter& json, const Fingerprint& fingerprint);
std::optional<Fingerprint> ReadFingerprint(const JsonNode& node);
// Each item that differs, in words: "file C:\...: was absent, now file of 12 bytes ...".
std::vector<std::string> FingerprintDifferences(const Fingerprint& plan, const Fingerprint& now);
