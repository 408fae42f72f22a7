// Joins runs of numbered continuation keys ("Msg Line1", "Msg Line2", ...) into one key.
#pragma once

#include "ini/IniDocument.h"

#include <cstddef>
#include <cstdint>

// 0 when every run is joined, -12 when memory ran out (runs joined before that stay joined).
int32_t IniJoinContinuationKeys(IniFile* doc) noexcept;

// Whether a name of these bytes could be a continuation name: its last run of digits directly
// follows the marker. False means it is none; true still leaves the first marker and the range
// of the number to the joining.
bool IniMayBeContinuationName(const char* name, std::size_t length) noexcept;
