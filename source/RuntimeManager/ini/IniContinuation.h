// Joins runs of numbered continuation keys ("Msg Line1", "Msg Line2", ...) into one key.
#pragma once

#include "ini/IniDocument.h"

#include <cstdint>

// 0 when every run is joined, -12 when memory ran out (runs joined before that stay joined).
int32_t IniJoinContinuationKeys(IniFile* doc) noexcept;
