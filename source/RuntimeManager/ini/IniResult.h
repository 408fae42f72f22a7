// Result codes of the INI reader's loading operations.
#pragma once

#include <cstdint>

constexpr int32_t kIniOk = 0;
constexpr int32_t kIniSeekFailed = -1;          // repositioning the stream failed
constexpr int32_t kIniUnsupportedEncoding = -3; // UTF-16 or UTF-32 byte-order mark
constexpr int32_t kIniOutOfMemory = -12;
constexpr int32_t kIniFileMissing = -22;  // nothing exists under the path
constexpr int32_t kIniOpenFailed = -5001; // something exists there but cannot be opened
constexpr int32_t kIniReadError = -5002;
